// A read-only view of a strip bitmap's bytes: the one reader of its header. The header is
// checked against the bytes it was found in, so a view's rows always lie inside them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "varnlib/strip/strip_image.h"

namespace varn {

// Where the bitmap file header and information header keep their fields.
namespace bitmap_field {
inline constexpr size_t kFileSize = 2;
inline constexpr size_t kBitsOffset = 10;
inline constexpr size_t kInfoHeader = 14;  // the information header starts here
inline constexpr size_t kInfoSize = 14;
inline constexpr size_t kWidth = 18;
inline constexpr size_t kHeight = 22;  // positive: rows stored bottom-up
inline constexpr size_t kBitsPerPixel = 28;
inline constexpr size_t kCompression = 30;
inline constexpr size_t kImageSize = 34;
inline constexpr size_t kInfoHeaderSize = 40;  // the smallest information header there is
}  // namespace bitmap_field

// What DrawStrip draws: a bitmap stored bottom-up with rows of `stride` bytes.
struct StripView {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t bitsPerPixel = 0;         // 1, 2, 4 or 8
  const uint8_t* pixels = nullptr;   // first stored row
  const uint8_t* palette = nullptr;  // colour table, not read by DrawStrip
  int32_t stride = 0;                // bytes per stored row, a multiple of 4
  const uint8_t* info = nullptr;     // information header, then the colour table
  size_t fileLength = 0;             // header and rows: the bytes the bitmap spans
};

enum class StripViewFailure {
  None,
  TooShort,       // fewer bytes than the two headers
  NotABitmap,     // no "BM" signature
  BadInfoHeader,  // information header shorter than 40 bytes or past the end
  BadWidth,       // width not positive
  NotBottomUp,    // height not positive: rows stored top-down, or none
  BadDepth,       // bits per pixel other than 1, 2, 4 or 8
  Compressed,     // any compression
  BadBitsOffset,  // pixel rows said to start inside the headers or past the end
  RowsPastEnd,    // the rows run past the end of the bytes
};

// Reads the header of the bitmap in bytes[0, length) into view. On any failure view is left
// empty and nothing past bytes + length has been read.
StripViewFailure ReadStripView(const uint8_t* bytes, size_t length, StripView& view);

// A short text for a failure, for messages: "rows run past the end", ...
const char* DescribeStripViewFailure(StripViewFailure failure);

// The view of the StripBitmap at the start of image: call it right after a successful load,
// and use it before the next load. An empty view (width 0, no pixels) when the header is not
// one a load leaves.
StripView ViewOfStripBitmap(const StripImage& image);

}  // namespace varn
