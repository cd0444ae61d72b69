/* Benchmark routine for the emulated ARM core: GF(2^8) syndromes of a 64-byte block by
 * log/antilog table look-ups, with a called multiply helper, nested loops and its own table
 * build. Built for ARMv4 ARM state and linked at 0x03000000. */

typedef unsigned char u8;

struct Work {
  u8 antilog[256];
  u8 log[256];
  u8 data[64];
  u8 syndromes[16];
};

static void BuildTables(struct Work* w) {
  unsigned x = 1;
  for (unsigned i = 0; i < 255; ++i) {
    w->antilog[i] = (u8)x;
    w->log[x] = (u8)i;
    x <<= 1;
    if (x & 0x100) x ^= 0x187;
  }
  w->antilog[255] = 0;
  w->log[0] = 0xFF;
}

__attribute__((noinline)) static unsigned Multiply(const struct Work* w, unsigned a, unsigned b) {
  if (a == 0 || b == 0) return 0;
  unsigned s = (unsigned)w->log[a] + w->log[b];
  if (s >= 255) s -= 255;
  return w->antilog[s];
}

__attribute__((noinline)) static unsigned Syndrome(const struct Work* w, unsigned root) {
  unsigned acc = 0;
  for (unsigned j = 0; j < 64; ++j) acc = Multiply(w, acc, root) ^ w->data[j];
  return acc;
}

unsigned BenchRoutine(struct Work* w, unsigned rounds) {
  BuildTables(w);
  unsigned check = 0;
  for (unsigned r = 0; r < rounds; ++r) {
    for (unsigned j = 0; j < 64; ++j) w->data[j] = (u8)(j * 7 + r);
    unsigned power = 120;
    for (unsigned k = 0; k < 16; ++k) {
      w->syndromes[k] = (u8)Syndrome(w, w->antilog[power]);
      check = (check << 1 | check >> 31) ^ w->syndromes[k];
      if (++power == 255) power = 0;
    }
  }
  return check;
}
