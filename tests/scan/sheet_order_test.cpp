// Strips numbered in print order however the sheet lay on the glass: page images printed as the
// print job lays cards out, turned by whole quarter turns (and one simulated, skewed scan),
// with each of the ways of telling which way up the sheet lies left to stand alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/printed_sheet.h"
#include "tests/support/scan_simulator.h"
#include "varnlib/coding/card_format.h"
#include "varnlib/scan/strip_scanner.h"

namespace varn {
namespace {

using kelvane_test::Grey;
using kelvane_test::PrintSheet;
using kelvane_test::SheetArea;
using kelvane_test::SheetStrip;

// The image turned anticlockwise, as it shows, by whole quarter turns: the sheet's top edge
// to the left for one.
Grey Turn(const Grey& in, int quarterTurns) {
  Grey out = in;
  for (int t = 0; t < quarterTurns; ++t) {
    Grey next{out.height, out.width, std::vector<uint8_t>(out.pixels.size())};
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) next.at(y, out.width - 1 - x) = out.at(x, y);
    out = std::move(next);
  }
  return out;
}

// Strips on the sheet in print order: which strip is which is told by its bytes.
std::vector<SheetStrip> Strips(int count, bool mixed) {
  std::vector<SheetStrip> strips;
  for (int s = 0; s < count; ++s) {
    const bool isLong = !mixed || (s % 3) != 1;
    strips.push_back({s, kelvane_test::SyntheticRawStrip(static_cast<uint32_t>(100 + s), isLong)});
  }
  return strips;
}

void ExpectPrintOrder(const std::vector<ScannedStrip>& found, const std::vector<SheetStrip>& sheet,
                      int quarterTurns) {
  ASSERT_EQ(found.size(), sheet.size());
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "strip " << i + 1);
    const ScannedStrip& s = found[i];
    ASSERT_EQ(s.failure, ScanFailure::None);
    ASSERT_EQ(s.rawLength, static_cast<int>(sheet[i].raw.size()));
    const CodewordLayout& form =
        s.rawLength == kLongLayout.stripLength ? kLongLayout : kShortLayout;
    EXPECT_EQ(std::memcmp(s.raw, sheet[i].raw.data(), form.streamEnd), 0);
    EXPECT_EQ(s.cardBottom, sheet[i].number % 2 == 1);
    EXPECT_EQ(s.sheetQuarterTurns, quarterTurns);
  }
}

std::vector<ScannedStrip> Scan(const Grey& g) {
  return ScanStrips({g.pixels.data(), g.width, g.height, g.width});
}

struct OrderCase {
  const char* name;
  int count;       // strips printed, from the first
  bool mixed;      // long and short strips, not only long
  bool edgeLines;  // the card's edge lines printed (cropped away otherwise)
  double height;   // inches of the sheet in the image, from its top
};

void PrintTo(const OrderCase& c, std::ostream* out) {
  *out << c.name << ": " << c.count << (c.mixed ? " mixed" : " long") << " strips"
       << (c.edgeLines ? ", edge lines" : "") << ", " << c.height << " in of the sheet";
}

class SheetOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SheetOrder, StripsComeInPrintOrderWhicheverWayTheSheetLies) {
  const OrderCase& c = GetParam();
  const std::vector<SheetStrip> sheet = Strips(c.count, c.mixed);
  const Grey page = PrintSheet(sheet, 300, {-0.2, -0.2, 8.4, c.height}, c.edgeLines);
  for (int turns = 0; turns < 4; ++turns) {
    SCOPED_TRACE(::testing::Message() << turns << " quarter turns");
    ExpectPrintOrder(Scan(Turn(page, turns)), sheet, turns);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, SheetOrder,
    ::testing::Values(
        // Every strip long, the sheet full to its foot: only the edge lines tell.
        OrderCase{"edge_lines", 12, false, true, 5.4},
        // No lines: a long and a short strip start together on the card's left edge.
        OrderCase{"left_edges", 12, true, false, 5.4},
        // Neither: cards fill a sheet from the top, and this one is half empty.
        OrderCase{"filled_from_the_top", 6, false, false, 11.2}),
    [](const ::testing::TestParamInfo<OrderCase>& c) { return std::string(c.param.name); });

// A bottom strip whose card has no top strip stands where that top strip would: a card printed
// with only its bottom strip comes first, before the card beside it; and a crop cutting
// between card rows gives the upper row's bottom strips before the lower row's top strips.
TEST(SheetOrder, LoneBottomStripsStandForTheirCards) {
  struct LoneCase {
    const char* name;
    std::vector<int> numbers;  // places on the sheet, in print order
    SheetArea area;
  };
  const LoneCase cases[] = {
      {"card with only a bottom strip", {1, 2, 3}, {-0.2, -0.2, 8.4, 2.2}},
      {"crop between card rows", {1, 3, 4, 6}, {-0.2, 1.2, 8.4, 1.1}},
  };
  for (const LoneCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SheetStrip> sheet;
    for (int n : c.numbers)
      sheet.push_back({n, kelvane_test::SyntheticRawStrip(static_cast<uint32_t>(200 + n), true)});
    const Grey page = PrintSheet(sheet, 300, c.area);
    for (int turns = 0; turns < 4; ++turns) {
      SCOPED_TRACE(::testing::Message() << turns << " quarter turns");
      ExpectPrintOrder(Scan(Turn(page, turns)), sheet, turns);
    }
  }
}

// Two rows of a sheet on the glass, a quarter turn and a few degrees askew.
TEST(SheetOrderScan, SkewedQuarterTurnedScanComesInPrintOrder) {
  const std::vector<SheetStrip> sheet = Strips(6, false);
  const SheetArea area{-0.3, -0.2, 4.2, 3.9};
  const Grey page = PrintSheet(sheet, 600, area);
  kelvane_test::ScanSettings o;
  o.printDpi = 600;
  o.scanDpi = 600;
  o.left = 0.05;
  o.top = 0.05;
  o.width = 4.1;
  o.height = 3.8;
  o.quarterTurns = 3;
  o.degrees = 4;
  o.blurUm = 20;
  o.noise = 3;
  std::vector<SheetStrip> onGlass;
  for (const SheetStrip& s : sheet)
    if (s.number != 2 && s.number != 3) onGlass.push_back(s);  // the right column is cut off
  ExpectPrintOrder(Scan(kelvane_test::SimulateScan(page, o)), onGlass, 3);
}

}  // namespace
}  // namespace varn
