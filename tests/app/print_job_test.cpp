#include "app/print_job.h"

#include "app/layout_file.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "platform/print/device_context.h"
#include "tests/app/strip_fixtures.h"
#include "tests/support/page_capture.h"
#include "tests/support/temp_dir.h"
#include "varnlib/strip/strip_loader.h"

using namespace kelvane;
using kelvane_test::CapturedPage;
using kelvane_test::CaptureLog;
using kelvane_test::RenderedStrip;
using kelvane_test::StripFiles;
using kelvane_test::StripPixels;
using kelvane_test::TempDir;

namespace {

// Places on the page as the print layout defines them, per resolution (row 0, left column).
struct Places {
  int dpi;
  int rowPitch;
  int rightX;
  int topStripY;
  int bottomStripY;
  int textTop, textBottom, textWidth;
  int lineLength;
  int stripHeight;
};
const Places kPlaces[] = {
    {300, 525, 1350, 30, 451, 80, 417, 975, 900, 44},
    {600, 1050, 2700, 60, 902, 160, 835, 1950, 1800, 88},
    {1200, 2100, 5400, 120, 1804, 320, 1670, 3900, 3600, 176},
};

struct Rect {
  int x0, y0, x1, y1;
  auto operator<=>(const Rect&) const = default;
};

// Checks a strip drawn on the page pixel for pixel; returns its box.
Rect ExpectStripAt(const CapturedPage& page, const StripPixels& strip, int x, int y, bool turned) {
  EXPECT_EQ(kelvane_test::StripDifference(page, strip, x, y, turned), "");
  return {x, y, x + strip.width, y + strip.height};
}

long TotalInk(const CapturedPage& page) {
  long n = 0;
  for (uint8_t b : page.bits) n += __builtin_popcount(b);
  return n;
}

// The first inked row of text laid out as a card's text is (the device font at dpi, centred
// and wrapped in a box width pixels wide), counted from the box's top, as the font's metrics
// put it: the first line's baseline less the height of its ink above the baseline, as a
// one-bit rasteriser draws the glyphs.
int FirstInkRowByFontMetrics(const char* text, int dpi, int width) {
  PangoFontMap* map = pango_cairo_font_map_new();
  PangoContext* context = pango_font_map_create_context(map);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context, dpi);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string(platform::kDeviceFont);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text, -1);
  pango_layout_set_width(layout, width * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  PangoRectangle ink;  // of the first line, from its baseline
  pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), &ink, nullptr);
  const double baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
  const double above = -static_cast<double>(ink.y) / PANGO_SCALE;
  g_object_unref(layout);
  g_object_unref(context);
  g_object_unref(map);
  // The glyphs stand on the baseline rounded to a whole row; a glyph inks the rows above it
  // whose centres lie below its top edge.
  return static_cast<int>(std::lround(baseline) - std::lround(std::floor(above + 0.5)));
}

// Text drawn on its own into a box of the given size at the top-left corner of a page.
CapturedPage TextAlone(const char* text, int dpi, int width, int height) {
  CaptureLog log;
  const auto device =
      platform::PrinterDevice::Create(platform::MakePageGeometry(platform::Paper::Letter, dpi),
                                      std::make_unique<kelvane_test::CapturingSink>(log));
  EXPECT_TRUE(device->StartDocument());
  EXPECT_TRUE(device->StartPage());
  // As the print job lays out a card's text: centred, wrapped at words, cut to the box.
  const platform::DeviceResult drawn =
      device->DrawText(text, {0, 0, width, height}, {platform::TextAlign::Centre, true, true});
  EXPECT_GT(drawn.Value(), 0) << drawn.Error();
  const CapturedPage page = kelvane_test::CapturePage(*device->CurrentPage());
  return page;
}

struct PrintRun {
  CaptureLog log;
  PrintReport report;
};

