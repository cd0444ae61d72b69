/*
 * Tests PrinterDevice on its own: page geometry from paper and DPI, the order rules for documents
 * and pages with their reasons, sink failure and abort on destruction, and drawing pixels, bitmaps
 * and text with clipping. SmallPage wraps a device on a small sheet whose pages go to a
 * CapturingSink that records into a CaptureLog. Its Begin must run before Ink or InkCount, because
 * both read the device's current page. TextPage does the same on Letter at 300 DPI. InkBoxOf
 * reduces a page to the bounds and count of its ink, so text tests check placement and size rather
 * than exact glyphs.
 */
#include "platform/print/printer_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/page_capture.h"

using namespace platform;
using kelvane_test::CaptureLog;
using kelvane_test::CapturingSink;

namespace {

// A device on a small sheet so that whole pages are quick to inspect.
struct SmallPage {
  CaptureLog log;
  std::unique_ptr<PrinterDevice> device;
  explicit SmallPage(bool failPages = false) {
    // The sheet is 120 x 100 at 300 DPI, with a 100 x 90 printable area at (10, 5). The 100 x 90
    // page size is confirmed by the captured page checked below.
    PageGeometry g = *MakeReportedPageGeometry(300, 120, 100, 10, 5, 100, 90);
    device = PrinterDevice::Create(g, std::make_unique<CapturingSink>(log, failPages));
  }
  void Begin() {
    ASSERT_TRUE(device->StartDocument());
    ASSERT_TRUE(device->StartPage());
  }
  // Only valid between Begin and EndPage, while CurrentPage points to a page.
  bool Ink(int x, int y) const { return device->CurrentPage()->Ink(x, y); }
  // Scans every printable pixel, 100 * 90 = 9000 of them, so every ink pixel on the page is
  // counted wherever it landed.
  long InkCount() const {
    long n = 0;
    const PageRaster* p = device->CurrentPage();
    for (int y = 0; y < p->Height(); ++y)
      for (int x = 0; x < p->Width(); ++x) n += p->Ink(x, y);
    return n;
  }
};

}  // namespace

// Letter at 300 DPI is 8.5 x 11 inches, giving 2550 x 3300. A fifth of an inch is dpi / 5, so 60
// at 300 and 240 at 1200. A4 sizes are whole pixels: 3507 at 300 DPI.
TEST(PageGeometryTest, FilePrinterSheetsHaveMarginsOfAFifthInch) {
  struct Case {
    Paper paper;
    int dpi;
    int width, height, margin;
  };
  const Case cases[] = {
      {Paper::Letter, 300, 2550, 3300, 60},     {Paper::Letter, 600, 5100, 6600, 120},
      {Paper::Letter, 1200, 10200, 13200, 240}, {Paper::A4, 300, 2480, 3507, 60},
      {Paper::A4, 1200, 9921, 14031, 240},
  };
  for (const Case& c : cases) {
    CaptureLog log;
    const auto device = PrinterDevice::Create(MakePageGeometry(c.paper, c.dpi),
                                              std::make_unique<CapturingSink>(log));
    SCOPED_TRACE(c.dpi);
    const PageGeometry& g = device->Geometry();
    EXPECT_EQ(g.dpi, c.dpi);
    EXPECT_EQ(g.paperWidth, c.width);
    EXPECT_EQ(g.paperHeight, c.height);
    EXPECT_EQ(g.offsetX, c.margin);
    EXPECT_EQ(g.offsetY, c.margin);
    EXPECT_EQ(g.printableWidth, c.width - 2 * c.margin);
    EXPECT_EQ(g.printableHeight, c.height - 2 * c.margin);
    // Each file-printer geometry made here comes with a sink that accepts bitmaps.
    EXPECT_TRUE(device->Sink().TakesBitmaps());
  }
  EXPECT_EQ(ParsePaper("A4"), Paper::A4);
  EXPECT_EQ(ParsePaper("Letter"), Paper::Letter);
  EXPECT_FALSE(ParsePaper("legal"));
  // Rejected geometry: the printable width of 91 at offset 10 reaches 101, past the 100-pixel
  // sheet, while the height fits.
  EXPECT_FALSE(MakeReportedPageGeometry(300, 100, 100, 10, 10, 91, 50));
}

