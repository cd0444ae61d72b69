#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <vector>

#include "platform/print/device_context.h"
#include "tests/support/page_capture.h"

using namespace platform;
using kelvane_test::CaptureLog;
using kelvane_test::CapturingSink;

namespace {

const DOCINFOA kDoc{20, nullptr, nullptr, nullptr, 0};

// A device context on a small sheet so that whole pages are quick to inspect.
struct SmallPage {
  CaptureLog log;
  HDC dc;
  explicit SmallPage(bool failPages = false) {
    PageGeometry g = *MakeReportedPageGeometry(300, 120, 100, 10, 5, 100, 90);
    dc = CreatePrinterDC(g, std::make_unique<CapturingSink>(log, failPages));
  }
  ~SmallPage() { DeleteDC(dc); }
  void Begin() {
    ASSERT_GT(StartDocA(dc, &kDoc), 0);
    ASSERT_GT(StartPage(dc), 0);
  }
  bool Ink(int x, int y) const { return DeviceOf(dc)->CurrentPage()->Ink(x, y); }
  long InkCount() const {
    long n = 0;
    const PageRaster* p = DeviceOf(dc)->CurrentPage();
    for (int y = 0; y < p->Height(); ++y)
      for (int x = 0; x < p->Width(); ++x) n += p->Ink(x, y);
    return n;
  }
};

// A DIB in the layout of a bitmap file: information header, colour table, rows.
struct Dib {
  std::vector<uint8_t> info;
  std::vector<uint8_t> rows;
  int stride;
  Dib(int width, int height, int depth, std::vector<RGBQUAD> colours) {
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(depth);
    h.biClrUsed = static_cast<uint32_t>(colours.size());
    info.resize(40 + 4 * colours.size());
    std::memcpy(info.data(), &h, 40);
    std::memcpy(info.data() + 40, colours.data(), 4 * colours.size());
    stride = ((width * depth + 31) / 32) * 4;
    rows.assign(static_cast<size_t>(stride) * (height < 0 ? -height : height), 0);
  }
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
  // Sets pixel (x, stored row r) to value v.
  void Set(int x, int r, int v, int depth) {
    const int perByte = 8 / depth;
    const int shift = 8 - depth * (1 + x % perByte);
    uint8_t& b = rows[static_cast<size_t>(r) * stride + x / perByte];
    b = static_cast<uint8_t>((b & ~(((1 << depth) - 1) << shift)) | (v << shift));
  }
};

const RGBQUAD kBlack{0, 0, 0, 0};
const RGBQUAD kWhite{255, 255, 255, 0};

}  // namespace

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
    HDC dc =
        CreatePrinterDC(MakePageGeometry(c.paper, c.dpi), std::make_unique<CapturingSink>(log));
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), c.dpi);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), c.dpi);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), c.width);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), c.height);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), c.margin);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETY), c.margin);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.width - 2 * c.margin);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.height - 2 * c.margin);
    EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_DIBTODEV);
    DeleteDC(dc);
  }
  EXPECT_EQ(ParsePaper("A4"), Paper::A4);
  EXPECT_EQ(ParsePaper("Letter"), Paper::Letter);
  EXPECT_FALSE(ParsePaper("legal"));
  EXPECT_FALSE(MakeReportedPageGeometry(300, 100, 100, 10, 10, 91, 50));
}

TEST(DeviceContextTest, DocumentCallsInOrderDeliverOnePage) {
  SmallPage p;
  EXPECT_EQ(SetPixelV(p.dc, 1, 1, 0), 0) << "no page yet";
  EXPECT_LE(StartPage(p.dc), 0) << "no document yet";
  EXPECT_FALSE(LastDeviceError(p.dc).empty());
  p.Begin();
  EXPECT_LE(StartDocA(p.dc, &kDoc), 0) << "document already started";
  EXPECT_EQ(SetPixelV(p.dc, 3, 4, 0), 1);
  EXPECT_GT(EndPage(p.dc), 0);
  EXPECT_GT(EndDoc(p.dc), 0);
  ASSERT_EQ(p.log.pages.size(), 1u);
  EXPECT_EQ(p.log.pages[0].width, 100);
  EXPECT_EQ(p.log.pages[0].height, 90);
  EXPECT_EQ(p.log.pages[0].InkIn(0, 0, 100, 90), 1);
  EXPECT_TRUE(p.log.pages[0].Ink(3, 4));
  EXPECT_TRUE(p.log.ended);
  EXPECT_FALSE(p.log.aborted);
}

