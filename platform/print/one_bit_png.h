// The one PNG writer of the program: a one-bit greyscale image (0 black) with its resolution
// in the pHYs chunk, for the page files and the strip bitmaps the tool renders. It links
// nothing but libpng, so that the tool's front can write strips without the printing
// libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Where the encoded bytes go: false when they could not be written, with why (a system
// error's text) set.
using PngBytesOut = std::function<bool(const uint8_t* data, size_t size, std::string& why)>;
// Fills row y (0 at the top) with (width + 7) / 8 bytes, the leftmost pixel in the high bit.
using PngRowSource = std::function<void(uint32_t y, uint8_t* row)>;

// Encodes width x height one-bit pixels at dpi into out. false with the reason in error: what
// libpng refused, or "write failed: REASON" when out failed; nothing more is written then.
bool WriteOneBitPng(uint32_t width, uint32_t height, int dpi, const PngRowSource& rows,
                    const PngBytesOut& out, std::string& error);

}  // namespace platform
