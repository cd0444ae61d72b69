// The one PNG writer: what it writes reads back through libpng's reader as the rows given,
// and every failure, of libpng or of the output, comes back named with nothing written after.
#include "platform/print/one_bit_png.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/png_page.h"

namespace {

using platform::WriteOneBitPng;

// A diagonal pattern that tells rows and bit order apart.
void PatternRow(uint32_t width, uint32_t y, uint8_t* row) {
  for (uint32_t b = 0; b < (width + 7) / 8; ++b) row[b] = static_cast<uint8_t>(0x80u >> (y % 8));
}

TEST(OneBitPng, ReadsBackAsTheRowsGivenWithItsResolution) {
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / "one_bit_png_test.png";
  for (const auto& [width, height, dpi] :
       std::vector<std::tuple<uint32_t, uint32_t, int>>{{1, 1, 300}, {13, 9, 600}, {64, 3, 1200}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string error;
    const bool written = WriteOneBitPng(
        width, height, dpi, [w = width](uint32_t y, uint8_t* row) { PatternRow(w, y, row); },
        [f](const uint8_t* data, size_t size, std::string&) {
          return std::fwrite(data, 1, size, f) == size;
        },
        error);
    ASSERT_EQ(std::fclose(f), 0);
    ASSERT_TRUE(written) << error;
    kelvane_test::PngFile png;
    ASSERT_TRUE(kelvane_test::ReadPngFile(path.string(), png));
    EXPECT_EQ(png.width, width);
    EXPECT_EQ(png.height, height);
    EXPECT_EQ(png.bitDepth, 1);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png.xPerMetre, static_cast<uint32_t>(dpi / 0.0254 + 0.5));
    EXPECT_EQ(png.yPerMetre, png.xPerMetre);
    std::vector<uint8_t> expected((width + 7) / 8);
    for (uint32_t y = 0; y < height; ++y) {
      PatternRow(width, y, expected.data());
      // Bits past the width are padding.
      const uint8_t last = static_cast<uint8_t>(0xFFu << ((8 - width % 8) % 8));
      for (size_t b = 0; b < expected.size(); ++b) {
        const uint8_t mask = b + 1 == expected.size() ? last : 0xFF;
        EXPECT_EQ(png.Row(y)[b] & mask, expected[b] & mask) << "row " << y << " byte " << b;
      }
    }
  }
  std::filesystem::remove(path);
}

TEST(OneBitPng, EveryFailureIsNamedAndStopsTheWriting) {
  struct Case {
    const char* name;
    uint32_t width;
    size_t bytesTaken;  // the output fails once this many bytes were written
    const char* why;    // what the output says of its failure
    std::string error;  // the writer's reason
  };
  const Case cases[] = {
      {"the first write", 8, 0, "No space left on device", "write failed: No space left on device"},
      {"in the rows", 4000, 200, "Input/output error", "write failed: Input/output error"},
      {"an output without a reason", 8, 0, "", "write failed: unknown error"},
      {"no width, which libpng refuses", 0, 1 << 20, "", "Invalid IHDR data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t taken = 0;
    int callsAfterFailure = 0;
    bool failed = false;
    std::string error;
    const bool written = WriteOneBitPng(
        c.width, 400, 300, [](uint32_t y, uint8_t* row) { PatternRow(8, y, row); },
        [&](const uint8_t*, size_t size, std::string& why) {
          if (failed) ++callsAfterFailure;
          if (taken + size > c.bytesTaken) {
            failed = true;
            why = c.why;
            return false;
          }
          taken += size;
          return true;
        },
        error);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(callsAfterFailure, 0);
  }
}

}  // namespace