TEST(DeviceContextTest, SinkFailureIsReportedAndAbortsTheDocument) {
  SmallPage p(/*failPages=*/true);
  p.Begin();
  EXPECT_EQ(EndPage(p.dc), 0);
  EXPECT_EQ(LastDeviceError(p.dc), "device full");
  EXPECT_EQ(EndDoc(p.dc), 0);
  EXPECT_EQ(LastDeviceError(p.dc), "device full");
  EXPECT_TRUE(p.log.aborted);
  EXPECT_FALSE(p.log.ended);
}

TEST(DeviceContextTest, DeletingAnOpenDocumentAbortsIt) {
  CaptureLog log;
  HDC dc =
      CreatePrinterDC(MakePageGeometry(Paper::Letter, 300), std::make_unique<CapturingSink>(log));
  ASSERT_GT(StartDocA(dc, &kDoc), 0);
  ASSERT_GT(StartPage(dc), 0);
  DeleteDC(dc);
  EXPECT_TRUE(log.aborted);
  EXPECT_TRUE(log.pages.empty());
}

TEST(DeviceContextTest, SetPixelVInksDarkColoursAndClipsToThePage) {
  SmallPage p;
  p.Begin();
  EXPECT_EQ(SetPixelV(p.dc, 0, 0, 0x000000), 1);
  EXPECT_EQ(SetPixelV(p.dc, 99, 89, 0x404040), 1);
  EXPECT_EQ(SetPixelV(p.dc, 50, 50, 0x000000), 1);
  EXPECT_EQ(SetPixelV(p.dc, 50, 50, 0xFFFFFF), 1);
  EXPECT_EQ(SetPixelV(p.dc, 100, 0, 0), 0);
  EXPECT_EQ(SetPixelV(p.dc, 0, 90, 0), 0);
  EXPECT_EQ(SetPixelV(p.dc, -1, 0, 0), 0);
  EXPECT_TRUE(p.Ink(0, 0));
  EXPECT_TRUE(p.Ink(99, 89));
  EXPECT_FALSE(p.Ink(50, 50));
  EXPECT_EQ(p.InkCount(), 2);
}

TEST(DeviceContextTest, OneBitBottomUpBitmapLandsPixelForPixel) {
  // 13 x 3 pixels, so a row ends in the middle of a byte; stored row 0 is the bottom line.
  Dib dib(13, 3, 1, {kBlack, kWhite});
  std::fill(dib.rows.begin(), dib.rows.end(), 0xFF);
  dib.Set(0, 2, 0, 1);   // top-left
  dib.Set(12, 0, 0, 1);  // bottom-right
  dib.Set(5, 1, 0, 1);
  SmallPage p;
  p.Begin();
  EXPECT_EQ(SetDIBitsToDevice(p.dc, 20, 30, 13, 3, 0, 0, 0, 3, dib.rows.data(), dib.Info(),
                              DIB_RGB_COLORS),
            3);
  EXPECT_TRUE(p.Ink(20, 30));
  EXPECT_TRUE(p.Ink(32, 32));
  EXPECT_TRUE(p.Ink(25, 31));
  EXPECT_EQ(p.InkCount(), 3);
}

