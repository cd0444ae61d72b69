// The strip finder and reader on grey images made here: strips rendered at each print scale,
// placed upright and turned, read directly and through simulated scans.
#include "varnlib/strip/strip_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "examples/generator/synthetic_card.h"
#include "tests/support/scan_simulator.h"
#include "varnlib/coding/card_encoder.h"
#include "varnlib/coding/card_format.h"
#include "varnlib/strip/dot_renderer.h"
#include "varnlib/strip/strip_image.h"

namespace varn {
namespace {

using kelvane_test::Grey;
using kelvane_test::ScanSettings;
using kelvane_test::SimulateScan;

std::vector<uint8_t> RawStrip(uint32_t seed, bool isLong) {
  const std::vector<uint8_t> card =
      examples::MakeSyntheticCard(seed, isLong ? kLongCardLength : kShortCardLength);
  std::vector<uint8_t> raw(isLong ? 2912 : 1872, 0);
  EXPECT_EQ(EncodeCardBinary(card.data(), raw.data(), static_cast<int>(card.size())), 0);
  // The spare bytes after the last codeword print too: give them something to read.
  for (size_t i = raw.size() - 40; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7);
  return raw;
}

struct PlacedStrip {
  std::vector<uint8_t> raw;
  int x, y;  // top-left corner on the page, page pixels
  bool turned;
};

// A page at 300 x scale DPI, white with the strips drawn as the print job draws them.
Grey Page(int width, int height, int scale, const std::vector<PlacedStrip>& strips) {
  Grey page{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 255)};
  auto image = std::make_unique<StripImage>();
  InitStripImage(*image);
  for (const PlacedStrip& s : strips) {
    const bool isLong = s.raw.size() == 2912;
    image->blockCount = static_cast<int8_t>(isLong ? 28 : 18);
    image->rowBytes = static_cast<int8_t>(isLong ? 124 : 80);
    image->scale = scale;
    std::memcpy(image->rawArea, s.raw.data(), s.raw.size());
    RenderStrip(*image);
    const int w = StripDotWidth(image->blockCount) * scale, h = 44 * scale;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The matrix after the renderer's turn is the image as printed upright.
        const bool dot = DotCell(*image, x, y) != 0;
        const int px = s.turned ? w - 1 - x : x, py = s.turned ? h - 1 - y : y;
        if (dot) page.at(s.x + px, s.y + py) = 0;
      }
    }
  }
  return page;
}

std::vector<ScannedStrip> Scan(const Grey& g) {
  return ScanStrips({g.pixels.data(), g.width, g.height, g.width});
}

// The codewords exactly as printed; of the spare bytes after them, which no parity covers,
// every one read wrong is among those reported doubtful.
void ExpectStrip(const ScannedStrip& s, const std::vector<uint8_t>& raw, bool turned) {
  ASSERT_EQ(s.failure, ScanFailure::None) << "failed at codeword " << s.failedCodeword;
  ASSERT_EQ(s.rawLength, static_cast<int>(raw.size()));
  EXPECT_EQ(s.grid.turned, turned);
  const CodewordLayout& form = raw.size() == 2912 ? kLongLayout : kShortLayout;
  EXPECT_EQ(std::memcmp(s.raw, raw.data(), form.streamEnd), 0);
  int tailWrong = 0;
  for (int i = form.streamEnd; i < form.stripLength; ++i) tailWrong += s.raw[i] != raw[i];
  EXPECT_LE(tailWrong, s.doubtfulSpareBytes);
}

TEST(ScanStrips, PageFilesAtEveryPrintScale) {
  const auto longRaw = RawStrip(11, true);
  const auto shortRaw = RawStrip(12, false);
  for (int scale : {1, 2, 4}) {
    SCOPED_TRACE(::testing::Message() << "scale " << scale);
    const int m = 20 * scale;
    const Grey page = Page(1100 * scale, 200 * scale, scale,
                           {{longRaw, m, m, false}, {shortRaw, m, m + 110 * scale, true}});
    const auto strips = Scan(page);
    ASSERT_EQ(strips.size(), 2u);
    ExpectStrip(strips[0], longRaw, false);
    ExpectStrip(strips[1], shortRaw, true);
    EXPECT_NEAR(strips[0].grid.dotPitch, scale, 0.02 * scale);
    EXPECT_EQ(strips[0].weakestMargin, 8);
  }
}

TEST(ScanStrips, BlankAndUniformImagesHoldNoStrip) {
  for (int level : {0, 128, 255}) {
    Grey g{600, 400, std::vector<uint8_t>(600 * 400, static_cast<uint8_t>(level))};
    EXPECT_TRUE(Scan(g).empty());
  }
  ScanSettings noisy;
  noisy.printDpi = noisy.scanDpi = 300;
  noisy.width = 2;
  noisy.height = 1;
  noisy.noise = 20;
  EXPECT_TRUE(
      Scan(SimulateScan(Grey{600, 300, std::vector<uint8_t>(600 * 300, 255)}, noisy)).empty());
}

struct ScanCase {
  const char* name;
  int scale;  // print scale: 1, 2, 4 for 300, 600, 1200 DPI
  int scanDpi;
  double degrees, blur, inkSpreadUm, noise;
};

class ScannedPage : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScannedPage, ReadsEveryStripBack) {
  const ScanCase& c = GetParam();
  const auto longRaw = RawStrip(21, true);
  const auto shortRaw = RawStrip(22, false);
  const int s = c.scale;
  // Print fills a sheet from the top: the blank paper below tells an upside-down sheet.
  const Grey page = Page(1100 * s, 400 * s, s,
                         {{longRaw, 30 * s, 30 * s, false}, {shortRaw, 30 * s, 120 * s, true}});
  ScanSettings settings;
  settings.printDpi = 300 * s;
  settings.scanDpi = c.scanDpi;
  settings.width = 1100.0 / 300;
  settings.height = 400.0 / 300;
  settings.degrees = c.degrees;
  settings.blur = c.blur;
  settings.inkSpreadUm = c.inkSpreadUm;
  settings.noise = c.noise;
  settings.seed = 7;
  const auto strips = Scan(SimulateScan(page, settings));
  ASSERT_EQ(strips.size(), 2u);
  const bool sheetTurned = c.degrees > 90;
  // Page order follows the sheet, however it lies on the glass.
  ExpectStrip(strips[0], longRaw, sheetTurned);
  ExpectStrip(strips[1], shortRaw, !sheetTurned);
}

INSTANTIATE_TEST_SUITE_P(
    Scans, ScannedPage,
    ::testing::Values(ScanCase{"print600_scan600_skew", 2, 600, 1.5, 0.6, 5, 6},
                      ScanCase{"print600_scan1200_skew", 2, 1200, -2, 1.0, 5, 8},
                      ScanCase{"print300_scan600", 1, 600, 1.2, 0.5, 5, 4},
                      ScanCase{"print1200_scan600", 4, 600, -1, 0.5, 0, 5},
                      ScanCase{"upside_down", 2, 600, 181, 0.6, 5, 5}),
    [](const ::testing::TestParamInfo<ScanCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace varn
