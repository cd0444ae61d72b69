// The one working object of strip imaging: a dot-code strip in every form it passes through,
// from raw blocks to the finished one-bit bitmap file image, plus the format's constant tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "varnlib/coding/strip_form.h"

namespace varn {

// The long strip is the largest of every form: the areas are sized by it.
inline constexpr StripForm kLongStripForm = StripFormOf(FileForm::RawStrip, true);
inline constexpr StripForm kShortStripForm = StripFormOf(FileForm::RawStrip, false);

inline constexpr int kMaxScale = 4;
inline constexpr int kMaxMatrixColumns = kLongStripForm.dotWidth * kMaxScale;  // 3956
inline constexpr int kMaxMatrixRows = kStripRows * kMaxScale;                  // 176
inline constexpr int kMaxRowBytes = kLongStripForm.rowBytes * kMaxScale;       // 496
inline constexpr int kMaxBlocks = kLongStripForm.blockCount;
inline constexpr int kStreamBytes = 130;  // one block after 4-to-5 modulation
inline constexpr int kLongBinaryLength = kLongStripForm.cardLength;

// The format's 4-to-5 code: the dot code of each 4-bit value.
inline constexpr std::array<uint8_t, 16> kNibbleToCode = {
    0x00, 0x01, 0x02, 0x12, 0x04, 0x05, 0x06, 0x16, 0x08, 0x09, 0x0A, 0x14, 0x0C, 0x0D, 0x11, 0x10};

struct StripImage {
  // The StripBitmap: header and rows must stay back to back, since the header's pixel offset
  // (62) points at the rows that follow it.
  uint8_t bitmapHeader[kBitmapHeaderSize];
  uint8_t bitmapRows[kMaxMatrixRows * kMaxRowBytes];
  uint8_t PackedRows[kMaxMatrixRows][kMaxRowBytes];
  uint8_t longBitmapArea[kStripRows][kLongStripForm.rowBytes];
  uint8_t shortBitmapArea[kStripRows][kShortStripForm.rowBytes];
  int8_t blockCount;
  int8_t rowBytes;
  uint8_t GroupSymbols[8];
  int32_t scale;
  int32_t wholeCell;
  uint8_t rawArea[kMaxBlocks * kBlockBytes];
  uint8_t binaryArea[kLongBinaryLength];
  // Column by column: cell (x, y) is element x * 176 + y; 1 = black.
  uint8_t DotMatrix[kMaxMatrixColumns * kMaxMatrixRows];
  uint8_t BlockStreams[kMaxBlocks * kStreamBytes];
  uint8_t NibbleToCode[16];
  uint8_t CodeToNibble[32];
  uint16_t LongAddressCodes[29];
  uint16_t ShortAddressCodes[19];
};

static_assert(offsetof(StripImage, bitmapRows) == kBitmapHeaderSize);

// DotMatrix cell (x, y): stored column by column, 176 cells a column.
inline uint8_t& DotCell(StripImage& image, int x, int y) {
  return image.DotMatrix[x * kMaxMatrixRows + y];
}

// Writes the bitmap header template and the code and address tables; sets scale 1 and
// clears wholeCell. Nothing else is touched.
void InitStripImage(StripImage& image);

// Block address code A(n) of the dot-code format, n = 0..53.
uint16_t BlockAddressCode(int n);

// The program's single strip image, zeroed at start.
StripImage& SharedStripImage();

}  // namespace varn