TEST(DeviceContextTest, BitmapPaperPixelsClearInkAndTheCopyIsCutAtThePageEdge) {
  Dib dib(16, 2, 1, {kWhite, kBlack});  // swapped palette: 1 bits are ink
  std::fill(dib.rows.begin(), dib.rows.end(), 0xFF);
  SmallPage p;
  p.Begin();
  SetPixelV(p.dc, 95, 88, 0);
  dib.Set(5, 1, 0, 1);  // paper at (5, top line)
  // Hangs over the right and bottom edges: only the 5 x 1 visible part is drawn.
  EXPECT_EQ(SetDIBitsToDevice(p.dc, 95, 89, 16, 2, 0, 0, 0, 2, dib.rows.data(), dib.Info(),
                              DIB_RGB_COLORS),
            2);
  EXPECT_EQ(p.InkCount(), 5 + 1);
  EXPECT_TRUE(p.Ink(99, 89));
  // Drawn at (90, 88): the paper pixel clears the ink set before.
  SetPixelV(p.dc, 95, 88, 0);
  SetDIBitsToDevice(p.dc, 90, 88, 16, 2, 0, 0, 0, 2, dib.rows.data(), dib.Info(), DIB_RGB_COLORS);
  EXPECT_FALSE(p.Ink(95, 88));
  EXPECT_TRUE(p.Ink(94, 88));
}

TEST(DeviceContextTest, DeeperBitmapsAndScanLineRanges) {
  struct Case {
    int depth;
    bool topDown;
  };
  for (Case c : {Case{2, false}, Case{4, false}, Case{8, false}, Case{8, true}}) {
    SCOPED_TRACE(c.depth);
    // Palette: 0 white, 1 dark grey (ink), 2 light grey (paper), 3 black (ink).
    std::vector<RGBQUAD> colours = {kWhite, {60, 60, 60, 0}, {200, 200, 200, 0}, kBlack};
    Dib dib(7, c.topDown ? -4 : 4, c.depth, colours);
    // Image line 0 (top) holds 0 1 2 3 0 1 2; other lines stay white.
    const int topStored = c.topDown ? 0 : 3;
    for (int x = 0; x < 7; ++x) dib.Set(x, topStored, x % 4, c.depth);
    SmallPage p;
    p.Begin();
    EXPECT_EQ(SetDIBitsToDevice(p.dc, 0, 0, 7, 4, 0, 0, 0, 4, dib.rows.data(), dib.Info(),
                                DIB_RGB_COLORS),
              4);
    const bool expected[7] = {false, true, false, true, false, true, false};
    for (int x = 0; x < 7; ++x) EXPECT_EQ(p.Ink(x, 0), expected[x]) << x;
    EXPECT_EQ(p.InkCount(), 3);
  }
  // Only scan lines 1..2 of a bottom-up 1-bit bitmap are passed: image lines 1 and 2.
  Dib dib(8, 4, 1, {kBlack, kWhite});  // all zero bits: all ink
  SmallPage p;
  p.Begin();
  EXPECT_EQ(
      SetDIBitsToDevice(p.dc, 0, 0, 8, 4, 0, 0, 1, 2, dib.rows.data(), dib.Info(), DIB_RGB_COLORS),
      2);
  EXPECT_EQ(p.InkCount(), 16);
  EXPECT_FALSE(p.Ink(0, 0));
  EXPECT_TRUE(p.Ink(0, 1));
  EXPECT_TRUE(p.Ink(7, 2));
  EXPECT_FALSE(p.Ink(0, 3));
}

TEST(DeviceContextTest, UnsupportedBitmapsAreRefused) {
  SmallPage p;
  p.Begin();
  Dib dib(8, 1, 1, {kBlack, kWhite});
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.info.data());
  h->biCompression = 1;  // run-length coded
  EXPECT_EQ(
      SetDIBitsToDevice(p.dc, 0, 0, 8, 1, 0, 0, 0, 1, dib.rows.data(), dib.Info(), DIB_RGB_COLORS),
      0);
  h->biCompression = BI_RGB;
  h->biBitCount = 24;
  EXPECT_EQ(
      SetDIBitsToDevice(p.dc, 0, 0, 8, 1, 0, 0, 0, 1, dib.rows.data(), dib.Info(), DIB_RGB_COLORS),
      0);
  EXPECT_EQ(p.InkCount(), 0);
}

