/*
 * Builds a card from seeded xorshift32 output: twelve random header bytes, a text label with the
 * seed, then runs of zeros or random bytes until `length` is filled.
 */
#include "examples/generator/synthetic_card.h"

#include <cstdio>
#include <string>

namespace varn::examples {

std::vector<uint8_t> MakeSyntheticCard(uint32_t seed, int length) {
  std::vector<uint8_t> card(static_cast<size_t>(length));
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] {  // xorshift32
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int i = 0; i < 12; ++i) card[i] = static_cast<uint8_t>(next());
  // A readable label, then a mix of runs and noise like packed data tends to have.
  char label[48];
  std::snprintf(label, sizeof label, "KELVANE SYNTHETIC CARD %u", seed);
  size_t at = 12;
  for (size_t i = 0; label[i] != 0 && at < card.size(); ++i)
    card[at++] = static_cast<uint8_t>(label[i]);
  while (at < card.size()) {
    const uint32_t r = next();
    // r >> 28 is 0..15, so each run is 1 to 16 bytes; bit 8 picks a random byte or zero.
    const size_t run = 1 + (r >> 28);
    const uint8_t value = (r & 0x100) ? static_cast<uint8_t>(r) : 0;
    for (size_t k = 0; k < run && at < card.size(); ++k) card[at++] = value;
  }
  return card;
}

}  // namespace varn::examples
