// The strip finder and reader on grey images made here: strips rendered at each print scale,
// placed upright and turned, read directly and through simulated scans.
#include "varnlib/scan/strip_scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "examples/generator/synthetic_card.h"
#include "tests/support/memory_limit.h"
#include "tests/support/printed_sheet.h"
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

void PrintTo(const ScanCase& c, std::ostream* out) {
  *out << c.name << ": print scale " << c.scale << ", scan " << c.scanDpi << " dpi, " << c.degrees
       << " deg, blur " << c.blur << ", spread " << c.inkSpreadUm << " um, noise " << c.noise;
}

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

// A 5 x 5-pixel octagon with its centre at (cx, cy): the smallest blob shaped like a sync mark.
void DrawSmallMark(Grey& g, int cx, int cy) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      if (std::abs(dx) + std::abs(dy) < 4) g.at(cx + dx, cy + dy) = 0;
}

// Hostile pages: what the finder holds stays bounded by a row of the image, and a page with
// more blobs shaped like sync marks than a page of strips could hold is refused, not searched.
TEST(ScanStrips, PageOfLoneDarkPixelsHoldsNoStrip) {
  // Every other pixel of every other row: a blob per four pixels, 8.4 million of them.
  Grey g{5100, 6600, std::vector<uint8_t>(5100u * 6600u, 255)};
  for (int y = 0; y < g.height; y += 2)
    for (int x = 0; x < g.width; x += 2) g.at(x, y) = 0;
  std::string refusal;
  EXPECT_TRUE(ScanStrips({g.pixels.data(), g.width, g.height, g.width}, &refusal).empty());
  EXPECT_EQ(refusal, "");
  if (!kelvane_test::kMemoryLimitsApply) GTEST_SKIP() << "no memory budget under the sanitizer";
  // Within 64 MB beside the page (a blob held for each would take over 400 MB).
  EXPECT_EXIT(
      {
        kelvane_test::LimitAddressSpaceGrowth(64u << 20);
        std::_Exit(ScanStrips({g.pixels.data(), g.width, g.height, g.width}).empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ScanStrips, PagesOfMarkLikeBlobsPastTheBoundsAreRefused) {
  struct Case {
    int side, spacing;
    const char* reason;
  };
  // 9 pixels apart every blob has dozens of others a mark spacing away; 250,000 of them are
  // more than any page of strips holds.
  for (const Case& c : {Case{3600, 9, "neighbours per blob"}, Case{4500, 9, "blobs shaped like"}}) {
    Grey g{c.side, c.side, std::vector<uint8_t>(static_cast<size_t>(c.side) * c.side, 255)};
    for (int y = 8; y < c.side - 8; y += c.spacing)
      for (int x = 8; x < c.side - 8; x += c.spacing) DrawSmallMark(g, x, y);
    std::string refusal;
    EXPECT_TRUE(ScanStrips({g.pixels.data(), g.width, g.height, g.width}, &refusal).empty());
    EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
  }
}

// Strips at three print scales on one page, beside a large textured mark and a field of small
// mark-like blobs: every strip is found among candidates of every size.
TEST(ScanStrips, StripsOfEveryScaleReadBesideALargeMarkAndManySmallBlobs) {
  const auto longRaw = RawStrip(31, true);
  Grey page = Page(4600, 2200, 1, {});
  for (int scale : {1, 2, 4}) {
    const Grey strips = Page(1100 * scale, 100 * scale, scale, {{longRaw, 20, 20, false}});
    const int top = scale == 1 ? 40 : scale == 2 ? 300 : 700;
    for (int y = 0; y < strips.height; ++y)
      for (int x = 0; x < strips.width; ++x) page.at(x + 20, y + top) = strips.at(x, y);
  }
  // A mark 300 pixels across, its inside a fine checker, far larger than any strip's.
  for (int y = 1300; y < 1600; ++y)
    for (int x = 100; x < 400; ++x)
      page.at(x, y) = (x + y) % 4 == 0 && y > 1310 && y < 1590 && x > 110 && x < 390 ? 255 : 0;
  // Small blobs in clusters of nine, too close to one another to be a mark spacing apart.
  for (int cy = 1300; cy + 30 < page.height; cy += 80)
    for (int cx = 600; cx + 30 < page.width; cx += 80)
      for (int k = 0; k < 9; ++k) DrawSmallMark(page, cx + 9 * (k % 3), cy + 9 * (k / 3));
  std::string refusal;
  const auto read = ScanStrips({page.pixels.data(), page.width, page.height, page.width}, &refusal);
  EXPECT_EQ(refusal, "");
  ASSERT_EQ(read.size(), 3u);
  for (const ScannedStrip& s : read) ExpectStrip(s, longRaw, false);
}

// A page printed "fit to page" onto a printer grid finer than its own: one dot column and row
// in about 33 comes out narrower, and the dots after it lie off an even spacing.
TEST(ScanStrips, PagePrintedFitToPageReads) {
  const auto bottom = kelvane_test::SyntheticRawStrip(51, true);
  const auto top = kelvane_test::SyntheticRawStrip(52, false);
  const Grey page = kelvane_test::PrintTwoCardCrop(bottom, top, 300);
  for (const double scale : {0.97, 0.94}) {
    SCOPED_TRACE(::testing::Message() << "printed at " << scale);
    ScanSettings o = kelvane_test::GentleTwoCardScan(300, 600);
    o.printerDpi = 600;
    o.printScale = scale;
    o.blurUm = 20;
    const auto strips = Scan(SimulateScan(page, o));
    ASSERT_EQ(strips.size(), 2u);
    ExpectStrip(strips[0], bottom, true);
    ExpectStrip(strips[1], top, false);
  }
}

}  // namespace
}  // namespace varn