TEST(PrinterDeviceTest, CallsOutOfOrderFailWithTheirReason) {
  SmallPage p;
  EXPECT_FALSE(p.device->SetPixel(1, 1, true)) << "no page yet";
  struct Case {
    const char* call;
    DeviceResult result;
    const char* reason;
  };
  // The array's initialisers call the device in order, all before any document is started.
  const Case beforeDocument[] = {
      {"StartPage", p.device->StartPage(), "no document is started"},
      {"EndPage", p.device->EndPage(), "no page is started"},
      {"EndDocument", p.device->EndDocument(), "no document is started"},
      {"Abort", p.device->Abort(), "no document is started"},
      {"DrawText", p.device->DrawText("x", {0, 0, 50, 50}, {}), "no page is started"},
  };
  for (const Case& c : beforeDocument) {
    EXPECT_FALSE(c.result) << c.call;
    EXPECT_EQ(c.result.Error(), c.reason) << c.call;
  }
  // Job numbers start at 1 and count up with each document on the same device.
  const DeviceResult first = p.device->StartDocument();
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Value(), 1);
  EXPECT_EQ(p.device->StartDocument().Error(), "a document is already started");
  ASSERT_TRUE(p.device->StartPage());
  EXPECT_EQ(p.device->StartPage().Error(), "a page is already started");
  EXPECT_TRUE(p.device->SetPixel(3, 4, true));
  EXPECT_TRUE(p.device->EndPage());
  EXPECT_TRUE(p.device->EndDocument());
  ASSERT_EQ(p.log.pages.size(), 1u);
  EXPECT_EQ(p.log.pages[0].width, 100);
  EXPECT_EQ(p.log.pages[0].height, 90);
  EXPECT_EQ(p.log.pages[0].InkIn(0, 0, 100, 90), 1);
  EXPECT_TRUE(p.log.pages[0].Ink(3, 4));
  EXPECT_TRUE(p.log.ended);
  EXPECT_FALSE(p.log.aborted);
  // The next document is the device's second job.
  EXPECT_EQ(p.device->StartDocument().Value(), 2);
}

// A failed EndPage aborts the document at once, so StartPage finds no document. EndDocument still
// returns the stored sink reason, not "no document is started".
TEST(PrinterDeviceTest, SinkFailureIsReturnedAndAbortsTheDocument) {
  SmallPage p(/*failPages=*/true);
  p.Begin();
  EXPECT_EQ(p.device->EndPage().Error(), "device full");
  EXPECT_EQ(p.device->StartPage().Error(), "no document is started");
  EXPECT_EQ(p.device->EndDocument().Error(), "device full");
  EXPECT_TRUE(p.log.aborted);
  EXPECT_FALSE(p.log.ended);
}

// Destroying a device while a page is open aborts the document, and the unfinished page is never
// delivered to the sink.
TEST(PrinterDeviceTest, LettingGoOfAnOpenDocumentAbortsIt) {
  CaptureLog log;
  auto device = PrinterDevice::Create(MakePageGeometry(Paper::Letter, 300),
                                      std::make_unique<CapturingSink>(log));
  ASSERT_TRUE(device->StartDocument());
  ASSERT_TRUE(device->StartPage());
  device.reset();
  EXPECT_TRUE(log.aborted);
  EXPECT_TRUE(log.pages.empty());
}

// false clears a pixel that was set. Coordinates outside 0..99 by 0..89 return false and change
// nothing.
TEST(PrinterDeviceTest, SetPixelInksOrClearsAndClipsToThePage) {
  SmallPage p;
  p.Begin();
  EXPECT_TRUE(p.device->SetPixel(0, 0, true));
  EXPECT_TRUE(p.device->SetPixel(99, 89, true));
  EXPECT_TRUE(p.device->SetPixel(50, 50, true));
  EXPECT_TRUE(p.device->SetPixel(50, 50, false));
  EXPECT_FALSE(p.device->SetPixel(100, 0, true));
  EXPECT_FALSE(p.device->SetPixel(0, 90, true));
  EXPECT_FALSE(p.device->SetPixel(-1, 0, true));
  EXPECT_TRUE(p.Ink(0, 0));
  EXPECT_TRUE(p.Ink(99, 89));
  EXPECT_FALSE(p.Ink(50, 50));
  EXPECT_EQ(p.InkCount(), 2);
}

