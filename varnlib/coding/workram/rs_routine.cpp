// Arithmetic of the work-memory Reed-Solomon routine: errors-and-erasures decoding of one
// codeword held in log form (position j is the coefficient of x^j, 0xFF stands for zero).
// Freestanding ARMv4 code: byte and word accesses only, no division, no 64-bit arithmetic.
// The fixed-address shell (rs_routine_shell.S) calls the three entry points in this order:
// RsSyndromes, RsCountErasures and, past the erasure limit, RsCorrect.

using u8 = unsigned char;
using u32 = unsigned int;

extern "C" {
extern const u8 WorkRamExpTable[512];  // alpha^(i mod 255), i = 0..511
void RsSyndromes16(const u8* codeword, int n, const u8* rootPowers, u32* syndromes);
}

namespace {

constexpr int kMaxRoots = 16;
constexpr int kMaxLength = 64;
constexpr u32 kZeroLog = 0xFF;
// X^(1 - 120) in Forney's formula: 1 - 120 = 136 mod 255.
constexpr u32 kForneyPower = 136;

// Layout fixed by the shell: the seven arguments are stored first, in register order.
struct RsState {
  const u8* antilog;
  const u8* log;
  u8* codeword;
  int n;
  int t;
  const u8* rootPowers;
  const u8* erasureFlags;
  u32 syndromes[4];  // byte k is S_k
  int erasureCount;
  u8 erasurePositions[kMaxLength];
};
static_assert(sizeof(RsState) == 112, "the shell reserves 112 bytes");

inline u32 Mod255(u32 x) {  // x < 65536
  x = (x & 0xFF) + (x >> 8);
  x = (x & 0xFF) + (x >> 8);
  return x >= 255 ? x - 255 : x;
}

inline u32 Exp(u32 logValue) {
  return WorkRamExpTable[logValue];
}

void Fill(u8* p, int count, u8 value) {
  for (int i = 0; i < count; ++i) p[i] = value;
}

u32 PackedOr(const u32* s) {
  return s[0] | s[1] | s[2] | s[3];
}

void SyndromesGeneric(const RsState* s) {
  u32* syn = const_cast<u32*>(s->syndromes);
  syn[0] = syn[1] = syn[2] = syn[3] = 0;
  const int roots = s->t * 2;
  for (int j = 0; j < s->n; ++j) {
    const u32 logC = s->codeword[j];
    if (logC == kZeroLog) continue;
    const u8* row = s->rootPowers + j;
    for (int k = 0; k < roots; ++k, row += s->n) {
      syn[k >> 2] ^= Exp(logC + *row) << ((k & 3) * 8);
    }
  }
}

}  // namespace

