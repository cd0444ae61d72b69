/*
 * Checks what InitStripImage sets up in a fresh StripImage: the bitmap header template, the reset
 * of scale, wholeCell and blockCount, the paired nibble and five-bit code tables, and the block
 * address codes. Field32 reads the header fields as little-endian values.
 */
#include "varnlib/strip/strip_image.h"

#include <gtest/gtest.h>

#include <memory>

namespace varn {
namespace {

// Casting the top byte to uint32_t before the shift keeps a set high bit out of int's sign bit.
uint32_t Field32(const StripImage& image, int offset) {
  const uint8_t* h = image.bitmapHeader + offset;
  return h[0] | (h[1] << 8) | (h[2] << 16) | (static_cast<uint32_t>(h[3]) << 24);
}

TEST(InitStripImage, HeaderTemplateTablesAndScale) {
  auto image = std::make_unique<StripImage>();
  // Nonzero values go in first so the test shows that InitStripImage resets them.
  image->scale = 3;
  image->wholeCell = 1;
  InitStripImage(*image);
  EXPECT_EQ(image->bitmapHeader[0], 'B');
  EXPECT_EQ(image->bitmapHeader[1], 'M');
  struct Field {
    int offset;
    uint32_t value;
  };
  // These are the long strip's values at scale 1: 44 rows of 124-byte stride give 5456 pixel
  // bytes, and the 62-byte header and palette bring the file to 5518.
  for (const Field f : {Field{2, 5518}, Field{10, 62}, Field{14, 40}, Field{18, 989}, Field{22, 44},
                        Field{30, 0}, Field{34, 5456}, Field{38, 7874}, Field{42, 7874},
                        Field{46, 2}, Field{54, 0}, Field{58, 0x00FFFFFF}}) {
    EXPECT_EQ(Field32(*image, f.offset), f.value) << "offset " << f.offset;
  }
  EXPECT_EQ(image->bitmapHeader[26], 1);  // planes
  EXPECT_EQ(image->bitmapHeader[28], 1);  // bits per pixel
  EXPECT_EQ(image->scale, 1);
  EXPECT_EQ(image->wholeCell, 0);
  EXPECT_EQ(image->blockCount, 0);
}

TEST(InitStripImage, CodeTablesAreInverseOnTheSixteenCodes) {
  auto image = std::make_unique<StripImage>();
  InitStripImage(*image);
  int valid = 0;
  for (int v = 0; v < 16; ++v) EXPECT_EQ(image->CodeToNibble[image->NibbleToCode[v]], v);
  // Codes that no nibble maps to must read back as 0, and exactly sixteen of the 32 codes may be
  // in use.
  for (int code = 0; code < 32; ++code) {
    bool isCode = false;
    for (int v = 0; v < 16; ++v) isCode |= image->NibbleToCode[v] == code;
    valid += isCode;
    if (!isCode) {
      EXPECT_EQ(image->CodeToNibble[code], 0) << code;
    }
  }
  EXPECT_EQ(valid, 16);
  EXPECT_EQ(image->NibbleToCode[3], 0x12);
  EXPECT_EQ(image->NibbleToCode[15], 0x10);
}

TEST(InitStripImage, BlockAddressCodes) {
  auto image = std::make_unique<StripImage>();
  InitStripImage(*image);
  EXPECT_EQ(image->ShortAddressCodes[0], 0x0496);
  EXPECT_EQ(image->ShortAddressCodes[1], 0x0A44);
  EXPECT_EQ(image->ShortAddressCodes[18], 0x4E27);
  EXPECT_EQ(image->LongAddressCodes[0], 0x6619);
  EXPECT_EQ(image->LongAddressCodes[28], 0xD597);
  // Block numbers 0 through 53 must sit in the top six bits of their codes.
  for (int n = 0; n < 54; ++n) EXPECT_EQ(BlockAddressCode(n) >> 10, n) << "upper six bits are n";
}

}  // namespace
}  // namespace varn
