// Work-memory images for the tests of a user's routine: the built-in image with other code at
// its routine's entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "varnlib/coding/workram/workram_image.h"

namespace kelvane_test {

// A copy of the built-in image with `words` written from the routine's entry on, each little
// endian as the core fetches it.
inline std::vector<uint8_t> ImageWithEntry(std::initializer_list<uint32_t> words) {
  const auto builtIn = varn::BuiltInWorkRamImage();
  std::vector<uint8_t> image(builtIn.begin(), builtIn.end());
  std::size_t at = varn::workram::Offset(varn::workram::kEntry);
  for (const uint32_t word : words)
    for (int b = 0; b < 4; ++b) image[at++] = static_cast<uint8_t>(word >> (8 * b));
  return image;
}

}  // namespace kelvane_test