std::unique_ptr<PrintRun> Print(const PrintLayout& layout,
                                platform::Paper paper = platform::Paper::Letter,
                                bool failPages = false, PrintProgress* progress = nullptr) {
  auto run = std::make_unique<PrintRun>();
  PrinterContext printer;
  HoldPrinter(printer, platform::PrinterDevice::Create(
                           platform::MakePageGeometry(paper, layout.printDpi),
                           std::make_unique<kelvane_test::CapturingSink>(run->log, failPages)));
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  run->report = RunPrintJob(layout, printer, *image, progress);
  return run;
}

class PrintJobTest : public ::testing::Test {
 protected:
  TempDir dir_;
  StripFiles files_ = kelvane_test::MakeStripFiles(dir_.path().string());
};

}  // namespace

TEST(PageGeometryRulesTest, ConstantsAndStripPlacesPerResolution) {
  for (const Places& p : kPlaces) {
    SCOPED_TRACE(p.dpi);
    const PageConstants c = PageConstantsFor(p.dpi);
    EXPECT_EQ(c.rowPitch, p.rowPitch);
    EXPECT_EQ(c.stripMargin, p.dpi / 10);
    EXPECT_EQ(c.stripHeight, p.stripHeight);
    EXPECT_EQ(c.textHeight, p.textBottom - p.textTop);
    EXPECT_EQ(c.textWidth, p.textWidth);
    EXPECT_EQ(c.edgeLineLength, p.lineLength);
    // Strips 0..7: positions 0..3, two per row, top (even) and bottom (odd) strip.
    for (int s = 0; s < 8; ++s) {
      const int row = s / 4;
      const bool right = s % 4 >= 2;
      EXPECT_EQ(StripX(s, p.dpi), right ? p.rightX : 0) << s;
      EXPECT_EQ(StripY(s, p.dpi), (s % 2 ? p.bottomStripY : p.topStripY) + row * p.rowPitch) << s;
      EXPECT_EQ(EdgeLineY(s, p.dpi), (row + s % 2) * p.rowPitch) << s;
    }
    // The bottom strip ends a strip margin above the cell's bottom edge.
    EXPECT_EQ(StripY(1, p.dpi) + p.stripHeight + p.dpi / 10, p.rowPitch);
  }
}

