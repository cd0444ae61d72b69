// Arithmetic in GF(2^8) built on x^8 + x^7 + x^2 + x + 1 (0x187), primitive element x (0x02):
// the field of the dot-code's Reed-Solomon code.
#pragma once

#include <array>
#include <cstdint>

namespace varn::gf {

inline constexpr unsigned kPolynomial = 0x187;
inline constexpr int kOrder = 255;  // multiplicative group order
inline constexpr int kFirstRoot = 120;
// Log of the zero element. Any sum with it indexes the zero tail of kExp, so products that
// involve zero need no branch.
inline constexpr int kLogZero = 511;

struct Tables {
  std::array<uint8_t, 1024> exp{};  // exp[i] = alpha^(i mod 255) for i <= 510, 0 from 511 on
  std::array<uint16_t, 256> log{};  // log[0] = kLogZero
};

constexpr Tables MakeTables() {
  Tables t;
  unsigned x = 1;
  for (int i = 0; i < kOrder; ++i) {
    t.exp[i] = static_cast<uint8_t>(x);
    t.log[x] = static_cast<uint16_t>(i);
    x <<= 1;
    if (x & 0x100) x ^= kPolynomial;
  }
  for (int i = kOrder; i <= 2 * kOrder; ++i) t.exp[i] = t.exp[i - kOrder];
  t.log[0] = kLogZero;
  return t;
}

inline constexpr Tables kTables = MakeTables();

constexpr uint8_t Exp(int i) {
  return kTables.exp[i];
}
constexpr int Log(uint8_t x) {
  return kTables.log[x];
}

// alpha^e for any integer e, negative included.
constexpr uint8_t Pow(int e) {
  e %= kOrder;
  if (e < 0) e += kOrder;
  return kTables.exp[e];
}

constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  return kTables.exp[kTables.log[a] + kTables.log[b]];
}

// a / b for b != 0.
constexpr uint8_t Div(uint8_t a, uint8_t b) {
  if (a == 0) return 0;
  return kTables.exp[kTables.log[a] + kOrder - kTables.log[b]];
}

}  // namespace varn::gf
