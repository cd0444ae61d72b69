// The native errors-and-erasures decoder behind RsBlockCodec. It follows the classic seven
// steps: syndromes; erasure locator; error locator from the erasure-corrected (Forney)
// syndromes by Berlekamp-Massey; Chien search; Forney's error values; syndrome re-check; count.
//
// Positions are numbered by power: codeword byte i is the coefficient of x^p, p = n - 1 - i,
// and its locator is X = alpha^p. All scratch is fixed-size on the stack.
#include <array>
#include <cstring>

#include "varnlib/coding/gf256.h"
#include "varnlib/coding/rs_block_codec.h"

namespace varn {
namespace {

constexpr int kMaxLength = 64;
constexpr int kMaxRoots = 16;

// The syndromes are linear in the received bytes, so each position contributes
// lo[p][v & 15] ^ hi[p][v >> 4] to all sixteen of them at once: no dependency chain between
// positions, 32 KiB of tables.
struct SyndromeTables {
  alignas(16) uint8_t lo[kMaxLength][16][kMaxRoots];
  alignas(16) uint8_t hi[kMaxLength][16][kMaxRoots];
};

constexpr SyndromeTables MakeSyndromeTables() {
  SyndromeTables t{};
  for (int p = 0; p < kMaxLength; ++p) {
    for (int k = 0; k < kMaxRoots; ++k) {
      const uint8_t power = gf::Pow((gf::kFirstRoot + k) * p);  // (alpha^(120+k))^p
      for (int u = 0; u < 16; ++u) {
        t.lo[p][u][k] = gf::Mul(static_cast<uint8_t>(u), power);
        t.hi[p][u][k] = gf::Mul(static_cast<uint8_t>(u << 4), power);
      }
    }
  }
  return t;
}

constexpr SyndromeTables kSyndromeTables = MakeSyndromeTables();

typedef uint8_t Lanes __attribute__((vector_size(16)));

inline Lanes LoadLanes(const uint8_t* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// S_k = c(alpha^(120+k)) for k = 0..15, c given by field values in codeword order.
inline std::array<uint8_t, kMaxRoots> Syndromes(const uint8_t* v, int n) {
  Lanes s{};
  for (int i = 0; i < n; ++i) {
    const int p = n - 1 - i;
    s ^= LoadLanes(kSyndromeTables.lo[p][v[i] & 15]) ^ LoadLanes(kSyndromeTables.hi[p][v[i] >> 4]);
  }
  std::array<uint8_t, kMaxRoots> out;
  std::memcpy(out.data(), &s, sizeof s);
  return out;
}

inline bool AllZero(const std::array<uint8_t, kMaxRoots>& s, int count) {
  uint8_t any = 0;
  for (int k = 0; k < count; ++k) any |= s[k];
  return any == 0;
}

// log of alpha^(-p * i) stepping i: keeps exponents in 0..254.
inline int NegatedLog(int p) {
  return (gf::kOrder - p % gf::kOrder) % gf::kOrder;
}

// Value of poly (degree deg) at alpha^(-p), in log form (kLogZero for 0).
int EvaluateAtInverse(const uint8_t* poly, int deg, int p) {
  const int step = NegatedLog(p);
  int power = 0;  // log of alpha^(-p*i)
  uint8_t sum = 0;
  for (int i = 0; i <= deg; ++i) {
    sum ^= gf::Exp(gf::Log(poly[i]) + power);
    power += step;
    if (power >= gf::kOrder) power -= gf::kOrder;
  }
  return gf::Log(sum);
}

}  // namespace

int NativeRsBlockCodec(uint8_t* codeword, const uint8_t* erasureMap, int length, int parityCount,
                       int encodeMode) {
  const int n = length;
  const int nroots = parityCount & ~1;  // 2t
  const int messageLength = n - parityCount;

  // Field values: parity bytes are stored complemented.
  std::array<uint8_t, kMaxLength> v{};
  for (int i = 0; i < n; ++i) v[i] = codeword[i] ^ (i >= messageLength ? 0xFF : 0x00);

  // 1. Syndromes S_k = c(alpha^(120+k)); a valid codeword is left as it is.
  const std::array<uint8_t, kMaxRoots> syn = Syndromes(v.data(), n);
  if (AllZero(syn, nroots)) return 0;

  // 2. Erasures and their locator Gamma(x) = prod (1 + X_j x).
  std::array<int, kMaxLength> erasedPower{};
  std::array<bool, kMaxLength> isErased{};
  int e = 0;
  for (int i = 0; i < n; ++i) {
    if (erasureMap[i] == 0) continue;
    erasedPower[e++] = n - 1 - i;
    isErased[n - 1 - i] = true;
  }
  if (encodeMode ? e > nroots : e >= nroots) return -1;

  std::array<uint8_t, kMaxRoots + 1> gamma{};
  gamma[0] = 1;
  for (int j = 0; j < e; ++j) {
    const uint8_t x = gf::Exp(erasedPower[j]);
    for (int i = j + 1; i >= 1; --i) gamma[i] ^= gf::Mul(gamma[i - 1], x);
  }

  // 3. Error locator sigma(x) from the Forney syndromes T_k = sum_i Gamma_i S_(k-i),
  //    k = e..2t-1, which see only the errors (Berlekamp-Massey).
  const int forneyCount = nroots - e;
  std::array<uint8_t, kMaxRoots> forney{};
  for (int k = e; k < nroots; ++k) {
    uint8_t t = 0;
    for (int i = 0; i <= e; ++i) t ^= gf::Mul(gamma[i], syn[k - i]);
    forney[k - e] = t;
  }

  std::array<uint8_t, 2 * kMaxRoots + 2> sigma{}, prev{}, saved{};
  sigma[0] = prev[0] = 1;
  int errors = 0;  // L, the locator's length
  int shift = 1;   // m, steps since prev was saved
  uint8_t prevDiscr = 1;
  for (int r = 0; r < forneyCount; ++r) {
    // discr_r = T_r + sum_{i=1..L} sigma_i T_(r-i)
    uint8_t discr = forney[r];
    for (int i = 1; i <= errors; ++i) discr ^= gf::Mul(sigma[i], forney[r - i]);
    if (discr == 0) {
      ++shift;
      continue;
    }
    // sigma(x) <-- sigma(x) - (discr_r / b) x^m prev(x)
    const uint8_t coef = gf::Div(discr, prevDiscr);
    saved = sigma;
    for (int i = 0; i + shift < static_cast<int>(sigma.size()); ++i) {
      sigma[i + shift] ^= gf::Mul(coef, prev[i]);
    }
    if (2 * errors <= r) {
      errors = r + 1 - errors;
      prev = saved;
      prevDiscr = discr;
      shift = 1;
    } else {
      ++shift;
    }
  }
  int sigmaDegree = 0;
  for (int i = 0; i < static_cast<int>(sigma.size()); ++i) {
    if (sigma[i] != 0) sigmaDegree = i;
  }
  if (sigmaDegree != errors || 2 * errors > forneyCount) return -1;

  // 4. Chien search: the roots of sigma among the positions not erased.
  std::array<int, kMaxRoots> errataPower{};
  for (int j = 0; j < e; ++j) errataPower[j] = erasedPower[j];
  int found = 0;
  if (errors > 0) {
    std::array<int, kMaxRoots + 1> termLog{};  // log of sigma_i alpha^(-p*i) at the current p
    for (int i = 0; i <= errors; ++i) termLog[i] = gf::Log(sigma[i]);
    for (int p = 0; p < n && found < errors; ++p) {
      uint8_t sum = 0;
      for (int i = 0; i <= errors; ++i) sum ^= gf::Exp(termLog[i]);
      if (sum == 0 && !isErased[p]) errataPower[e + found++] = p;
      for (int i = 1; i <= errors; ++i) {  // advance to p + 1: multiply term i by alpha^(-i)
        if (termLog[i] == gf::kLogZero) continue;
        termLog[i] -= i;
        if (termLog[i] < 0) termLog[i] += gf::kOrder;
      }
    }
    if (found != errors) return -1;
  }

  // 5. Forney: Lambda = Gamma * sigma, Omega = S * Lambda mod x^(e+L),
  //    Y_j = X_j^(1-120) Omega(X_j^-1) / Lambda'(X_j^-1).
  const int errata = e + errors;
  std::array<uint8_t, kMaxRoots + 1> lambda{};
  for (int i = 0; i <= e; ++i) {
    for (int j = 0; j <= errors; ++j) lambda[i + j] ^= gf::Mul(gamma[i], sigma[j]);
  }
  std::array<uint8_t, kMaxRoots> omega{};
  for (int i = 0; i < errata; ++i) {
    uint8_t o = 0;
    for (int j = 0; j <= i; ++j) o ^= gf::Mul(syn[j], lambda[i - j]);
    omega[i] = o;
  }
  // Lambda'(x) in characteristic 2 keeps the odd terms: derivative[i] = lambda[i+1] for even i.
  std::array<uint8_t, kMaxRoots> derivative{};
  for (int i = 0; i + 1 <= errata; i += 2) derivative[i] = lambda[i + 1];

  std::array<uint8_t, kMaxLength> corrected = v;
  for (int j = 0; j < errata; ++j) {
    const int p = errataPower[j];
    const int numerator = EvaluateAtInverse(omega.data(), errata - 1, p);
    const int denominator = EvaluateAtInverse(derivative.data(), errata - 1, p);
    if (denominator == gf::kLogZero) return -1;
    if (numerator == gf::kLogZero) continue;  // an erased byte that was right already
    int logValue = numerator - denominator + (1 - gf::kFirstRoot) * p;
    logValue %= gf::kOrder;
    if (logValue < 0) logValue += gf::kOrder;
    corrected[n - 1 - p] ^= gf::Exp(logValue);
  }

  // 6. The corrected word must be a codeword.
  if (!AllZero(Syndromes(corrected.data(), n), nroots)) return -1;

  // 7. Store it back and count errors plus erasures.
  for (int i = 0; i < n; ++i) {
    codeword[i] = corrected[i] ^ (i >= messageLength ? 0xFF : 0x00);
  }
  return errata;
}

}  // namespace varn
