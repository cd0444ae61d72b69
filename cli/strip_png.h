// Writes a strip bitmap's pixels as a one-bit PNG.
#pragma once

#include <string>

#include "varnlib/strip/strip_image.h"

namespace kelvane::cli {

// The StripBitmap of `image` as a 1-bit greyscale PNG (black dots) whose pHYs chunk carries
// `dpi`. Written atomically; false with the reason in `error` on failure.
bool WriteStripPng(const varn::StripImage& image, int dpi, const std::string& path,
                   std::string& error);

}  // namespace kelvane::cli