TEST_F(PrintJobTest, ComposedPageAtEveryResolution) {
  const StripFiles& f = files_;
  PrintLayout layout;
  auto set = [&layout](int slot, const std::string& top, const std::string& bottom,
                       const std::string& text) {
    SetCardField(layout.cards[slot].topFile, top);
    SetCardField(layout.cards[slot].bottomFile, bottom);
    SetCardField(layout.cards[slot].cardText, text);
  };
  set(0, f.longCard, f.shortRaw, "Card one\r\nsecond line");
  set(1, f.longBitmap, f.longRaw, "A longer text that has to wrap onto a few lines in its box");
  set(2, f.longCard, f.longCard, "not flagged");
  layout.cards[2].printFlag = 0;
  set(3, f.shortBitmap, f.missing, "top only");
  set(4, "", f.shortCard, "bottom only");
  set(5, f.missing, f.wrongSize, "blank: neither file is a strip");
  set(6, f.uncorrectable, f.longCard, "top uncorrectable");
  // Slots 7..11 are flagged without files: blank cells, nothing reported.

  for (const Places& p : kPlaces) {
    SCOPED_TRACE(p.dpi);
    layout.printDpi = p.dpi;
    auto run = Print(layout);
    ASSERT_EQ(run->report.status, PrintReport::Status::Printed) << run->report.deviceError;
    ASSERT_EQ(run->log.pages.size(), 1u);
    const CapturedPage& page = run->log.pages[0];
    EXPECT_EQ(run->report.cardsPlaced, 11);
    EXPECT_EQ(run->report.stripsDrawn, 7);

    auto cellX = [&](int k) { return k % 2 ? p.rightX : 0; };
    auto rowY = [&](int k) { return (k / 2) * p.rowPitch; };
    std::set<Rect> regions;
    auto strip = [&](int k, const std::string& path, bool bottom) {
      const int y = rowY(k) + (bottom ? p.bottomStripY : p.topStripY);
      regions.insert(ExpectStripAt(page, RenderedStrip(path, p.dpi), cellX(k), y, bottom));
    };
    auto lines = [&](int k, bool bottomToo) {
      for (int edge = 0; edge < (bottomToo ? 2 : 1); ++edge) {
        const Rect line{cellX(k), rowY(k) + edge * p.rowPitch, cellX(k) + p.lineLength,
                        rowY(k) + edge * p.rowPitch + 1};
        EXPECT_EQ(page.InkIn(line.x0, line.y0, line.x1, line.y1), p.lineLength) << k;
        EXPECT_FALSE(page.Ink(line.x1, line.y0)) << "the line is 3 inches long";
        regions.insert(line);
      }
    };
    auto text = [&](int k) {
      const Rect box{cellX(k), rowY(k) + p.textTop, cellX(k) + p.textWidth, rowY(k) + p.textBottom};
      EXPECT_GT(page.InkIn(box.x0, box.y0, box.x1, box.y1), 0) << "text of position " << k;
      regions.insert(box);
    };
    strip(0, f.longCard, false), strip(0, f.shortRaw, true), text(0), lines(0, true);
    strip(1, f.longBitmap, false), strip(1, f.longRaw, true), text(1), lines(1, true);
    strip(2, f.shortBitmap, false), text(2), lines(2, true);  // slot 3
    strip(3, f.shortCard, true), text(3), lines(3, true);     // slot 4
    strip(5, f.longCard, true), text(5), lines(5, true);      // slot 6
    // Nothing else is inked: not the blank cells (positions 4 and 6..10), not the places of
    // the strips left off, not slot 2.
    long accounted = 0;
    for (const Rect& r : regions) accounted += page.InkIn(r.x0, r.y0, r.x1, r.y1);
    EXPECT_EQ(TotalInk(page), accounted);

    const auto& off = run->report.leftOff;
    ASSERT_EQ(off.size(), 4u);
    auto expectOff = [&](size_t i, int card, bool bottom, StripProblem problem) {
      EXPECT_EQ(off[i].card, card) << i;
      EXPECT_EQ(off[i].bottom, bottom) << i;
      EXPECT_EQ(off[i].problem, problem) << i << ": " << StripProblemText(off[i].problem);
    };
    expectOff(0, 4, true, StripProblem::FileMissing);
    expectOff(1, 6, false, StripProblem::FileMissing);
    expectOff(2, 6, true, StripProblem::WrongSize);
    expectOff(3, 7, false, StripProblem::Uncorrectable);
  }
}