extern "C" {

// Step 1: S_k = c(alpha^(120+k)), k = 0..2t-1. Returns non-zero when any S_k is non-zero.
[[gnu::used]] u32 RsSyndromes(RsState* s) {
  if (s->t == kMaxRoots / 2) {
    RsSyndromes16(s->codeword, s->n, s->rootPowers, s->syndromes);
  } else {
    SyndromesGeneric(s);
  }
  return PackedOr(s->syndromes);
}

// Step 2: the erased positions. Returns their number e; the shell compares it with 2t.
[[gnu::used]] int RsCountErasures(RsState* s) {
  int e = 0;
  for (int j = 0; j < s->n; ++j) {
    if (s->erasureFlags[j] != 0) s->erasurePositions[e++] = static_cast<u8>(j);
  }
  s->erasureCount = e;
  return e;
}

// Steps 3 to 7. Returns errors plus erasures, or -1.
[[gnu::used]] int RsCorrect(RsState* s) {
  const u8* lg = s->log;
  const u8* syn = reinterpret_cast<const u8*>(s->syndromes);
  const int n = s->n;
  const int roots = s->t * 2;
  const int e = s->erasureCount;

  u8 lambda[kMaxRoots + 1];
  u8 b[kMaxRoots + 1];
  u8 t[kMaxRoots + 1];
  Fill(lambda, kMaxRoots + 1, 0);
  lambda[0] = 1;

  // lambda(x) <-- Gamma(x) = prod over erasures (1 + X_i x), X_i = alpha^position
  for (int i = 0; i < e; ++i) {
    const u32 logX = s->erasurePositions[i];
    for (int j = i + 1; j > 0; --j) {
      if (lambda[j - 1] != 0) lambda[j] ^= Exp(lg[lambda[j - 1]] + logX);
    }
  }
  for (int j = 0; j <= kMaxRoots; ++j) b[j] = lambda[j];

  // Step 3, Berlekamp-Massey on the syndromes the erasures leave: r = e+1 .. 2t
  int el = e;
  for (int r = e + 1; r <= roots; ++r) {
    // discr_r = sum lambda_i S_(r-1-i)
    u32 discr = 0;
    for (int i = 0; i < r; ++i) {
      const u32 a = lambda[i];
      const u32 sv = syn[r - 1 - i];
      if (a != 0 && sv != 0) discr ^= Exp(lg[a] + lg[sv]);
    }
    if (discr == 0) {
      // b(x) <-- x b(x)
      for (int j = kMaxRoots; j > 0; --j) b[j] = b[j - 1];
      b[0] = 0;
      continue;
    }
    const u32 logDiscr = lg[discr];
    // T(x) <-- lambda(x) - discr_r x b(x)
    t[0] = lambda[0];
    for (int j = 1; j <= kMaxRoots; ++j) {
      t[j] = static_cast<u8>(lambda[j] ^ (b[j - 1] != 0 ? Exp(lg[b[j - 1]] + logDiscr) : 0));
    }
    if (2 * el <= r + e - 1) {
      el = r + e - el;
      // b(x) <-- lambda(x) / discr_r
      for (int j = 0; j <= kMaxRoots; ++j) {
        b[j] = static_cast<u8>(lambda[j] != 0 ? Exp(lg[lambda[j]] + 255 - logDiscr) : 0);
      }
    } else {
      for (int j = kMaxRoots; j > 0; --j) b[j] = b[j - 1];
      b[0] = 0;
    }
    for (int j = 0; j <= kMaxRoots; ++j) lambda[j] = t[j];
  }

  int degLambda = 0;
  for (int j = 1; j <= kMaxRoots; ++j) {
    if (lambda[j] != 0) degLambda = j;
  }
  // at most floor((2t - e) / 2) errors besides the erasures
  if (2 * (degLambda - e) > roots - e) return -1;

  // Step 4, Chien search over the n positions: lambda(alpha^-j) = 0 marks position j
  u8 reg[kMaxRoots];
  u8 stepOf[kMaxRoots];
  int terms = 0;
  for (int j = 1; j <= degLambda; ++j) {
    if (lambda[j] != 0) {
      reg[terms] = lg[lambda[j]];
      stepOf[terms] = static_cast<u8>(j);
      ++terms;
    }
  }
  u8 loc[kMaxRoots];
  int count = 0;
  for (int j = 0; j < n && count < degLambda; ++j) {
    u32 sum = 1;  // lambda_0
    for (int m = 0; m < terms; ++m) {
      int v = reg[m];
      sum ^= Exp(static_cast<u32>(v));
      v -= stepOf[m];
      if (v < 0) v += 255;
      reg[m] = static_cast<u8>(v);
    }
    if (sum == 0) loc[count++] = static_cast<u8>(j);
  }
  if (count != degLambda) return -1;

  // omega(x) <-- S(x) lambda(x) mod x^2t, kept in log form
  u8 logOmega[kMaxRoots];
  int degOmega = -1;
  for (int i = 0; i < roots; ++i) {
    u32 v = 0;
    for (int j = 0; j <= i && j <= degLambda; ++j) {
      const u32 a = lambda[j];
      const u32 sv = syn[i - j];
      if (a != 0 && sv != 0) v ^= Exp(lg[a] + lg[sv]);
    }
    logOmega[i] = lg[v];
    if (v != 0) degOmega = i;
  }

  // Step 5, Forney: Y = X^(1-120) omega(X^-1) / lambda'(X^-1)
  u8 value[kMaxRoots];
  for (int i = 0; i < count; ++i) {
    const u32 j = loc[i];
    const u32 logXInv = j == 0 ? 0 : 255 - j;
    const u32 logXInv2 = Mod255(2 * logXInv);
    u32 num = 0;
    for (int k = degOmega; k >= 0; --k) {
      if (num != 0) num = Exp(lg[num] + logXInv);
      if (logOmega[k] != kZeroLog) num ^= Exp(logOmega[k]);
    }
    // lambda'(x) = lambda_1 + lambda_3 x^2 + lambda_5 x^4 + ...
    u32 den = 0;
    for (int k = degLambda | 1; k >= 1; k -= 2) {
      if (den != 0) den = Exp(lg[den] + logXInv2);
      if (k <= kMaxRoots) den ^= lambda[k];
    }
    if (den == 0) return -1;
    value[i] =
        static_cast<u8>(num == 0 ? 0 : Exp(Mod255(kForneyPower * j + lg[num] + 255 - lg[den])));
  }

  u8* cw = s->codeword;
  for (int i = 0; i < count; ++i) {
    const u32 old = cw[loc[i]] == kZeroLog ? 0 : Exp(cw[loc[i]]);
    cw[loc[i]] = lg[old ^ value[i]];
  }

  // Step 6, the corrected word must be a codeword; otherwise the received word is put back
  if (RsSyndromes(s) != 0) {
    for (int i = 0; i < count; ++i) {
      const u32 now = cw[loc[i]] == kZeroLog ? 0 : Exp(cw[loc[i]]);
      cw[loc[i]] = lg[now ^ value[i]];
    }
    return -1;
  }
  // Step 7
  return count;
}

}  // extern "C"
