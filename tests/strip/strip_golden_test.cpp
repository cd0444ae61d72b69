// Rendered strip bitmaps compared pixel by pixel with committed golden images: the examples'
// long and short raw strips at 300, 600 and 1200 DPI. The goldens are gzip-compressed PBM files
// (P4: one bit per pixel, 1 for black, rows from the top), so any image viewer that reads PBM
// shows them after gunzip. A difference names its first pixel (x from the left, y from the top)
// and how many pixels differ.
//
// After a deliberate change to the dot pattern, rewrite the goldens from the renderer with
//   KELVANE_REBASELINE=1 ctest --test-dir build -R StripGolden
// and review the new images before committing them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/strip_pixels.h"
#include "varnlib/strip/dot_renderer.h"
#include "varnlib/strip/strip_image.h"

namespace varn {
namespace {

const std::string kExamples = std::string(KELVANE_SOURCE_DIR) + "/examples/";
const std::string kGoldens = std::string(KELVANE_SOURCE_DIR) + "/tests/strip/golden/";

// A one-bit picture, one byte per pixel for plain comparison: 1 = black.
using Picture = kelvane_test::StripPixels;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bitmap that RenderStrip left in the image, read through its own header by the tests'
// reader rather than the library's, so a header the library misreads cannot hide here.
Picture FromStripBitmap(const StripImage& image) {
  const uint8_t* h = image.bitmapHeader;
  const size_t size = h[2] | h[3] << 8 | h[4] << 16;
  return kelvane_test::StripPixelsOfBitmapFile(h, size).value_or(Picture{});
}

std::vector<uint8_t> EncodePbm(const Picture& p) {
  const std::string header =
      "P4\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  const int stride = (p.width + 7) / 8;
  for (int y = 0; y < p.height; ++y) {
    std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
    for (int x = 0; x < p.width; ++x) {
      if (p.dots[static_cast<size_t>(y * p.width + x)]) {
        row[x / 8] = static_cast<uint8_t>(row[x / 8] | 0x80 >> (x % 8));
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// Reads the "P4\n<width> <height>\n<rows>" that EncodePbm writes; nullopt if it is not that.
std::optional<Picture> DecodePbm(const std::vector<uint8_t>& bytes) {
  const std::string text(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 32));
  Picture p;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "P4 %d %d%n", &p.width, &p.height, &consumed) != 2) {
    return std::nullopt;
  }
  if (p.width <= 0 || p.height <= 0 || p.width > 1 << 14 || p.height > 1 << 14) {
    return std::nullopt;
  }
  const size_t start = static_cast<size_t>(consumed) + 1;  // one whitespace ends the header
  const size_t stride = static_cast<size_t>(p.width + 7) / 8;
  if (bytes.size() != start + stride * static_cast<size_t>(p.height)) return std::nullopt;
  p.dots.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* row = bytes.data() + start + stride * static_cast<size_t>(y);
    for (int x = 0; x < p.width; ++x) {
      p.dots[static_cast<size_t>(y * p.width + x)] = (row[x / 8] >> (7 - x % 8)) & 1;
    }
  }
  return p;
}

std::optional<std::vector<uint8_t>> Gunzip(const std::string& path) {
  std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path.c_str(), "rb"), gzclose);
  if (!file) return std::nullopt;
  std::vector<uint8_t> out;
  uint8_t buffer[16384];
  for (;;) {
    const int n = gzread(file.get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

bool Gzip(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path.c_str(), "wb9"), gzclose);
  if (!file) return false;
  if (gzwrite(file.get(), bytes.data(), static_cast<unsigned>(bytes.size())) !=
      static_cast<int>(bytes.size())) {
    return false;
  }
  return gzclose(file.release()) == Z_OK;
}

struct GoldenCase {
  const char* strip;  // raw strip in examples/
  int blocks;
  int dpi;
};

void PrintTo(const GoldenCase& c, std::ostream* out) {
  *out << c.strip << " at " << c.dpi << " DPI";
}

class StripGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(StripGolden, RenderedStripMatchesItsGolden) {
  const GoldenCase& c = GetParam();
  const std::vector<uint8_t> raw = ReadFile(kExamples + c.strip + ".raw");
  ASSERT_EQ(raw.size(), static_cast<size_t>(c.blocks * kBlockBytes)) << c.strip;

  auto image = std::make_unique<StripImage>();
  InitStripImage(*image);
  image->blockCount = static_cast<int8_t>(c.blocks);
  image->rowBytes = static_cast<int8_t>(c.blocks == 28 ? 124 : 80);
  image->scale = c.dpi / 300;
  std::memcpy(image->rawArea, raw.data(), raw.size());
  RenderStrip(*image);
  const Picture rendered = FromStripBitmap(*image);

  const std::string golden = kGoldens + c.strip + "-" + std::to_string(c.dpi) + "dpi.pbm.gz";
  const char* rebaseline = std::getenv("KELVANE_REBASELINE");
  if (rebaseline != nullptr && std::string(rebaseline) == "1") {
    ASSERT_TRUE(Gzip(golden, EncodePbm(rendered))) << "cannot write " << golden;
    GTEST_SKIP() << "rebaselined " << golden << "; review it before committing";
  }