// A card's text box lies one sixth of an inch below its top strip's top (which is a tenth of an
// inch below the cell's top edge), 3.25 inches wide and 1.125 inches high. On the composed
// page each card's text must be exactly the text drawn alone into a box of that size, moved to
// the box's place (so the box's left, top, width and height all show, the height where a long
// text is cut), and the first inked row between the strips must lie where the font's metrics
// put the first line's ink below the box's top.
TEST_F(PrintJobTest, CardTextLiesInItsBoxOneSixthInchBelowTheTopStrip) {
  struct Card {
    int slot;  // position too: every card is flagged
    const char* text;
  };
  const Card cards[] = {
      {0, "HELLO CARD\r\nsecond line"},
      {1,
       "HIGH: words that wrap at the edge of the box, then more lines than it holds, so that "
       "its bottom cuts them\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12"},
      {3, "HH"},
  };
  PrintLayout layout;
  for (const Card& c : cards) {
    SetCardField(layout.cards[c.slot].topFile, files_.shortRaw);
    SetCardField(layout.cards[c.slot].bottomFile, files_.shortCard);
    ASSERT_TRUE(SetCardField(layout.cards[c.slot].cardText, c.text));
  }
  for (const Places& p : kPlaces) {
    SCOPED_TRACE(::testing::Message() << p.dpi << " DPI");
    // The box in inches: its top 0.1 + 1/6 inch below the cell's top edge.
    ASSERT_EQ(p.textTop, p.dpi / 10 + p.dpi / 6);
    const int width = p.textWidth, height = p.textBottom - p.textTop;
    ASSERT_EQ(width, p.dpi * 13 / 4);
    ASSERT_EQ(height, p.dpi * 9 / 8);
    layout.printDpi = p.dpi;
    auto run = Print(layout);
    ASSERT_EQ(run->report.status, PrintReport::Status::Printed) << run->report.deviceError;
    const CapturedPage& page = run->log.pages[0];
    for (const Card& c : cards) {
      SCOPED_TRACE(::testing::Message() << "card " << c.slot + 1);
      const int left = c.slot % 2 ? p.rightX : 0;
      const int cellTop = c.slot / 2 * p.rowPitch;
      const int top = cellTop + p.textTop;
      const CapturedPage alone = TextAlone(c.text, p.dpi, width, height);
      if (c.slot == 1) {  // runs on to the box's bottom row, where the box cuts it
        EXPECT_GT(alone.InkIn(0, height - p.dpi / 20, width, height), 0);
      }
      long differing = 0;
      int firstX = -1, firstY = -1;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (page.Ink(left + x, top + y) != alone.Ink(x, y) && differing++ == 0)
            firstX = x, firstY = y;
      EXPECT_EQ(differing, 0) << "the text box at (" << left << ", " << top
                              << ") differs from the text drawn alone, first at (x " << firstX
                              << ", y " << firstY << ") in the box";
      // Nothing but the text lies between the strips, so its first row is the first inked one.
      int firstInk = -1;
      for (int y = cellTop + p.topStripY + p.stripHeight;
           y < cellTop + p.bottomStripY && firstInk < 0; ++y)
        if (page.InkIn(left, y, left + width, y + 1) > 0) firstInk = y;
      EXPECT_EQ(firstInk, top + FirstInkRowByFontMetrics(c.text, p.dpi, width));
    }
  }
}

// Files that pass the size check and then change before their load fail at the load, each
// strip with the reason its own load found: a later load does not overwrite an earlier one's.
TEST_F(PrintJobTest, StripsThatFailTheirLoadsKeepTheirOwnReasons) {
  namespace fs = std::filesystem;
  const std::string deleted = dir_.File("deleted.raw"), grown = dir_.File("grown.raw"),
                    fifo = dir_.File("fifo.raw"), damaged = dir_.File("damaged.raw");
  fs::copy_file(files_.longRaw, deleted);
  fs::copy_file(files_.shortRaw, grown);
  fs::copy_file(files_.longRaw, fifo);
  fs::copy_file(files_.longRaw, damaged);
  // Each file is changed just before its own load, after the card's size check passed.
  struct Changer : PrintProgress {
    std::vector<std::function<void()>> changes;
    void StripStarted(int, bool, int done, int) override {
      if (static_cast<size_t>(done) < changes.size() && changes[done]) changes[done]();
    }
  } changer;
  const std::string noise = files_.uncorrectable;
  changer.changes = {
      [&] { fs::remove(deleted); },
      [&] { fs::resize_file(grown, 1873); },
      [&] {
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      },
      [&] { fs::copy_file(noise, damaged, fs::copy_options::overwrite_existing); },
  };
  PrintLayout layout;
  for (CardSlot& card : layout.cards) card.printFlag = 0;
  auto set = [&layout](int slot, const std::string& top, const std::string& bottom) {
    SetCardField(layout.cards[slot].topFile, top);
    SetCardField(layout.cards[slot].bottomFile, bottom);
    layout.cards[slot].printFlag = 1;
  };
  set(0, deleted, grown);
  set(1, fifo, damaged);
  set(2, files_.longCard, files_.shortBitmap);
  auto run = Print(layout, platform::Paper::Letter, false, &changer);
  ASSERT_EQ(run->report.status, PrintReport::Status::Printed) << run->report.deviceError;
  EXPECT_EQ(run->report.stripsDrawn, 2);
  const std::vector<std::tuple<int, bool, std::string, StripProblem>> expected = {
      {1, false, deleted, StripProblem::FileMissing},
      {1, true, grown, StripProblem::WrongSize},
      {2, false, fifo, StripProblem::Unreadable},
      {2, true, damaged, StripProblem::Uncorrectable},
  };
  std::vector<std::tuple<int, bool, std::string, StripProblem>> got;
  for (const LeftOffStrip& s : run->report.leftOff)
    got.emplace_back(s.card, s.bottom, s.path, s.problem);
  EXPECT_EQ(got, expected);
}

