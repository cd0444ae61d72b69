// Deterministic synthetic card binaries: made-up header words and data, no real card content.
#pragma once

#include <cstdint>
#include <vector>

namespace varn::examples {

// A card binary of `length` bytes (2076 long, 1308 short) that depends only on `seed`.
std::vector<uint8_t> MakeSyntheticCard(uint32_t seed, int length);

}  // namespace varn::examples