namespace {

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

struct TextPage {
  CaptureLog log;
  HDC dc =
      CreatePrinterDC(MakePageGeometry(Paper::Letter, 300), std::make_unique<CapturingSink>(log));
  TextPage() {
    StartDocA(dc, &kDoc);
    StartPage(dc);
  }
  ~TextPage() { DeleteDC(dc); }
  InkBox Draw(const char* text, RECT r, unsigned format, int* height = nullptr) {
    const int h = DrawTextA(dc, text, -1, &r, format);
    if (height) *height = h;
    return InkBoxOf(*DeviceOf(dc)->CurrentPage());
  }
};

}  // namespace

TEST(DrawTextTest, CentredTextStaysInItsBoxAndStartsAtItsTop) {
  TextPage t;
  const RECT box{100, 200, 1075, 537};  // the text box of a 300 DPI card
  int height = 0;
  const InkBox b = t.Draw("Hello card", box, DT_WORDBREAK | DT_CENTER, &height);
  ASSERT_GT(b.count, 0);
  EXPECT_GT(height, 20);
  EXPECT_GE(b.top, box.top);
  EXPECT_LT(b.top, box.top + height);
  const int centre = (b.left + b.right) / 2;
  EXPECT_NEAR(centre, (box.left + box.right) / 2, 4);
}

TEST(DrawTextTest, CrLfAndWordBreaksMakeLinesAndEmptyTextDrawsNothing) {
  const RECT box{0, 0, 300, 600};
  int one = 0, two = 0, wrapped = 0;
  InkBox single, broken, wrap;
  {
    TextPage t;
    single = t.Draw("alpha beta", box, DT_WORDBREAK | DT_CENTER, &one);
  }
  {
    TextPage t;
    broken = t.Draw("alpha\r\nbeta", box, DT_WORDBREAK | DT_CENTER, &two);
  }
  {
    TextPage t;
    // Far wider than one inch at 10 points: must wrap inside the box.
    wrap = t.Draw("one two three four five six seven eight nine ten eleven twelve", box,
                  DT_WORDBREAK | DT_CENTER, &wrapped);
  }
  EXPECT_NEAR(two, 2 * one, 2);
  EXPECT_GT(broken.bottom - broken.top, single.bottom - single.top + one / 2);
  EXPECT_GE(wrapped, 3 * one - 2);
  EXPECT_GE(wrap.left, box.left);
  EXPECT_LE(wrap.right, box.right);
  TextPage t;
  EXPECT_EQ(t.Draw("", box, DT_WORDBREAK | DT_CENTER).count, 0);
  EXPECT_EQ(t.Draw("x", box, 0x20 /* single line: not known */).count, 0);
  EXPECT_FALSE(LastDeviceError(t.dc).empty());
}

TEST(DrawTextTest, TextIsCutToItsRectangleUnlessNoClip) {
  const char* text = "line\r\nline\r\nline\r\nline\r\nline\r\nline";
  const RECT box{50, 50, 500, 90};
  InkBox cut, free;
  {
    TextPage t;
    cut = t.Draw(text, box, DT_WORDBREAK | DT_CENTER);
  }
  {
    TextPage t;
    free = t.Draw(text, box, DT_WORDBREAK | DT_CENTER | DT_NOCLIP);
  }
  EXPECT_LT(cut.bottom, box.bottom);
  EXPECT_GT(free.bottom, box.bottom + 100);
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
  const RECT box{0, 0, 975, 337};
  auto raster = [&](const char* text) {
    TextPage t;
    EXPECT_GT(DrawTextA(t.dc, text, -1, const_cast<RECT*>(&box), DT_WORDBREAK | DT_CENTER), 0);
    const PageRaster& page = *DeviceOf(t.dc)->CurrentPage();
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
  EXPECT_FALSE(raster("caf\xe9") == raster("caf\ufffd")) << "0xE9 is drawn as U+FFFD";
}