TEST_F(PrintJobTest, TestModePrintsOnlyTheFirstTwoTopStripsAndTheirLines) {
  PrintLayout layout;
  for (CardSlot& card : layout.cards) {
    SetCardField(card.topFile, files_.shortCard);
    SetCardField(card.bottomFile, files_.longCard);
    SetCardField(card.cardText, "text");
  }
  // Cards 1 and 2 unflagged: cards 3 and 4 take positions 0 and 1.
  layout.cards[0].printFlag = layout.cards[1].printFlag = 0;
  SetCardField(layout.cards[2].topFile, files_.longRaw);
  layout.testMode = true;
  for (int dpi : {300, 1200}) {
    SCOPED_TRACE(dpi);
    layout.printDpi = dpi;
    const Places& p = dpi == 300 ? kPlaces[0] : kPlaces[2];
    auto run = Print(layout);
    ASSERT_EQ(run->report.status, PrintReport::Status::Printed);
    const CapturedPage& page = run->log.pages[0];
    long expected = 2 * p.lineLength;
    ExpectStripAt(page, RenderedStrip(files_.longRaw, dpi), 0, p.topStripY, false);
    ExpectStripAt(page, RenderedStrip(files_.shortCard, dpi), p.rightX, p.topStripY, false);
    for (const auto& [path, x] : {std::pair{files_.longRaw, 0}, {files_.shortCard, p.rightX}}) {
      const StripPixels s = RenderedStrip(path, dpi);
      expected += page.InkIn(x, p.topStripY, x + s.width, p.topStripY + s.height);
    }
    EXPECT_EQ(page.InkIn(0, 0, p.lineLength, 1), p.lineLength);
    EXPECT_EQ(page.InkIn(p.rightX, 0, p.rightX + p.lineLength, 1), p.lineLength);
    EXPECT_EQ(TotalInk(page), expected);
    EXPECT_EQ(run->report.stripsDrawn, 2);
    EXPECT_TRUE(run->report.leftOff.empty());
  }
}

TEST_F(PrintJobTest, FlaggedCardsTakePositionsInSlotOrder) {
  PrintLayout layout;
  for (CardSlot& card : layout.cards) card.printFlag = 0;
  for (int slot : {0, 3, 4}) {
    SetCardField(layout.cards[slot].topFile, files_.shortRaw);
    layout.cards[slot].printFlag = 1;
  }
  layout.printDpi = 600;
  const Places& p = kPlaces[1];
  auto run = Print(layout);
  const CapturedPage& page = run->log.pages[0];
  const StripPixels s = RenderedStrip(files_.shortRaw, 600);
  ExpectStripAt(page, s, 0, p.topStripY, false);               // slot 0
  ExpectStripAt(page, s, p.rightX, p.topStripY, false);        // slot 3
  ExpectStripAt(page, s, 0, p.rowPitch + p.topStripY, false);  // slot 4
  EXPECT_EQ(page.InkIn(p.rightX, p.rowPitch + 1, page.width, page.height), 0);
  EXPECT_EQ(run->report.stripsDrawn, 3);
}