TEST(PrinterDeviceTest, BitmapRowsLandByTheirInkTableAndScanLines) {
  // 4 bits per pixel, 5 x 3, top-down: line 0 holds indices 0 1 2 3 1; the other lines 3.
  const bool inkOf[16] = {false, true, false, true};
  const int stride = 4;
  std::vector<uint8_t> rows = {0x01, 0x23, 0x10, 0, 0x33, 0x33, 0x30, 0, 0x33, 0x33, 0x30, 0};
  BitmapRows bitmap;
  bitmap.width = 5;
  bitmap.height = 3;
  bitmap.bottomUp = false;
  bitmap.depth = 4;
  bitmap.inkOfIndex = inkOf;
  bitmap.rows = rows.data();
  bitmap.lineCount = 3;
  SmallPage p;
  p.Begin();
  EXPECT_TRUE(p.device->DrawBitmap(0, 0, {0, 0, 5, 3}, bitmap));
  const bool line0[5] = {false, true, false, true, true};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(p.Ink(x, 0), line0[x]) << x;
  EXPECT_EQ(p.InkCount(), 3 + 2 * 5);

  // Only scan line 1 given (rows start there): lines 0 and 2 are not drawn.
  SmallPage q;
  q.Begin();
  bitmap.rows = rows.data() + stride;
  bitmap.firstLine = 1;
  bitmap.lineCount = 1;
  EXPECT_TRUE(q.device->DrawBitmap(10, 20, {0, 0, 5, 3}, bitmap));
  EXPECT_EQ(q.InkCount(), 5);
  EXPECT_TRUE(q.Ink(10, 21) && q.Ink(14, 21));

  // Hanging over the page's right edge: cut there.
  SmallPage r;
  r.Begin();
  bitmap.rows = rows.data();
  bitmap.firstLine = 0;
  bitmap.lineCount = 3;
  EXPECT_TRUE(r.device->DrawBitmap(97, 87, {0, 0, 5, 3}, bitmap));
  EXPECT_EQ(r.InkCount(), 1 + 2 * 3);

  // A depth of 3 bits is refused with a reason and draws nothing.
  bitmap.depth = 3;
  EXPECT_EQ(r.device->DrawBitmap(0, 0, {0, 0, 5, 3}, bitmap).Error(), "unsupported bitmap");
}

namespace {

// The start values lose to any real pixel. A count of 0 means the bounds were never set.
struct InkBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  long count = 0;
};

InkBox InkBoxOf(const PageRaster& page) {
  InkBox b;
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x)
      if (page.Ink(x, y)) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
        ++b.count;
      }
  return b;
}

const TextLayout kCardText{TextAlign::Centre, /*wordBreak=*/true, /*clip=*/true};

// The constructor starts a document and a page, so Draw can be called straight away.
struct TextPage {
  CaptureLog log;
  std::unique_ptr<PrinterDevice> device = PrinterDevice::Create(
      MakePageGeometry(Paper::Letter, 300), std::make_unique<CapturingSink>(log));
  TextPage() {
    EXPECT_TRUE(device->StartDocument());
    EXPECT_TRUE(device->StartPage());
  }
  // Returns the ink box of the whole current page, so a later draw on the same TextPage also
  // counts ink from earlier draws.
  InkBox Draw(std::string_view text, TextBox box, TextLayout layout = kCardText,
              int* height = nullptr) {
    const DeviceResult drawn = device->DrawText(text, box, layout);
    EXPECT_TRUE(drawn) << drawn.Error();
    if (height) *height = drawn.Value();
    return InkBoxOf(*device->CurrentPage());
  }
};

}  // namespace

TEST(DrawTextTest, CentredTextStaysInItsBoxAndStartsAtItsTop) {
  TextPage t;
  const TextBox box{100, 200, 1075, 537};  // the text box of a 300 DPI card
  int height = 0;
  const InkBox b = t.Draw("Hello card", box, kCardText, &height);
  ASSERT_GT(b.count, 0);
  // 20 pixels at 300 DPI is under 5 points, so this checks that a full line height is returned.
  EXPECT_GT(height, 20);
  EXPECT_GE(b.top, box.top);
  // The first ink lies within the first line's height below the box top, so the text is not
  // vertically centred.
  EXPECT_LT(b.top, box.top + height);
  const int centre = (b.left + b.right) / 2;
  EXPECT_NEAR(centre, (box.left + box.right) / 2, 4);
}

