// The native errors-and-erasures decoder behind RsBlockCodec. It follows the classic seven
// steps: syndromes; erasure locator; error locator from the erasure-corrected (Forney)
// syndromes by Berlekamp-Massey; Chien search; Forney's error values; syndrome re-check; count.
//
// Positions are numbered by power: codeword byte i is the coefficient of x^p, p = n - 1 - i,
// and its locator is X = alpha^p. Codewords are at most 64 bytes, so the sums over positions
// (syndromes) and over all positions at once (Chien search, Forney's evaluations) are done with
// 16- and 64-byte vectors and product tables instead of one field product at a time.
#include <algorithm>
#include <array>
#include <cstring>

#include "varnlib/coding/gf256.h"
#include "varnlib/coding/rs_block_codec.h"

namespace varn {
namespace {

constexpr int kMaxLength = 64;
constexpr int kMaxRoots = 16;
constexpr int kMaxDegree = kMaxRoots;  // errata locator degree bound

typedef uint8_t Lanes16 __attribute__((vector_size(16)));

// Products are linear over GF(2): u * c = (u & 15) * c ^ (u & 240) * c, so a table of the
// sixteen low-nibble and sixteen high-nibble products serves every byte.
template <int kLanes>
struct NibbleProducts {
  alignas(64) uint8_t lo[16][kLanes];
  alignas(64) uint8_t hi[16][kLanes];
};

// Syndromes: position p contributes v * alpha^((120+k) p) to S_k, k = 0..15.
constexpr std::array<NibbleProducts<kMaxRoots>, kMaxLength> MakeSyndromeProducts() {
  std::array<NibbleProducts<kMaxRoots>, kMaxLength> t{};
  for (int p = 0; p < kMaxLength; ++p) {
    for (int k = 0; k < kMaxRoots; ++k) {
      const uint8_t c = gf::Pow((gf::kFirstRoot + k) * p);
      for (int u = 0; u < 16; ++u) {
        t[p].lo[u][k] = gf::Mul(static_cast<uint8_t>(u), c);
        t[p].hi[u][k] = gf::Mul(static_cast<uint8_t>(u << 4), c);
      }
    }
  }
  return t;
}

// Evaluation at every locator inverse: coefficient i contributes a_i * alpha^(-p i) at p.
constexpr std::array<NibbleProducts<kMaxLength>, kMaxDegree + 1> MakeEvaluationProducts() {
  std::array<NibbleProducts<kMaxLength>, kMaxDegree + 1> t{};
  for (int i = 0; i <= kMaxDegree; ++i) {
    for (int p = 0; p < kMaxLength; ++p) {
      const uint8_t c = gf::Pow(-p * i);
      for (int u = 0; u < 16; ++u) {
        t[i].lo[u][p] = gf::Mul(static_cast<uint8_t>(u), c);
        t[i].hi[u][p] = gf::Mul(static_cast<uint8_t>(u << 4), c);
      }
    }
  }
  return t;
}

constexpr auto kSyndromeProducts = MakeSyndromeProducts();
constexpr auto kEvaluationProducts = MakeEvaluationProducts();

template <int kLanes, typename V>
inline void XorProduct(V& acc, const NibbleProducts<kLanes>& table, uint8_t u) {
  V lo, hi;
  std::memcpy(&lo, table.lo[u & 15], sizeof lo);
  std::memcpy(&hi, table.hi[u >> 4], sizeof hi);
  acc ^= lo ^ hi;
}

using Syndromes = std::array<uint8_t, kMaxRoots>;

// The syndrome contributions of every byte value at every power: one 16-byte load per
// received byte. 256 KiB, filled from the nibble tables when the program starts.
struct SyndromeByteTable {
  SyndromeByteTable() {
    for (int p = 0; p < kMaxLength; ++p) {
      for (int u = 0; u < 256; ++u) {
        Lanes16 sum{};
        XorProduct(sum, kSyndromeProducts[p], static_cast<uint8_t>(u));
        std::memcpy(terms[p][u], &sum, sizeof sum);
      }
    }
  }
  alignas(64) uint8_t terms[kMaxLength][256][kMaxRoots];
};
const SyndromeByteTable syndromeBytes;

// Adds the syndrome contributions of stored bytes [from, to), each XORed with `flip`.
inline void AddSyndromeTerms(Lanes16& s0, Lanes16& s1, const uint8_t* stored, int from, int to,
                             int n, uint8_t flip) {
  auto term = [&](int i) {
    Lanes16 t;
    std::memcpy(&t, syndromeBytes.terms[n - 1 - i][stored[i] ^ flip], sizeof t);
    return t;
  };
  int i = from;
  for (; i + 1 < to; i += 2) {  // two accumulators keep the XOR chain short
    s0 ^= term(i);
    s1 ^= term(i + 1);
  }
  if (i < to) s0 ^= term(i);
}

// S_k = c(alpha^(120+k)) of the stored word: parity bytes (from messageLength on) are
// complemented on the way in.
inline Syndromes ComputeSyndromes(const uint8_t* stored, int n, int messageLength) {
  Lanes16 s0{}, s1{};
  AddSyndromeTerms(s0, s1, stored, 0, messageLength, n, 0x00);
  AddSyndromeTerms(s0, s1, stored, messageLength, n, n, 0xFF);
  s0 ^= s1;
  Syndromes out;
  std::memcpy(out.data(), &s0, sizeof s0);
  return out;
}

// How the syndromes of a word change when `value` is added at power p.
inline void AddToSyndromes(Syndromes& syn, int p, uint8_t value) {
  Lanes16 s;
  std::memcpy(&s, syn.data(), sizeof s);
  XorProduct(s, kSyndromeProducts[p], value);
  std::memcpy(syn.data(), &s, sizeof s);
}

inline bool AllZero(const Syndromes& s, int count) {
  uint8_t any = 0;
  for (int k = 0; k < count; ++k) any |= s[k];
  return any == 0;
}

// out[p] = poly(alpha^(-p)) for the positions p of each 16-position chunk whose bit is set in
// chunkMask (bit c: p = 16c..16c+15), all positions of a chunk at once.
inline void EvaluateAtPositions(const uint8_t* poly, int degree, unsigned chunkMask, uint8_t* out) {
  for (int chunk = 0; chunk < kMaxLength / 16; ++chunk) {
    if ((chunkMask >> chunk & 1) == 0) continue;
    Lanes16 sum{};
    for (int i = 0; i <= degree; ++i) {
      const uint8_t c = poly[i];
      Lanes16 lo, hi;
      std::memcpy(&lo, kEvaluationProducts[i].lo[c & 15] + 16 * chunk, sizeof lo);
      std::memcpy(&hi, kEvaluationProducts[i].hi[c >> 4] + 16 * chunk, sizeof hi);
      sum ^= lo ^ hi;
    }
    std::memcpy(out + 16 * chunk, &sum, sizeof sum);
  }
}

// out = a(x) * b(x) truncated below x^limit (limit <= 17). Logs are taken once per
// coefficient; coefficients past a degree read as the zero element, so every output
// coefficient is one plain sum.
template <size_t kOut>
void MultiplyTruncated(const uint8_t* a, int degreeA, const uint8_t* b, int degreeB, int limit,
                       std::array<uint8_t, kOut>& out) {
  std::array<int, kMaxDegree + 1> logA, logB;
  logA.fill(gf::kLogZero);
  logB.fill(gf::kLogZero);
  for (int i = 0; i <= degreeA && i <= kMaxDegree; ++i) logA[i] = gf::Log(a[i]);
  for (int j = 0; j <= degreeB && j <= kMaxDegree; ++j) logB[j] = gf::Log(b[j]);
  out.fill(0);
  for (int k = 0; k < limit; ++k) {
    uint8_t sum = 0;
    for (int i = 0; i <= k; ++i) sum ^= gf::Exp(logA[i] + logB[k - i]);
    out[k] = sum;
  }
}

// Multiplication by alpha^p for the positions p < 64: one load per product.
constexpr std::array<std::array<uint8_t, 256>, kMaxLength> MakePositionProducts() {
  std::array<std::array<uint8_t, 256>, kMaxLength> t{};
  for (int p = 0; p < kMaxLength; ++p)
    for (int u = 0; u < 256; ++u) t[p][u] = gf::Mul(static_cast<uint8_t>(u), gf::Exp(p));
  return t;
}
constexpr auto kTimesPosition = MakePositionProducts();

// (1 - 120) p mod 255: Forney's X^(1-b) factor in log form.
constexpr std::array<int, kMaxLength> MakeForneyPowers() {
  std::array<int, kMaxLength> t{};
  for (int p = 0; p < kMaxLength; ++p)
    t[p] = (((1 - gf::kFirstRoot) * p) % gf::kOrder + gf::kOrder) % gf::kOrder;
  return t;
}
constexpr auto kForneyPowers = MakeForneyPowers();

}  // namespace

int NativeRsBlockCodec(uint8_t* codeword, const uint8_t* erasureMap, int length, int parityCount,
                       int encodeMode) {
  const int n = length;
  const int nroots = parityCount & ~1;  // 2t
  const int messageLength = n - parityCount < 0 ? 0 : n - parityCount;

  // 1. Syndromes S_k = c(alpha^(120+k)); a valid codeword is left as it is.
  const Syndromes syn = ComputeSyndromes(codeword, n, messageLength);
  if (AllZero(syn, nroots)) return 0;

  // 2. Erasures and their locator Gamma(x) = prod (1 + X_j x).
  std::array<int, kMaxLength> erasedPower{};
  int e = 0;
  for (int i = 0; i < n; ++i) {
    if (i + 8 <= n) {  // the map is mostly zeros: skip them eight at a time
      uint64_t eight;
      std::memcpy(&eight, erasureMap + i, sizeof eight);
      if (eight == 0) {
        i += 7;
        continue;
      }
    }
    if (erasureMap[i] != 0) erasedPower[e++] = n - 1 - i;
  }
  if (encodeMode ? e > nroots : e >= nroots) return -1;

  std::array<uint8_t, kMaxDegree + 1> gamma{};
  gamma[0] = 1;
  for (int j = 0; j < e; ++j) {
    // Gamma(x) <-- Gamma(x) (1 + X_j x)
    const auto& timesX = kTimesPosition[erasedPower[j]];
    for (int i = j + 1; i >= 1; --i) gamma[i] ^= timesX[gamma[i - 1]];
  }

  // 3. Error locator sigma(x) from the Forney syndromes T_k = sum_i Gamma_i S_(k-i),
  //    k = e..2t-1, which see only the errors (Berlekamp-Massey).
  const int forneyCount = nroots - e;
  std::array<uint8_t, kMaxRoots> forney{};
  if (forneyCount > 0) {
    if (e == 0) {
      forney = syn;
    } else {
      std::array<uint8_t, 2 * kMaxRoots> product{};
      MultiplyTruncated(gamma.data(), e, syn.data(), nroots - 1, nroots, product);
      std::memcpy(forney.data(), product.data() + e, forneyCount);
    }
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
    const int logCoef = gf::Log(gf::Div(discr, prevDiscr));
    saved = sigma;
    for (int i = 0; i + shift < static_cast<int>(sigma.size()); ++i) {
      sigma[i + shift] ^= gf::Exp(logCoef + gf::Log(prev[i]));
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
  std::copy(erasedPower.begin(), erasedPower.begin() + e, errataPower.begin());
  if (errors > 0) {
    alignas(64) uint8_t value[kMaxLength];
    EvaluateAtPositions(sigma.data(), errors, (1u << ((n + 15) / 16)) - 1, value);
    for (int j = 0; j < e; ++j) value[erasedPower[j]] = 1;  // an error is never an erasure
    int found = 0;
    for (int p = 0; p < n; ++p) {
      if (value[p] != 0) continue;
      if (found == errors) return -1;
      errataPower[e + found++] = p;
    }
    if (found != errors) return -1;
  }

  // 5. Forney: Lambda = Gamma * sigma, Omega = S * Lambda mod x^(e+L),
  //    Y_j = X_j^(1-120) Omega(X_j^-1) / Lambda'(X_j^-1).
  const int errata = e + errors;
  std::array<uint8_t, kMaxDegree + 1> lambda{};
  if (errors == 0) {
    lambda = gamma;
  } else if (e == 0) {
    std::copy(sigma.begin(), sigma.begin() + errors + 1, lambda.begin());
  } else {
    MultiplyTruncated(gamma.data(), e, sigma.data(), errors, errata + 1, lambda);
  }
  std::array<uint8_t, kMaxDegree + 1> omega{};
  MultiplyTruncated(syn.data(), errata - 1, lambda.data(), errata, errata, omega);
  // Lambda'(x) in characteristic 2 keeps the odd terms.
  std::array<uint8_t, kMaxDegree + 1> derivative{};
  for (int i = 0; i + 1 <= errata; i += 2) derivative[i] = lambda[i + 1];

  unsigned chunks = 0;  // only the 16-position chunks that hold errata are evaluated
  for (int j = 0; j < errata; ++j) chunks |= 1u << (errataPower[j] / 16);
  alignas(64) uint8_t omegaAt[kMaxLength], derivativeAt[kMaxLength];
  EvaluateAtPositions(omega.data(), errata - 1, chunks, omegaAt);
  EvaluateAtPositions(derivative.data(), errata - 1, chunks, derivativeAt);

  std::array<uint8_t, kMaxLength> corrected;
  std::memcpy(corrected.data(), codeword, n);
  Syndromes correctedSyn = syn;
  for (int j = 0; j < errata; ++j) {
    const int p = errataPower[j];
    if (derivativeAt[p] == 0) return -1;
    if (omegaAt[p] == 0) continue;  // an erased byte that was right already
    // log Y = log Omega - log Lambda' + (1 - 120) p, reduced into the table's range
    int logValue = gf::Log(omegaAt[p]) + gf::kOrder - gf::Log(derivativeAt[p]) + kForneyPowers[p];
    if (logValue >= 2 * gf::kOrder) logValue -= gf::kOrder;
    const uint8_t value = gf::Exp(logValue);
    corrected[n - 1 - p] ^= value;  // XOR commutes with the stored complement
    AddToSyndromes(correctedSyn, p, value);
  }

  // 6. The corrected word must be a codeword: its syndromes, the received word's plus those of
  //    the corrections, must all vanish.
  if (!AllZero(correctedSyn, nroots)) return -1;

  // 7. Store it back and count errors plus erasures.
  std::memcpy(codeword, corrected.data(), n);
  return errata;
}

}  // namespace varn
