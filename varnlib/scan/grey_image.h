// A view of 8-bit grey page pixels owned by the caller: what the reader reads, and what the page
// image decoders hand it. Nothing is copied.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

// 8-bit grey pixels, 0 black, 255 white; row y starts at pixels + y * stride.
struct GreyImage {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  ptrdiff_t stride = 0;
};

}  // namespace varn