  const auto bytes = Gunzip(golden);
  ASSERT_TRUE(bytes.has_value()) << "cannot read " << golden
                                 << " (KELVANE_REBASELINE=1 writes it from the renderer)";
  const std::optional<Picture> expected = DecodePbm(*bytes);
  ASSERT_TRUE(expected.has_value()) << golden << " is not a P4 PBM image";
  EXPECT_EQ(kelvane_test::StripDifference(rendered, *expected), "")
      << c.strip << " at " << c.dpi << " DPI against " << golden
      << "\n(a deliberate change: KELVANE_REBASELINE=1 rewrites the goldens)";
}

INSTANTIATE_TEST_SUITE_P(
    ExampleStrips, StripGolden,
    ::testing::Values(GoldenCase{"strip-long-1", 28, 300}, GoldenCase{"strip-long-1", 28, 600},
                      GoldenCase{"strip-long-1", 28, 1200}, GoldenCase{"strip-short-1", 18, 300},
                      GoldenCase{"strip-short-1", 18, 600}, GoldenCase{"strip-short-1", 18, 1200}),
    [](const ::testing::TestParamInfo<GoldenCase>& param) {
      std::string name = std::string(param.param.strip) + "_" + std::to_string(param.param.dpi);
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

// The goldens at 600 and 1200 DPI hold the 300 DPI golden's dots drawn by the dot-cell rules:
// a sync-mark dot fills its whole cell, every other dot only its reduced part (at scale 2 the
// bottom-right pixel as printed, at scale 4 the central 2 x 2), and paper stays white. So a
// rebaseline cannot slip in a scaled image that disagrees with the upright one.
TEST(StripGoldenImages, ScaledGoldensDrawTheDotsOfThe300DpiGolden) {
  struct Case {
    const char* strip;
    int syncMarkDots;  // dots drawn whole: 21 per sync mark
  };
  for (const Case& c : {Case{"strip-long-1", 1218}, Case{"strip-short-1", 798}}) {
    const auto base = Gunzip(kGoldens + c.strip + "-300dpi.pbm.gz");
    ASSERT_TRUE(base.has_value()) << c.strip;
    const std::optional<Picture> dots = DecodePbm(*base);
    ASSERT_TRUE(dots.has_value()) << c.strip;
    for (const int scale : {2, 4}) {
      SCOPED_TRACE(::testing::Message() << c.strip << " at scale " << scale);
      const auto bytes =
          Gunzip(kGoldens + c.strip + "-" + std::to_string(300 * scale) + "dpi.pbm.gz");
      ASSERT_TRUE(bytes.has_value());
      const std::optional<Picture> scaled = DecodePbm(*bytes);
      ASSERT_TRUE(scaled.has_value());
      ASSERT_EQ(scaled->width, dots->width * scale);
      ASSERT_EQ(scaled->height, dots->height * scale);
      auto reduced = [scale](int i, int j) {
        return scale == 2 ? i == 1 && j == 1 : i >= 1 && i <= 2 && j >= 1 && j <= 2;
      };
      int whole = 0;
      for (int y = 0; y < dots->height; ++y) {
        for (int x = 0; x < dots->width; ++x) {
          const bool dot = dots->dots[static_cast<size_t>(y * dots->width + x)];
          int inked = 0, inReducedPart = 0;
          for (int j = 0; j < scale; ++j) {
            for (int i = 0; i < scale; ++i) {
              const size_t at =
                  static_cast<size_t>((y * scale + j) * scaled->width + x * scale + i);
              inked += scaled->dots[at];
              inReducedPart += scaled->dots[at] && reduced(i, j);
            }
          }
          const bool wholeCell = inked == scale * scale;
          const bool reducedDot = inked == inReducedPart && inked == (scale == 2 ? 1 : 4);
          whole += dot && wholeCell;
          ASSERT_TRUE(dot ? wholeCell || reducedDot : inked == 0)
              << "dot (x " << x << ", y " << y << ") of the 300 DPI golden";
        }
      }
      EXPECT_EQ(whole, c.syncMarkDots);
    }
  }
}

// The comparison itself: one pixel moved is found where it was moved.
TEST(StripGoldenComparison, NamesTheFirstDifferingPixel) {
  Picture a{5, 3, std::vector<uint8_t>(15, 0)};
  Picture b = a;
  EXPECT_EQ(kelvane_test::StripDifference(a, b), "");
  b.dots[2 * 5 + 3] = 1;
  b.dots[2 * 5 + 4] = 1;
  EXPECT_EQ(kelvane_test::StripDifference(a, b),
            "first difference at (x 3, y 2): white, expected black; 2 of 15 pixels differ");
  EXPECT_EQ(kelvane_test::StripDifference(a, Picture{5, 4, std::vector<uint8_t>(20, 0)}),
            "size 5 x 3, expected 5 x 4");
  const std::optional<Picture> back = DecodePbm(EncodePbm(b));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->dots, b.dots);
  EXPECT_FALSE(DecodePbm({'P', '4', '\n', '9', ' ', '9', '\n'}).has_value());  // rows missing
}

}  // namespace
}  // namespace varn
