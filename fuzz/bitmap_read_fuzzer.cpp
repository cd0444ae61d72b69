// The strip bitmap reading path alone: ReadBitmapDots, CollectDataDots and DemodulateBlocks on
// arbitrary pixel rows.
//
// Input: one selector byte (bit 0: 1 long strip, 0 short), then the 44 stored rows of 124 (long)
// or 80 (short) bytes, cut or zero-padded.
// Properties: dots land only inside the strip's W x 44 cells, as 0 or 1; the streams of blocks
// past blockCount stay empty; an order found is one of the four and the blocks it reads begin
// with the strip header codeword's bytes it was found by.
#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "varnlib/strip/dot_renderer.h"
#include "varnlib/strip/strip_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static varn::StripImage& image = []() -> varn::StripImage& {
    varn::StripImage& shared = varn::SharedStripImage();
    varn::InitStripImage(shared);
    return shared;
  }();
  if (size < 1) return 0;
  const bool isLong = (data[0] & 1) != 0;
  image.blockCount = isLong ? 28 : 18;
  image.rowBytes = isLong ? 124 : 80;
  uint8_t* area = isLong ? &image.longBitmapArea[0][0] : &image.shortBitmapArea[0][0];
  const size_t areaSize = 44u * static_cast<size_t>(image.rowBytes);
  std::memset(area, 0, areaSize);
  std::memcpy(area, data + 1, std::min(size - 1, areaSize));

  varn::ClearDotMatrix(image);
  varn::ReadBitmapDots(image);
  varn::CollectDataDots(image);
  const varn::ReadingOrder order = varn::DemodulateBlocks(image);

  // Column by column: rows 44.. of the strip's columns and every cell of the columns past it
  // stay clear.
  static const uint8_t zeros[varn::kMaxMatrixColumns * varn::kMaxMatrixRows] = {};
  const int width = varn::StripDotWidth(image.blockCount);
  for (int x = 0; x < width; ++x) {
    const uint8_t* column = image.DotMatrix + x * varn::kMaxMatrixRows;
    for (int y = 0; y < 44; ++y) FUZZ_CHECK(column[y] <= 1);
    FUZZ_CHECK(std::memcmp(column + 44, zeros, varn::kMaxMatrixRows - 44) == 0);
  }
  FUZZ_CHECK(std::memcmp(
                 image.DotMatrix + width * varn::kMaxMatrixRows, zeros,
                 static_cast<size_t>(varn::kMaxMatrixColumns - width) * varn::kMaxMatrixRows) == 0);
  const size_t usedStreams = varn::kStreamBytes * static_cast<size_t>(image.blockCount);
  FUZZ_CHECK(std::memcmp(image.BlockStreams + usedStreams, zeros,
                         sizeof image.BlockStreams - usedStreams) == 0);

  FUZZ_CHECK(order >= varn::NoReadingOrder && order <= varn::BackwardInverted);
  if (order != varn::NoReadingOrder) {
    // Bytes 0 and 1 of blocks 0 and 1: 00 03 / 00 19 (long form) or 00 02 / 00 01 (short).
    const uint8_t* raw = image.rawArea;
    const bool longHeader =
        raw[0] == 0x00 && raw[1] == 0x03 && raw[104] == 0x00 && raw[105] == 0x19;
    const bool shortHeader =
        raw[0] == 0x00 && raw[1] == 0x02 && raw[104] == 0x00 && raw[105] == 0x01;
    FUZZ_CHECK(longHeader || shortHeader);
  }
  return 0;
}
