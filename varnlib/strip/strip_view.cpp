/*
 * Checks a bitmap's file and information headers against the bytes they were found in and, only
 * when every test passes, fills a StripView whose rows lie inside those bytes. ReadStripView
 * empties the view around Check, DescribeStripViewFailure gives each failure a text, and
 * ViewOfStripBitmap applies the same reader to a StripImage's header and rows stored back to back.
 */
#include "varnlib/strip/strip_view.h"

#include <limits>

namespace varn {
namespace {

// Little-endian: the bytes 40, 0, 0, 0 give 40.
uint32_t ReadLe32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

uint16_t ReadLe16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}

// Tests run in header order and the first failure answers; view is written only after all of them
// pass.
StripViewFailure Check(const uint8_t* bytes, size_t length, StripView& view) {
  namespace f = bitmap_field;
  // With at least 54 bytes, every fixed field read below, up to the compression word at 30..33,
  // lies inside the buffer.
  if (bytes == nullptr || length < f::kInfoHeader + f::kInfoHeaderSize)
    return StripViewFailure::TooShort;
  if (bytes[0] != 'B' || bytes[1] != 'M') return StripViewFailure::NotABitmap;
  const uint32_t infoSize = ReadLe32(bytes + f::kInfoSize);
  // length is at least 54 here, so length - kInfoHeader cannot wrap.
  if (infoSize < f::kInfoHeaderSize || infoSize > length - f::kInfoHeader)
    return StripViewFailure::BadInfoHeader;
  const auto width = static_cast<int32_t>(ReadLe32(bytes + f::kWidth));
  if (width <= 0) return StripViewFailure::BadWidth;
  const auto height = static_cast<int32_t>(ReadLe32(bytes + f::kHeight));
  if (height <= 0) return StripViewFailure::NotBottomUp;
  const uint16_t depth = ReadLe16(bytes + f::kBitsPerPixel);
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return StripViewFailure::BadDepth;
  if (ReadLe32(bytes + f::kCompression) != 0) return StripViewFailure::Compressed;
  const size_t paletteAt = f::kInfoHeader + infoSize;
  const uint32_t bitsOffset = ReadLe32(bytes + f::kBitsOffset);
  // bitsOffset at most length keeps length - bitsOffset from wrapping.
  if (bitsOffset < paletteAt || bitsOffset > length) return StripViewFailure::BadBitsOffset;

  // Whole 32-bit words of pixels a row; every product below stays far inside 64 bits.
  const uint64_t stride = (static_cast<uint64_t>(width) * depth + 31) / 32 * 4;
  // Example: width 100 at 1 bit gives 131 / 32 = 4 words, a stride of 16 bytes.
  const uint64_t room = length - bitsOffset;
  // Stride is at least 4 because width is at least 1, so the division is defined; comparing height
  // with room / stride avoids multiplying them.
  if (stride > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
      static_cast<uint64_t>(height) > room / stride)
    return StripViewFailure::RowsPastEnd;

  view.width = width;
  view.height = height;
  view.bitsPerPixel = depth;
  view.pixels = bytes + bitsOffset;
  view.palette = bytes + paletteAt;
  view.stride = static_cast<int32_t>(stride);
  view.info = bytes + f::kInfoHeader;
  // Only the header and whole rows count: any bytes after the last row are left out.
  view.fileLength = bitsOffset + static_cast<size_t>(stride * static_cast<uint64_t>(height));
  return StripViewFailure::None;
}

}  // namespace

StripViewFailure ReadStripView(const uint8_t* bytes, size_t length, StripView& view) {
  view = StripView{};
  const StripViewFailure failure = Check(bytes, length, view);
  if (failure != StripViewFailure::None) view = StripView{};
  return failure;
}

const char* DescribeStripViewFailure(StripViewFailure failure) {
  switch (failure) {
    case StripViewFailure::None:
      return "a bitmap";
    case StripViewFailure::TooShort:
      return "too short for a bitmap header";
    case StripViewFailure::NotABitmap:
      return "not a bitmap (no BM signature)";
    case StripViewFailure::BadInfoHeader:
      return "information header size out of range";
    case StripViewFailure::BadWidth:
      return "width not positive";
    case StripViewFailure::NotBottomUp:
      return "height not positive (rows not stored bottom-up)";
    case StripViewFailure::BadDepth:
      return "bits per pixel not 1, 2, 4 or 8";
    case StripViewFailure::Compressed:
      return "compressed";
    case StripViewFailure::BadBitsOffset:
      return "pixel offset inside the header or past the end";
    case StripViewFailure::RowsPastEnd:
      return "pixel rows run past the end";
  }
  // Reached only for a value that is none of the enumerators.
  return "unknown failure";
}

StripView ViewOfStripBitmap(const StripImage& image) {
  // The rows must follow the header directly, so a single length covers both.
  static_assert(offsetof(StripImage, bitmapRows) == kBitmapHeaderSize);
  StripView view;
  ReadStripView(image.bitmapHeader, kBitmapHeaderSize + sizeof image.bitmapRows, view);
  return view;
}

}  // namespace varn
