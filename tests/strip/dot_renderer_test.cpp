#include "varnlib/strip/dot_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace varn {
namespace {

struct Geometry {
  int width, height, stride;
};

Geometry HeaderGeometry(const StripImage& image) {
  auto field = [&](int offset) {
    const uint8_t* h = image.bitmapHeader + offset;
    return static_cast<int>(h[0] | (h[1] << 8) | (h[2] << 16));
  };
  const int width = field(18);
  return {width, field(22), (width / 32) * 4 + 4};
}

// Pixel at column x of image line t (t = 0 at the top); true for black.
bool Black(const StripImage& image, int x, int t) {
  const Geometry g = HeaderGeometry(image);
  const uint8_t* row = image.bitmapRows + (g.height - 1 - t) * g.stride;
  return ((row[x / 8] >> (7 - x % 8)) & 1) == 0;
}

int CountBlack(const StripImage& image) {
  const Geometry g = HeaderGeometry(image);
  int black = 0;
  for (int t = 0; t < g.height; ++t)
    for (int x = 0; x < g.width; ++x) black += Black(image, x, t);
  return black;
}

std::unique_ptr<StripImage> Render(int blocks, int scale, uint8_t fill = 0) {
  auto image = std::make_unique<StripImage>();
  InitStripImage(*image);
  image->blockCount = static_cast<int8_t>(blocks);
  image->rowBytes = static_cast<int8_t>(blocks == 28 ? 124 : 80);
  image->scale = scale;
  std::memset(image->rawArea, fill, sizeof image->rawArea);
  RenderStrip(*image);
  return image;
}

TEST(RenderStrip, AllZeroStripsShowOnlyTheFrame) {
  struct Case {
    int blocks, scale, width, height, fileSize, black;
  };
  const Case cases[] = {
      {28, 1, 989, 44, 5518, 2160},     {28, 2, 1978, 88, 21886, 5814},
      {28, 4, 3956, 176, 87358, 23256}, {18, 1, 639, 44, 3582, 1381},
      {18, 2, 1278, 88, 14142, 3775},   {18, 4, 2556, 176, 56382, 15100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.blocks << " blocks, scale " << c.scale);
    const auto image = Render(c.blocks, c.scale);
    const Geometry g = HeaderGeometry(*image);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    const uint8_t* h = image->bitmapHeader;
    EXPECT_EQ(h[2] | (h[3] << 8) | (h[4] << 16), c.fileSize);
    EXPECT_EQ(h[38] | (h[39] << 8), 7874) << "resolution fields never change";
    EXPECT_EQ(CountBlack(*image), c.black);
    EXPECT_EQ(image->wholeCell, 0);
  }
}

TEST(RenderStrip, OuterRowsColumnsAndRowPaddingAreClear) {
  for (int blocks : {28, 18}) {
    const auto image = Render(blocks, 1, 0xA7);
    const Geometry g = HeaderGeometry(*image);
    for (int t = 0; t < g.height; ++t) {
      for (int x : {0, 1, g.width - 2, g.width - 1}) EXPECT_FALSE(Black(*image, x, t));
      // Bits past the width in the last byte are 0: 3 of them long, 1 short.
      const uint8_t last = image->bitmapRows[t * g.stride + g.stride - 1];
      EXPECT_EQ(last & ((1 << (8 * g.stride - g.width)) - 1), 0);
    }
    for (int t : {0, 1, 42, 43})
      for (int x = 0; x < g.width; ++x) EXPECT_FALSE(Black(*image, x, t));
  }
}

TEST(RenderStrip, ModulatesNibblesIntoFiveBitCodes) {
  auto image = Render(18, 1, 0x3F);  // nibbles 3 and 15: codes 0x12 and 0x10
  EXPECT_EQ(image->BlockStreams[0], 0b10010100);
  EXPECT_EQ(image->BlockStreams[1] >> 6, 0b00);
}

// A reduced dot covers one pixel at scale 1 and 2 (the bottom-right of its cell as printed)
// and the central 2 x 2 at scale 4; a sync mark covers whole cells.
TEST(SetDot, CellCoverageByScaleAndKind) {
  struct Case {
    int scale, wholeCell, x0, y0, size;
  };
  const Case cases[] = {{1, 0, 0, 0, 1}, {1, 1, 0, 0, 1}, {2, 0, 0, 0, 1},
                        {2, 1, 0, 0, 2}, {4, 0, 1, 1, 2}, {4, 1, 0, 0, 4}};
  for (const Case& c : cases) {
    auto image = std::make_unique<StripImage>();
    image->scale = c.scale;
    image->wholeCell = c.wholeCell;
    SetDot(*image, 10, 7);
    int marked = 0;
    for (int x = 0; x < kMaxMatrixColumns; ++x) {
      for (int y = 0; y < kMaxMatrixRows; ++y) {
        const bool inside = x >= 10 * c.scale + c.x0 && x < 10 * c.scale + c.x0 + c.size &&
                            y >= 7 * c.scale + c.y0 && y < 7 * c.scale + c.y0 + c.size;
        const uint8_t cell = image->DotMatrix[x * kMaxMatrixRows + y];
        EXPECT_EQ(cell, inside ? 1 : 0) << "scale " << c.scale << " cell " << x << "," << y;
        marked += cell;
      }
    }
    EXPECT_EQ(marked, c.size * c.size);
  }
}

TEST(RenderStrip, DataDotsLandWhereTheTurnPutsThem) {
  // Only the first data bit of block 0 set: position 0 is dot (9, 6) before the turn.
  for (int scale : {1, 2, 4}) {
    auto image = Render(28, scale);
    std::memset(image->rawArea, 0, sizeof image->rawArea);
    image->rawArea[0] = 0x80;  // nibble 8 -> code 0x08: bit 1 of the group set
    RenderStrip(*image);
    const auto blank = Render(28, scale);
    const Geometry g = HeaderGeometry(*image);
    int extra = 0, lastX = -1, lastT = -1;
    for (int t = 0; t < g.height; ++t)
      for (int x = 0; x < g.width; ++x)
        if (Black(*image, x, t) != Black(*blank, x, t)) extra++, lastX = x, lastT = t;
    const int reduced = scale == 4 ? 4 : 1;
    ASSERT_EQ(extra, reduced) << "scale " << scale;
    // Code 0x08 is 01000: stream bit 1 = position 1 = dot (10, 6), turned to (978, 37).
    const int cellX = (988 - 10) * scale, cellY = (43 - 6) * scale;
    const int offset = scale == 1 ? 0 : (scale == 2 ? 1 : 2);
    EXPECT_EQ(lastX, cellX + offset);
    EXPECT_EQ(lastT, cellY + offset);
  }
}

}  // namespace
}  // namespace varn
