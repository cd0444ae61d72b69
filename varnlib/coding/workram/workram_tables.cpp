// Field tables of the work-memory image, computed at compile time: GF(2^8) on x^8+x^7+x^2+x+1
// (0x187) with alpha = x, and the log of alpha^((120+k) j) for n = 64 and 16 roots.
// Built for the ARM image only (freestanding); the linker script places each table.

namespace {

constexpr unsigned kFieldPolynomial = 0x187;
constexpr unsigned kFirstRoot = 120;

template <unsigned N>
struct Bytes {
  unsigned char b[N];
};

constexpr unsigned char NextPower(unsigned char x) {
  unsigned v = static_cast<unsigned>(x) << 1;
  if (v & 0x100) v ^= kFieldPolynomial;
  return static_cast<unsigned char>(v);
}

constexpr Bytes<256> MakeAntilog() {
  Bytes<256> t{};
  unsigned char x = 1;
  for (unsigned i = 0; i < 255; ++i) {
    t.b[i] = x;
    x = NextPower(x);
  }
  t.b[255] = 0;
  return t;
}

constexpr Bytes<256> MakeLog() {
  Bytes<256> t{};
  unsigned char x = 1;
  for (unsigned i = 0; i < 255; ++i) {
    t.b[x] = static_cast<unsigned char>(i);
    x = NextPower(x);
  }
  t.b[0] = 0xFF;  // the log form of zero
  return t;
}

constexpr Bytes<512> MakeExp() {
  Bytes<512> t{};
  unsigned char x = 1;
  for (unsigned i = 0; i < 512; ++i) {
    t.b[i] = x;
    x = NextPower(x);
    if (i % 255 == 254) x = 1;
  }
  return t;
}

constexpr Bytes<1024> MakeRootPowers() {
  Bytes<1024> t{};
  for (unsigned k = 0; k < 16; ++k) {
    for (unsigned j = 0; j < 64; ++j)
      t.b[64 * k + j] = static_cast<unsigned char>((j * (kFirstRoot + k)) % 255);
  }
  return t;
}

}  // namespace

extern "C" {
[[gnu::section(".wr_antilog"), gnu::used]] extern const Bytes<256> WorkRamAntilogTable =
    MakeAntilog();
[[gnu::section(".wr_log"), gnu::used]] extern const Bytes<256> WorkRamLogTable = MakeLog();
[[gnu::section(".wr_exp"), gnu::used]] extern const Bytes<512> WorkRamExpTable = MakeExp();
[[gnu::section(".wr_rootpow"), gnu::used]] extern const Bytes<1024> WorkRamRootPowerTable =
    MakeRootPowers();
}