TEST_F(PrintJobTest, TwelveCardsFillSixRowsAndRelativeNamesUseTheLayoutFolder) {
  PrintLayout layout;
  for (CardSlot& card : layout.cards) {
    SetCardField(card.topFile, "card-short.bin");
    SetCardField(card.bottomFile, "card-long.bin");
  }
  layout.layoutFolder = dir_.path().string();
  // Both papers' printable areas hold the whole grid, the last cards' bottom edge lines too.
  for (platform::Paper paper : {platform::Paper::A4, platform::Paper::Letter}) {
    auto run = Print(layout, paper);
    ASSERT_EQ(run->report.status, PrintReport::Status::Printed);
    EXPECT_EQ(run->report.stripsDrawn, 24);
    EXPECT_TRUE(run->report.leftOff.empty());
    EXPECT_TRUE(run->report.clipped.empty());
    const CapturedPage& page = run->log.pages[0];
    // 10.5 inches from the first card's top edge to the last card's bottom edge.
    EXPECT_EQ(page.InkIn(0, 3150, 900, 3151), 900);
    EXPECT_EQ(page.InkIn(1350, 3150, 2250, 3151), 900);
    EXPECT_EQ(page.InkIn(0, 3151, page.width, page.height), 0);
    // The right column's long strips end 2339 pixels in, inside the area.
    EXPECT_GE(page.width, 2339);
  }
}

TEST_F(PrintJobTest, PartsCutByATooSmallPrintableAreaAreReported) {
  PrintLayout layout;
  for (CardSlot& card : layout.cards) {
    SetCardField(card.topFile, files_.longCard);
    SetCardField(card.bottomFile, files_.longRaw);
    SetCardField(card.cardText, "text");
  }
  // A printer that leaves 7.5 x 10 inches of a Letter sheet at 300 DPI.
  auto run = std::make_unique<PrintRun>();
  PrinterContext printer;
  const auto area = platform::MakeReportedPageGeometry(300, 2550, 3300, 150, 150, 2250, 3000);
  ASSERT_TRUE(area);
  HoldPrinter(printer, platform::PrinterDevice::Create(
                           *area, std::make_unique<kelvane_test::CapturingSink>(run->log)));
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  run->report = RunPrintJob(layout, printer, *image);
  ASSERT_EQ(run->report.status, PrintReport::Status::Printed);

  // The right column's strips (989 wide from 1350) and text boxes (975 from 1350) pass 2250;
  // the last row's bottom strips, text boxes and bottom edge lines pass 3000.
  std::vector<std::tuple<int, std::string>> cut;
  for (const PrintIssue& issue : PrintIssues(run->report)) cut.emplace_back(issue.card, issue.what);
  std::vector<std::tuple<int, std::string>> expected;
  for (int card = 2; card <= 10; card += 2) {
    expected.emplace_back(card, "top strip");
    expected.emplace_back(card, "text box");
    expected.emplace_back(card, "bottom strip");
  }
  for (const char* what : {"text box", "bottom strip", "bottom edge line"})
    expected.emplace_back(11, what);
  for (const char* what : {"top strip", "text box", "bottom strip", "bottom edge line"})
    expected.emplace_back(12, what);
  EXPECT_EQ(cut, expected);
  EXPECT_EQ(run->report.stripsDrawn, 11);
  EXPECT_TRUE(run->report.leftOff.empty());

  const std::vector<PrintIssue> issues = PrintIssues(run->report);
  ASSERT_FALSE(issues.empty());
  EXPECT_EQ(issues[0].reason,
            "cut by the printable area (2250 x 3000 pixels): 89 of its 989 columns lie past the "
            "right edge");
  EXPECT_EQ(issues.back().reason,
            "cut by the printable area (2250 x 3000 pixels): it lies wholly outside");
  // Card 12's text box, 2705 to 3042 pixels down, is cut on two sides.
  EXPECT_EQ(issues[issues.size() - 3].reason,
            "cut by the printable area (2250 x 3000 pixels): 75 of its 975 columns lie past the "
            "right edge, 42 of its 337 rows lie below the bottom edge");
  // What lies inside is still drawn: card 1's top strip whole.
  ExpectStripAt(run->log.pages[0], RenderedStrip(files_.longCard, 300), 0, 30, false);
}