TEST(DrawTextTest, CrLfAndWordBreaksMakeLinesAndEmptyTextDrawsNothing) {
  const TextBox box{0, 0, 300, 600};
  int one = 0, two = 0, wrapped = 0;
  InkBox single, broken, wrap;
  {
    TextPage t;
    single = t.Draw("alpha beta", box, kCardText, &one);
  }
  {
    TextPage t;
    broken = t.Draw("alpha\r\nbeta", box, kCardText, &two);
  }
  {
    TextPage t;
    // Far wider than one inch at 10 points: must wrap inside the box.
    wrap = t.Draw("one two three four five six seven eight nine ten eleven twelve", box, kCardText,
                  &wrapped);
  }
  // The explicit CR LF makes two lines, so about twice one line's height.
  EXPECT_NEAR(two, 2 * one, 2);
  EXPECT_GT(broken.bottom - broken.top, single.bottom - single.top + one / 2);
  // The twelve words cannot fit on one line of a 300-pixel box, so at least three lines are
  // needed.
  EXPECT_GE(wrapped, 3 * one - 2);
  EXPECT_GE(wrap.left, box.left);
  EXPECT_LE(wrap.right, box.right);
  TextPage t;
  int height = -1;
  EXPECT_EQ(t.Draw("", box, kCardText, &height).count, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(t.Draw("x", {10, 10, 10, 50}, kCardText, &height).count, 0) << "an empty box";
  EXPECT_EQ(height, 0);
}

TEST(DrawTextTest, TextIsCutToItsBoxUnlessClipIsOff) {
  const char* text = "line\r\nline\r\nline\r\nline\r\nline\r\nline";
  // Only 40 pixels high, so most of the six lines fall below the box.
  const TextBox box{50, 50, 500, 90};
  InkBox cut, free;
  {
    TextPage t;
    cut = t.Draw(text, box);
  }
  {
    TextPage t;
    free = t.Draw(text, box, {TextAlign::Centre, true, /*clip=*/false});
  }
  EXPECT_LT(cut.bottom, box.bottom);
  // With clipping off, the lines continue more than 100 pixels below the box.
  EXPECT_GT(free.bottom, box.bottom + 100);
}

TEST(DrawTextTest, AlignmentWithoutWordBreakPlacesTheLineAboutTheBox) {
  const TextBox box{100, 100, 900, 200};
  InkBox at[3];
  const TextAlign aligns[3] = {TextAlign::Left, TextAlign::Centre, TextAlign::Right};
  for (int i = 0; i < 3; ++i) {
    TextPage t;
    // Without word breaks the line sits on the left, in the centre or on the right of the box, so
    // the left edges must increase in that order.
    at[i] = t.Draw("Wide enough words", box, {aligns[i], /*wordBreak=*/false, true});
  }
  EXPECT_LT(at[0].left, box.left + 10);
  EXPECT_NEAR((at[1].left + at[1].right) / 2, (box.left + box.right) / 2, 4);
  EXPECT_GT(at[2].right, box.right - 10);
  EXPECT_LT(at[0].left, at[1].left);
  EXPECT_LT(at[1].left, at[2].left);
}

TEST(DrawTextTest, WindowsCodePageTextPrintsLikeItsUtf8Twin) {
  // Layouts written on the original platform hold Windows-1252: curly quotes 0x93/0x94, the
  // euro sign 0x80, the dagger 0x86 and Latin-1 letters. Each must print as its character, the
  // same raster as the UTF-8 text, never as a control character's box.
  struct Case {
    const char* cp1252;
    const char* utf8;
  };
  const Case cases[] = {
      {"\x93"
       "Caf\xe9 \x80"
       "5\x94",
       "\u201c"
       "Caf\u00e9 \u20ac"
       "5\u201d"},
      {"\x86 na\xefve \x96 \x85", "\u2020 na\u00efve \u2013 \u2026"},
  };
  const TextBox box{0, 0, 975, 337};
  // Each call uses a fresh page and compares only the box area, so two texts are equal exactly
  // when they put the same ink there.
  auto raster = [&](const char* text) {
    TextPage t;
    int height = 0;
    t.Draw(text, box, kCardText, &height);
    EXPECT_GT(height, 0);
    const PageRaster& page = *t.device->CurrentPage();
    std::vector<uint8_t> bits;
    for (int y = 0; y < box.bottom; ++y)
      for (int x = 0; x < box.right; ++x) bits.push_back(page.Ink(x, y));
    return bits;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    const std::vector<uint8_t> legacy = raster(c.cp1252);
    EXPECT_GT(std::count(legacy.begin(), legacy.end(), 1), 0);
    EXPECT_EQ(legacy, raster(c.utf8));
  }
  // Latin-1 would have read 0x93 and 0x94 as C1 controls: a different raster.
  EXPECT_NE(raster(cases[0].cp1252), raster("\u0093"
                                            "Caf\u00e9 \u0080"
                                            "5\u0094"));
  // Passed on as UTF-8, the lone 0xE9 of "caf\xE9" would become the replacement character.
  EXPECT_TRUE(raster("caf\xe9") == raster("caf\u00e9")) << "0xE9 is not drawn as e acute";
  // Both checks together show that 0xE9 prints as e acute and not as the replacement character.
  EXPECT_FALSE(raster("caf\xe9") == raster("caf\ufffd")) << "0xE9 is drawn as U+FFFD";
}
