#include "app/strip_drawer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/page_capture.h"
#include "tests/support/strip_pixels.h"

using namespace varn;
using namespace platform;

namespace {

int PixelOf(const uint8_t* rows, int stride, int depth, int row, int column) {
  const int perByte = 8 / depth;
  const uint8_t b = rows[static_cast<size_t>(row) * stride + column / perByte];
  return (b >> (8 - depth * (1 + column % perByte))) & ((1 << depth) - 1);
}

struct Image {
  std::vector<uint8_t> info;  // header + colour table
  std::vector<uint8_t> rows;
  StripView view;
  Image(int width, int height, int depth, uint32_t seed) {
    // Rows wide enough for every pixel: the bit count rounded up to whole 32-bit words.
    const int words = ((width * depth + 31) / 32) * 4;
    info.resize(40 + 4 * (1 << depth));
    BITMAPINFOHEADER h{40, width, height, 1, static_cast<uint16_t>(depth), 0, 0, 0, 0, 0, 0};
    std::memcpy(info.data(), &h, 40);
    for (int i = 0; i < (1 << depth); ++i) {
      const auto grey = static_cast<uint8_t>(i * 255 / ((1 << depth) - 1));
      info[40 + 4 * i] = info[41 + 4 * i] = info[42 + 4 * i] = grey;
    }
    rows.assign(static_cast<size_t>(words) * height, 0);
    std::mt19937 random(seed);
    for (auto& b : rows) b = static_cast<uint8_t>(random());
    view.width = width;
    view.height = height;
    view.bitsPerPixel = static_cast<uint32_t>(depth);
    view.pixels = rows.data();
    view.palette = info.data() + 40;
    view.stride = words;
    view.info = info.data();
  }
};

}  // namespace

TEST(TurnedRowsTest, EveryPixelLandsTurnedAndThePaddingIsZero) {
  struct Case {
    int width, height, depth;
  };
  const Case cases[] = {{989, 44, 1}, {639, 3, 1}, {16, 2, 1}, {13, 5, 2}, {12, 2, 2},
                        {3, 4, 4},    {7, 3, 4},   {10, 2, 4}, {5, 3, 8},  {989, 2, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.depth);
    Image image(c.width, c.height, c.depth, static_cast<uint32_t>(c.width * 31 + c.depth));
    const std::vector<uint8_t> before = image.rows;
    const std::vector<uint8_t> turned = TurnedRows(image.view);
    ASSERT_EQ(turned.size(), static_cast<size_t>(image.view.stride) * c.height);
    EXPECT_EQ(image.rows, before) << "the source is not changed";
    const int stride = image.view.stride;
    for (int i = 0; i < c.height; ++i) {
      for (int col = 0; col < c.width; ++col)
        ASSERT_EQ(PixelOf(turned.data(), stride, c.depth, c.height - 1 - i, c.width - 1 - col),
                  PixelOf(image.rows.data(), stride, c.depth, i, col))
            << "row " << i << " column " << col;
      const int pixelsPerRow = stride * 8 / c.depth;
      for (int col = c.width; col < pixelsPerRow; ++col)
        ASSERT_EQ(PixelOf(turned.data(), stride, c.depth, i, col), 0) << "padding " << col;
    }
  }
}

TEST(TurnedRowsTest, ByteLevelCases) {
  // A 4-bit image 3 pixels wide: 0x12 0x30 turns into 0x32 0x10.
  Image four(3, 1, 4, 1);
  four.rows = {0x12, 0x30, 0x00, 0x00};
  four.view.pixels = four.rows.data();
  std::vector<uint8_t> t = TurnedRows(four.view);
  EXPECT_EQ(t[0], 0x32);
  EXPECT_EQ(t[1], 0x10);

  // The long strip at scale 1: byte 0 holds source pixels 988 down to 981, byte 123 pixels
  // 4 down to 0 in its top five bits.
  Image strip(989, 1, 1, 1);
  std::fill(strip.rows.begin(), strip.rows.end(), 0);
  strip.rows[123] = 0b10100000;  // pixels 984 and 986
  strip.rows[0] = 0b11000000;    // pixels 0 and 1
  t = TurnedRows(strip.view);
  EXPECT_EQ(t[0], 0b00101000);    // pixels 988..981: 986 in bit 5, 984 in bit 3
  EXPECT_EQ(t[123], 0b00011000);  // pixels 4..0 in bits 7..3: 1 in bit 4, 0 in bit 3
}

TEST(DrawStripTest, UprightAndTurnedDrawsOnThePage) {
  kelvane_test::CaptureLog log;
  // DrawStrip draws on a device context; the page is started and read on its device.
  const UniqueDC held(CreatePrinterDC(PrinterDevice::Create(
      MakePageGeometry(Paper::Letter, 300), std::make_unique<kelvane_test::CapturingSink>(log))));
  const HDC dc = held.get();
  PrinterDevice& device = *DeviceOf(dc);
  ASSERT_TRUE(device.StartDocument());
  ASSERT_TRUE(device.StartPage());
  Image image(989, 44, 1, 5);
  EXPECT_EQ(DrawStrip(image.view, dc, 10, 20, 0), 44);
  EXPECT_EQ(DrawStrip(image.view, dc, 10, 100, 1), 44);
  const PageRaster& page = *device.CurrentPage();
  // Rows stored bottom-up; palette entry 0 is black.
  const kelvane_test::StripPixels strip =
      kelvane_test::StripPixelsOfRows(image.rows.data(), image.view.stride, 989, 44, 0);
  const kelvane_test::CapturedPage drawn = kelvane_test::CapturePage(page);
  EXPECT_EQ(kelvane_test::StripDifference(drawn, strip, 10, 20), "");
  EXPECT_EQ(kelvane_test::StripDifference(drawn, strip, 10, 100, /*turned=*/true), "");
  // Drawing turned did not change the view: drawing upright again gives the same picture.
  std::vector<uint8_t> first((page.Width() + 7) / 8);
  std::vector<uint8_t> again(first.size());
  page.CopyRowMsbFirst(20, first.data(), true);
  EXPECT_EQ(DrawStrip(image.view, dc, 10, 20, 0), 44);
  page.CopyRowMsbFirst(20, again.data(), true);
  EXPECT_EQ(first, again);
}

TEST(DrawStripTest, ViewOfTheStripBitmapReadsItsHeader) {
  auto image = std::make_unique<StripImage>();
  std::memset(image.get(), 0, sizeof(StripImage));
  InitStripImage(*image);  // the header template: signature, offsets, depth 1
  uint8_t* h = image->bitmapHeader;
  h[18] = 1978 & 0xFF;  // a long strip at scale 2: 1978 x 88
  h[19] = 1978 >> 8;
  h[22] = 88;
  const StripView view = ViewOfStripBitmap(*image);
  EXPECT_EQ(view.width, 1978);
  EXPECT_EQ(view.height, 88);
  EXPECT_EQ(view.bitsPerPixel, 1u);
  EXPECT_EQ(view.stride, 248);
  EXPECT_EQ(view.pixels, image->bitmapHeader + 62);
  EXPECT_EQ(view.palette, image->bitmapHeader + 54);
  EXPECT_EQ(view.info, image->bitmapHeader + 14);
  EXPECT_EQ(view.fileLength, 62u + 248 * 88);
}