TEST_F(PrintJobTest, SavedElsewhereTheLayoutStillFindsItsStrips) {
  // Strips in root/a named relative to it; the layout saved to root, then to root/b.
  const std::filesystem::path root = dir_.path() / "root";
  std::filesystem::create_directories(root / "a");
  std::filesystem::create_directories(root / "b");
  for (const char* name : {"card-long.bin", "strip-long.raw"})
    std::filesystem::copy_file(dir_.path() / name, root / "a" / name);
  PrintLayout layout;
  layout.layoutFolder = (root / "a").string() + "/";
  for (int slot = 0; slot < 2; ++slot) {
    SetCardField(layout.cards[slot].topFile, "card-long.bin");
    SetCardField(layout.cards[slot].bottomFile, "strip-long.raw");
  }
  for (CardSlot& card : layout.cards) card.printFlag = 0;
  layout.cards[0].printFlag = layout.cards[1].printFlag = 1;
  const StripPixels top = RenderedStrip(files_.longCard, 300);
  const StripPixels bottom = RenderedStrip(files_.longRaw, 300);
  auto expectStrips = [&](const PrintLayout& l) {
    auto run = Print(l);
    EXPECT_TRUE(run->report.leftOff.empty());
    EXPECT_EQ(run->report.stripsDrawn, 4);
    for (int k = 0; k < 2; ++k) {
      ExpectStripAt(run->log.pages[0], top, k * 1350, 30, false);
      ExpectStripAt(run->log.pages[0], bottom, k * 1350, 451, true);
    }
  };
  struct Step {
    std::filesystem::path file;
    std::string storedName;  // the top strip's name in the file
  };
  for (const Step& step :
       {Step{root / "new.dcl", "a/card-long.bin"},
        Step{root / "b" / "other.dcl", (root / "a" / "card-long.bin").string()}}) {
    SCOPED_TRACE(step.file);
    std::string error;
    ASSERT_TRUE(SaveLayoutFile(layout, step.file.string(), error)) << error;
    EXPECT_EQ(std::string(layout.cards[0].topFile), step.storedName);
    expectStrips(layout);  // printing in the same run
    PrintLayout loaded;
    ASSERT_EQ(LoadLayoutFile(loaded, step.file.string()), LayoutLoadResult::Loaded);
    EXPECT_EQ(std::string(loaded.cards[0].topFile), step.storedName);
    expectStrips(loaded);  // and after loading the saved file
  }
}

TEST_F(PrintJobTest, DeviceFailuresAndNoPrinterAreReported) {
  PrintLayout layout;
  SetCardField(layout.cards[0].topFile, files_.longCard);
  auto run = Print(layout, platform::Paper::Letter, /*failPages=*/true);
  EXPECT_EQ(run->report.status, PrintReport::Status::DeviceFailed);
  EXPECT_EQ(run->report.deviceError, "device full");
  EXPECT_TRUE(run->log.aborted);

  PrinterContext none;
  auto image = std::make_unique<varn::StripImage>();
  EXPECT_EQ(RunPrintJob(layout, none, *image).status, PrintReport::Status::NoPrinter);
  layout.printDpi = 72;
  auto bad = Print(layout);
  EXPECT_EQ(bad->report.status, PrintReport::Status::BadResolution);
  EXPECT_FALSE(bad->log.begun);
}

TEST_F(PrintJobTest, ProgressIsToldOfEveryStrip) {
  struct Counter : PrintProgress {
    std::vector<std::tuple<int, bool, int, int>> calls;
    void StripStarted(int card, bool bottom, int done, int planned) override {
      calls.emplace_back(card, bottom, done, planned);
    }
  } counter;
  PrintLayout layout;
  for (CardSlot& card : layout.cards) card.printFlag = 0;
  SetCardField(layout.cards[5].topFile, files_.longCard);
  SetCardField(layout.cards[5].bottomFile, files_.shortCard);
  layout.cards[5].printFlag = 1;
  Print(layout, platform::Paper::A4, false, &counter);
  ASSERT_EQ(counter.calls.size(), 2u);
  EXPECT_EQ(counter.calls[0], std::make_tuple(6, false, 0, 2));
  EXPECT_EQ(counter.calls[1], std::make_tuple(6, true, 1, 2));
}
