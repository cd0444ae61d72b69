/*
 * Exposes the built-in work-memory image array as a fixed-size, read-only span, without copying
 * it.
 */
#include "varnlib/coding/workram/workram_image.h"

namespace varn {

std::span<const uint8_t, kWorkRamImageSize> BuiltInWorkRamImage() {
  // Each call returns a view over the same array, which lives for the whole program.
  return std::span<const uint8_t, kWorkRamImageSize>(workram_detail::kBuiltInWorkRam,
                                                     kWorkRamImageSize);
}

}  // namespace varn
