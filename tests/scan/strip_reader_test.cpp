// Reading strips from simulated flatbed scans (seeded): nothing wrong is ever called read, the
// harsh scans the reader must still read, what it measures of the print, and what it says when
// a scan is too coarse to read.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "examples/generator/synthetic_card.h"
#include "tests/support/printed_sheet.h"
#include "tests/support/scan_simulator.h"
#include "tests/support/spoiled_strip.h"
#include "varnlib/coding/card_format.h"
#include "varnlib/coding/rs_block_codec.h"
#include "varnlib/scan/strip_scanner.h"

namespace varn {
namespace {

using kelvane_test::Grey;
using kelvane_test::ScanSettings;
using Bytes = std::vector<uint8_t>;

constexpr double kMicronsPerDot = 25400.0 / 300;

// Two cards' strips as they meet on a sheet: the first card's bottom strip (turned) above the
// next row's top strip, with the edge line between; scanned gently unless a case says more.
struct Crop {
  Bytes strips[2];
  Grey page;
};

Crop PrintCrop(const Bytes& bottom, const Bytes& top, int printDpi) {
  Crop c{{bottom, top}, {}};
  c.page = kelvane_test::PrintTwoCardCrop(bottom, top, printDpi);
  return c;
}

ScanSettings Gentle(int printDpi, int scanDpi) {
  return kelvane_test::GentleTwoCardScan(printDpi, scanDpi);
}

std::vector<ScannedStrip> Scan(const Grey& g) {
  return ScanStrips({g.pixels.data(), g.width, g.height, g.width});
}

const CodewordLayout& FormOf(const Bytes& raw) {
  return raw.size() == 2912 ? kLongLayout : kShortLayout;
}

// Read, with the codewords as printed; of the spare bytes after them, no parity covers, every
// one read wrong is among those reported doubtful.
void ExpectRead(const ScannedStrip& s, const Bytes& raw) {
  ASSERT_EQ(s.failure, ScanFailure::None) << "failed at codeword " << s.failedCodeword;
  ASSERT_EQ(s.rawLength, static_cast<int>(raw.size()));
  const CodewordLayout& form = FormOf(raw);
  EXPECT_EQ(std::memcmp(s.raw, raw.data(), form.streamEnd), 0);
  int tailWrong = 0;
  for (int i = form.streamEnd; i < form.stripLength; ++i) tailWrong += s.raw[i] != raw[i];
  EXPECT_LE(tailWrong, s.doubtfulSpareBytes);
  EXPECT_TRUE(s.cardCheck.passed());
}

// The strip offsets of codeword c's bytes, in codeword order.
std::vector<int> CodewordOffsets(const CodewordLayout& form, int c) {
  std::vector<int> offsets(kCodewordLength);
  ForEachStreamByte(form, [&](int offset, int position) {
    if (position % form.columns == c) offsets[position / form.columns] = offset;
  });
  return offsets;
}

// A codeword beyond repair that a decoder spending every parity byte would take for another:
// nine bytes changed towards the codeword that differs from it in the generator's seventeen
// places (g(x) itself is a codeword of weight 17, the code's distance), so the word lies nine
// bytes from what was printed and eight from that other codeword.
TEST(StripReader, AWordOneByteFromAWrongCodewordIsRefusedNotRead) {
  constexpr std::array<uint8_t, 17> kGenerator = {0x01, 0xF1, 0x9F, 0x2A, 0xDA, 0x65,
                                                  0x8E, 0x01, 0x3E, 0x01, 0x8E, 0x65,
                                                  0xDA, 0x2A, 0x9F, 0xF1, 0x01};
  // The generator as a stored codeword is valid (parity bytes are stored complemented, and
  // complements cancel in a sum of codewords, so it is added byte for byte).
  std::array<uint8_t, kCodewordLength> g{};
  for (int i = 0; i < 17; ++i) g[47 + i] = kGenerator[i] ^ (47 + i >= kMessageLength ? 0xFF : 0);
  std::array<uint8_t, kCodewordLength> erase{};
  ASSERT_EQ(RsBlockCodec(g.data(), erase.data(), kCodewordLength, kParityLength, 0), 0);

  const Bytes printed = kelvane_test::SyntheticRawStrip(41, true);
  Bytes spoiled = printed, wrong = printed;
  const std::vector<int> at = CodewordOffsets(kLongLayout, 5);
  for (int i = 0; i < 17; ++i) {
    wrong[at[47 + i]] ^= kGenerator[i];
    if (i < 9) spoiled[at[47 + i]] ^= kGenerator[i];
  }
  const Crop c = PrintCrop(spoiled, kelvane_test::SyntheticRawStrip(42, false), 600);
  const std::vector<ScannedStrip> strips = Scan(SimulateScan(c.page, Gentle(600, 600)));
  ASSERT_EQ(strips.size(), 2u);
  const ScannedStrip& s = strips[0];
  ASSERT_EQ(s.rawLength, kLongLayout.stripLength);
  EXPECT_EQ(s.failure, ScanFailure::Uncorrectable);
  EXPECT_EQ(s.failedCodeword, 5);
  EXPECT_NE(std::memcmp(s.raw, wrong.data(), kLongLayout.streamEnd), 0);
  ExpectRead(strips[1], c.strips[1]);
}

// Every codeword valid, the header chunk's data checksum not the card data's: the card's own
// check refuses it, and says which.
TEST(StripReader, AStripTheCardsChecksDenyIsRefused) {
  const Bytes card = examples::MakeSyntheticCard(43, kShortCardLength);
  const Bytes spoiled = kelvane_test::StripWithChangedHeaderChunk(card, kDataChecksumByte, 0x10);
  ASSERT_FALSE(spoiled.empty());
  const Crop c = PrintCrop(kelvane_test::SyntheticRawStrip(44, true), spoiled, 600);
  const std::vector<ScannedStrip> strips = Scan(SimulateScan(c.page, Gentle(600, 600)));
  ASSERT_EQ(strips.size(), 2u);
  ExpectRead(strips[0], c.strips[0]);
  EXPECT_EQ(strips[1].failure, ScanFailure::CardCheck);
  EXPECT_EQ(strips[1].cardCheck.failed, CardCheck::DataChecksum);
}

struct HarshCase {
  const char* name;
  int printDpi, scanDpi;
  double blurUm, spreadUm, degrees, scale, lamp, noise;
  int jpeg, quarterTurns;
};

void PrintTo(const HarshCase& c, std::ostream* out) {
  *out << c.name << ": print " << c.printDpi << " dpi, scan " << c.scanDpi << " dpi, blur "
       << c.blurUm << " um, spread " << c.spreadUm << " um, " << c.degrees << " deg, scale "
       << c.scale << ", lamp " << c.lamp << ", noise " << c.noise << ", jpeg " << c.jpeg << ", "
       << c.quarterTurns << " quarter turns";
}

class HarshScan : public ::testing::TestWithParam<HarshCase> {};

TEST_P(HarshScan, ReadsBothStripsAndMeasuresThePrint) {
  const HarshCase& h = GetParam();
  const Crop c = PrintCrop(kelvane_test::SyntheticRawStrip(51, true),
                           kelvane_test::SyntheticRawStrip(52, false), h.printDpi);
  ScanSettings o = Gentle(h.printDpi, h.scanDpi);
  o.blurUm = h.blurUm;
  o.inkSpreadUm = h.spreadUm;
  o.degrees = h.degrees;
  o.printScale = h.scale;
  o.lampFalloff = h.lamp;
  o.noise = h.noise;
  o.jpegQuality = h.jpeg;
  o.quarterTurns = h.quarterTurns;
  const std::vector<ScannedStrip> strips = Scan(SimulateScan(c.page, o));
  ASSERT_EQ(strips.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "bottom strip of the first card" : "top strip of the next");
    const ScannedStrip& s = strips[i];
    ExpectRead(s, c.strips[i]);
    // The pitch against 1/300 inch is the print's scale.
    EXPECT_NEAR(s.grid.dotPitch * 300 / h.scanDpi, h.scale, 0.004);
    EXPECT_NEAR(std::fabs(s.grid.angleDegrees), std::fabs(h.degrees), 0.1);
    EXPECT_EQ(s.sheetQuarterTurns, h.quarterTurns);
    // Toner spread from the marks, within a few micrometres; the data dots' size near what
    // the printer drew (a whole cell at 300 DPI, half its side above) grown by the spread.
    const double dot = kMicronsPerDot * h.scale;
    ASSERT_TRUE(s.print.marks && s.print.dots);
    EXPECT_NEAR(s.print.spread * dot, h.spreadUm, 4);
    EXPECT_EQ(s.print.drawnSide, h.printDpi == 300 ? 1 : 0.5);
    const double drawn = (h.printDpi == 300 ? 1 : 0.5) * dot + 2 * h.spreadUm;
    EXPECT_NEAR(s.print.dotSide * dot, drawn, 0.2 * drawn);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scans, HarshScan,
    ::testing::Values(
        // A flatbed's optics blurring a 600-DPI scan by a whole pixel (42 um).
        HarshCase{"print300_blur_one_pixel", 300, 600, 42, 0, 0.3, 1, 0, 3, 0, 0},
        HarshCase{"print600_blur_40um", 600, 600, 40, 0, 0.3, 1, 0, 3, 0, 0},
        // 0.6 dot of blur at 1200 DPI.
        HarshCase{"print300_scan1200_blur_0_6_dot", 300, 1200, 51, 0, -0.5, 1, 0, 3, 0, 0},
        // Toner thinned by a worn cartridge, and spread by a heavy one.
        HarshCase{"print300_thin_toner", 300, 600, 15, -15, 0.3, 1, 0, 3, 0, 0},
        HarshCase{"print300_heavy_toner", 300, 600, 15, 25, 0.3, 1, 0, 3, 0, 0},
        HarshCase{"print600_heavy_toner", 600, 600, 15, 25, 0.3, 1, 0, 3, 0, 0},
        // "Fit to page": 97% of the size.
        HarshCase{"print600_at_97_percent", 600, 600, 20, 0, 0.3, 0.97, 0, 3, 0, 0},
        // The card reader maker's pitch, 1/342 inch, scanned at 600 DPI: 1.75 pixels a dot.
        HarshCase{"factory_pitch", 600, 600, 15, 0, 0.3, 300.0 / 342, 0, 3, 0, 0},
        // 500 DPI: 1.67 pixels a dot.
        HarshCase{"print600_scan500", 600, 500, 15, 0, 0.3, 1, 0, 3, 0, 0},
        // Uneven lamp, sensor noise and JPEG at once.
        HarshCase{"lamp_noise_jpeg", 300, 600, 20, 0, 0.3, 1, 0.3, 8, 70, 0},
        // Five degrees off a quarter turn.
        HarshCase{"quarter_turn_skew_5", 600, 600, 20, 0, 5, 1, 0, 3, 0, 1}),
    [](const ::testing::TestParamInfo<HarshCase>& c) { return std::string(c.param.name); });

// At one pixel a dot a blurred scan cannot be read, and the reader says it is the scan's
// resolution (a 300-DPI scan), not the print.
TEST(StripReader, TooFewPixelsPerDotIsSaidSo) {
  const Crop c = PrintCrop(kelvane_test::SyntheticRawStrip(61, true),
                           kelvane_test::SyntheticRawStrip(62, false), 300);
  ScanSettings o = Gentle(300, 300);
  o.blurUm = 60;
  const std::vector<ScannedStrip> strips = Scan(SimulateScan(c.page, o));
  ASSERT_FALSE(strips.empty());
  for (const ScannedStrip& s : strips) {
    EXPECT_LT(s.grid.dotPitch, kFewestPixelsPerDot);
    EXPECT_EQ(s.failure, ScanFailure::TooCoarse);
  }
}

}  // namespace
}  // namespace varn
