/*
 * Turns a strip's raw bytes into a one-bit bitmap. RenderStrip clears the dot matrix, draws sync
 * marks, address and clock dots, expands each block's bytes into a bit stream and sets one dot per
 * 1 bit at fixed positions. It then turns the matrix by 180 degrees, packs it into bytes and fills
 * the bitmap header and rows. Every dot goes through SetDot, which only sets cells and scales each
 * dot to image.scale. The steps share DotMatrix, BlockStreams and PackedRows in the image, so they
 * must run in RenderStrip's order.
 */
#include "varnlib/strip/dot_renderer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "varnlib/strip/strip_view.h"

namespace varn {
namespace {

constexpr int kBlockPitch = 35;
constexpr int kDataPositions = 1040;
// Clock dots on the mark rows 4 and 39, at these columns past the block's left edge 35 b.
constexpr int kClockColumns[12] = {10, 12, 14, 16, 18, 20, 23, 25, 27, 29, 31, 33};

// Data positions of block 0; block b is the same shifted right by 35 b.
constexpr std::array<DotPosition, kDataPositions> MakeDataPositions() {
  // Three areas, row by row: rows 6-8 at columns 9-34 (78), rows 9-34 at columns 5-38 (884), rows
  // 35-37 at columns 9-34 (78). That is 1040 in all, one per stream bit; the static_assert checks
  // the area edges at 77/78 and 962.
  std::array<DotPosition, kDataPositions> table{};
  int p = 0;
  for (int y = 6; y <= 8; ++y)
    for (int x = 9; x <= 34; ++x) table[p++] = {x, y};
  for (int y = 9; y <= 34; ++y)
    for (int x = 5; x <= 38; ++x) table[p++] = {x, y};
  for (int y = 35; y <= 37; ++y)
    for (int x = 9; x <= 34; ++x) table[p++] = {x, y};
  return table;
}

constexpr std::array<DotPosition, kDataPositions> kDataPositions0 = MakeDataPositions();
static_assert(kDataPositions0[77].y == 8 && kDataPositions0[78].x == 5 &&
              kDataPositions0[962].y == 35);

// Sync mark of 21 dots centred on (cx, cy): three rows of five between two rows of three.
void DrawSyncMark(StripImage& image, int cx, int cy) {
  // Rows of 3, 5, 5, 5 and 3 dots: 21.
  for (int dy = -2; dy <= 2; ++dy) {
    const int half = (dy == -2 || dy == 2) ? 1 : 2;
    for (int dx = -half; dx <= half; ++dx) SetDot(image, cx + dx, cy + dy);
  }
}

uint16_t AddressCode(const StripImage& image, int boundary) {
  return image.blockCount == kLongStripForm.blockCount ? image.LongAddressCodes[boundary]
                                                       : image.ShortAddressCodes[boundary];
}

void DrawStripFrame(StripImage& image) {
  // Block b+1 draws the marks of boundary b+1 again; setting a cell twice changes nothing.
  for (int b = 0; b < image.blockCount; ++b) {
    // Marks fill whole cells; the other dots take SetDot's smaller shape.
    image.wholeCell = 1;
    for (int k = b; k <= b + 1; ++k) {
      DrawSyncMark(image, kBlockPitch * k + 4, 4);
      DrawSyncMark(image, kBlockPitch * k + 4, 39);
    }
    image.wholeCell = 0;
    for (int k = b; k <= b + 1; ++k) SetDot(image, kBlockPitch * k + 4, 9);
    for (int k = b; k <= b + 1; ++k) {
      const uint16_t code = AddressCode(image, k);
      for (int bit = 0; bit < 16; ++bit) {
        // Bit 0 of a boundary's address code goes at row 33 and bit 15 at row 18, all on the mark
        // column 35 k + 4.
        if ((code >> bit) & 1) SetDot(image, kBlockPitch * k + 4, 33 - bit);
      }
    }
    for (int row : {4, 39}) {
      for (int column : kClockColumns) SetDot(image, kBlockPitch * b + column, row);
    }
  }
}

// Each 4-byte group becomes eight 5-bit codes, 40 bits, most significant first.
void ModulateBlocks(StripImage& image) {
  for (int b = 0; b < image.blockCount; ++b) {
    const uint8_t* raw = image.rawArea + kBlockBytes * b;
    uint8_t* stream = image.BlockStreams + kStreamBytes * b;
    for (int g = 0; g < 26; ++g) {
      uint64_t bits = 0;
      for (int i = 0; i < 4; ++i) {
        const uint8_t byte = raw[4 * g + i];
        // Each byte gives two codes, high nibble first: 10 bits, so four bytes fill 40 bits.
        bits = (bits << 10) | (uint64_t{image.NibbleToCode[byte >> 4]} << 5) |
               image.NibbleToCode[byte & 15];
      }
      // Byte i of the five takes bits 39-32 down to 7-0; 26 groups give 130 stream bytes, 1040
      // bits, one per data position.
      for (int i = 0; i < 5; ++i) stream[5 * g + i] = static_cast<uint8_t>(bits >> (32 - 8 * i));
    }
  }
}

void PlaceDataDots(StripImage& image) {
  image.wholeCell = 0;
  for (int b = 0; b < image.blockCount; ++b) {
    const uint8_t* stream = image.BlockStreams + kStreamBytes * b;
    for (int p = 0; p < kDataPositions; ++p) {
      // Position p takes bit p of the stream, most significant bit of each byte first.
      if ((stream[p / 8] >> (7 - p % 8)) & 1) {
        SetDot(image, kDataPositions0[p].x + kBlockPitch * b, kDataPositions0[p].y);
      }
    }
  }
}

// Every cell (x, y) of the used area moves to (Ws - 1 - x, Hs - 1 - y).
void TurnDotMatrix(StripImage& image, int widthCells, int heightCells) {
  for (int x = 0; x < (widthCells + 1) / 2; ++x) {
    // A column's cells are contiguous, so each column is reversed and then swapped with its mirror
    // column. The middle column of an odd width, where left equals right, is only reversed.
    uint8_t* left = &DotCell(image, x, 0);
    uint8_t* right = &DotCell(image, widthCells - 1 - x, 0);
    std::reverse(left, left + heightCells);
    if (left != right) {
      std::reverse(right, right + heightCells);
      std::swap_ranges(left, left + heightCells, right);
    }
  }
}

// A dot becomes a 0 bit (black), paper a 1 bit; bits past the width stay 0. Matrix row y
// goes to packed row Hs - 1 - y, so with bottom-up storage image line y shows matrix row y.
void PackDotMatrix(StripImage& image, int widthCells, int heightCells) {
  std::memset(image.PackedRows, 0, sizeof image.PackedRows);
  for (int xb = 0; xb * 8 < widthCells; ++xb) {
    // The last byte of a row may hold fewer than 8 cells: 100 cells give 13 bytes, the last
    // holding 4.
    const int pixels = std::min(8, widthCells - 8 * xb);
    for (int y = 0; y < heightCells; ++y) {
      unsigned byte = 0;
      for (int k = 0; k < pixels; ++k) {
        byte |= static_cast<unsigned>(1 - DotCell(image, 8 * xb + k, y)) << (7 - k);
      }
      image.PackedRows[heightCells - 1 - y][xb] = static_cast<uint8_t>(byte);
    }
  }
}

void PutLittleEndian32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void FillBitmapHeader(StripImage& image, int widthCells, int heightCells) {
  // Rows are padded to a multiple of 4 bytes: 100 cells (13 bytes) give a stride of 16.
  const int stride = (widthCells / 32) * 4 + 4;
  const int imageSize = stride * heightCells;
  namespace f = bitmap_field;
  PutLittleEndian32(image.bitmapHeader + f::kFileSize,
                    static_cast<uint32_t>(imageSize + kBitmapHeaderSize));
  PutLittleEndian32(image.bitmapHeader + f::kWidth, static_cast<uint32_t>(widthCells));
  PutLittleEndian32(image.bitmapHeader + f::kHeight, static_cast<uint32_t>(heightCells));
  PutLittleEndian32(image.bitmapHeader + f::kImageSize, static_cast<uint32_t>(imageSize));
  const int rowLength = image.rowBytes * image.scale;
  for (int r = heightCells - 1; r >= 0; --r) {
    std::memcpy(image.bitmapRows + r * rowLength, image.PackedRows[r], rowLength);
  }
}

}  // namespace

DotPosition DataDotPosition(int block, int p) {
  // p must be 0..1039; it is not checked.
  return {kDataPositions0[p].x + kBlockPitch * block, kDataPositions0[p].y};
}

void SetDot(StripImage& image, int x, int y) {
  const int s = image.scale;
  // Any other scale draws nothing.
  if (s != 1 && s != 2 && s != 4) return;
  if (image.wholeCell != 0 || s == 1) {
    for (int dx = 0; dx < s; ++dx)
      for (int dy = 0; dy < s; ++dy) DotCell(image, s * x + dx, s * y + dy) = 1;
  } else if (s == 2) {
    DotCell(image, 2 * x, 2 * y) = 1;
  } else {
    for (int dx = 1; dx <= 2; ++dx)
      for (int dy = 1; dy <= 2; ++dy) DotCell(image, 4 * x + dx, 4 * y + dy) = 1;
  }
}

void ClearDotMatrix(StripImage& image) {
  std::memset(image.DotMatrix, 0, sizeof image.DotMatrix);
}

void RenderStrip(StripImage& image) {
  const int widthCells = StripDotWidth(image.blockCount) * image.scale;
  const int heightCells = kStripRows * image.scale;
  // Clear first: SetDot only ever sets cells.
  ClearDotMatrix(image);
  DrawStripFrame(image);
  ModulateBlocks(image);
  PlaceDataDots(image);
  // Turn after all dots are placed and before packing, which reads the turned matrix.
  TurnDotMatrix(image, widthCells, heightCells);
  PackDotMatrix(image, widthCells, heightCells);
  FillBitmapHeader(image, widthCells, heightCells);
}

}  // namespace varn
