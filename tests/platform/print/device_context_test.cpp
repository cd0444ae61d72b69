// The Windows-shaped face on the printer device: its results, failure codes and reasons,
// colour references, DT_ flags and bitmap headers. What the device itself does is tested in
// printer_device_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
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
  // A whole sheet of paper when one is given.
  explicit SmallPage(bool failPages = false, std::optional<Paper> paper = std::nullopt) {
    PageGeometry g = paper ? MakePageGeometry(*paper, 300)
                           : *MakeReportedPageGeometry(300, 120, 100, 10, 5, 100, 90);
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

TEST(DeviceContextTest, ResultsFollowTheWindowsConventions) {
  SmallPage p;
  // Failures are 0 (or below) with the reason in LastDeviceError; a started document clears it.
  EXPECT_EQ(SetPixelV(p.dc, 1, 1, 0), 0) << "no page yet";
  EXPECT_LE(StartPage(p.dc), 0);
  EXPECT_EQ(LastDeviceError(p.dc), "no document is started");
  EXPECT_LE(StartDocA(p.dc, nullptr), 0);
  EXPECT_EQ(LastDeviceError(p.dc), "invalid document record");
  struct Record {
    int32_t size;
    bool taken;
  };
  for (Record r : {Record{12, false}, Record{21, false}, Record{20, true},
                   Record{static_cast<int32_t>(sizeof(DOCINFOA)), true}}) {
    SCOPED_TRACE(r.size);
    const DOCINFOA doc{r.size, nullptr, nullptr, nullptr, 0};
    if (!r.taken) {
      EXPECT_LE(StartDocA(p.dc, &doc), 0);
      continue;
    }
    const int job = StartDocA(p.dc, &doc);
    EXPECT_GT(job, 0);
    EXPECT_EQ(LastDeviceError(p.dc), "");
    EXPECT_GT(AbortDoc(p.dc), 0);
  }
  p.Begin();
  EXPECT_LE(StartDocA(p.dc, &kDoc), 0);
  EXPECT_EQ(LastDeviceError(p.dc), "a document is already started");
  EXPECT_EQ(SetPixelV(p.dc, 3, 4, 0), 1);
  EXPECT_GT(EndPage(p.dc), 0);
  EXPECT_GT(EndDoc(p.dc), 0);
  EXPECT_LE(EndDoc(p.dc), 0);
  EXPECT_LE(AbortDoc(p.dc), 0);
  ASSERT_EQ(p.log.pages.size(), 1u);
  EXPECT_TRUE(p.log.pages[0].Ink(3, 4));
  EXPECT_TRUE(p.log.ended);
}

TEST(DeviceContextTest, CapabilitiesAreTheDevicesGeometry) {
  SmallPage p;  // 120 x 100 sheet at 300 DPI, 100 x 90 printable at (10, 5)
  const std::pair<int, int> caps[] = {
      {HORZRES, 100},
      {VERTRES, 90},
      {LOGPIXELSX, 300},
      {LOGPIXELSY, 300},
      {PHYSICALWIDTH, 120},
      {PHYSICALHEIGHT, 100},
      {PHYSICALOFFSETX, 10},
      {PHYSICALOFFSETY, 5},
      {RASTERCAPS, RC_BITBLT | RC_DIBTODEV},
      {12345, 0},
  };
  for (auto [index, value] : caps) EXPECT_EQ(GetDeviceCaps(p.dc, index), value) << index;
  EXPECT_EQ(DeviceOf(nullptr), nullptr);
  EXPECT_EQ(CreatePrinterDC(std::unique_ptr<PrinterDevice>()), nullptr);
  EXPECT_EQ(DeleteDC(nullptr), 0);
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
  UniqueDC dc(
      CreatePrinterDC(MakePageGeometry(Paper::Letter, 300), std::make_unique<CapturingSink>(log)));
  ASSERT_GT(StartDocA(dc.get(), &kDoc), 0);
  ASSERT_GT(StartPage(dc.get()), 0);
  dc.reset();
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

// DT_ flags become the device's text layout: the same text drawn through DrawTextA and
// through the device gives the same raster; a flag the device does not know fails the call.
TEST(DrawTextATest, FormatFlagsAreTheDevicesTextLayout) {
  struct Case {
    unsigned format;
    TextLayout layout;
  };
  const Case cases[] = {
      {DT_WORDBREAK | DT_CENTER, {TextAlign::Centre, true, true}},
      {DT_RIGHT, {TextAlign::Right, false, true}},
      {DT_LEFT | DT_NOCLIP, {TextAlign::Left, false, false}},
  };
  const char* text = "first line\r\nsecond line of the card text";
  const RECT box{100, 200, 400, 300};
  auto rasterOf = [](const PageRaster& page) {
    std::vector<uint8_t> bits;
    for (int y = 0; y < page.Height(); ++y)
      for (int x = 0; x < page.Width(); ++x) bits.push_back(page.Ink(x, y));
    return bits;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    SmallPage facade(false, Paper::Letter);
    facade.Begin();
    RECT r = box;
    const int height = DrawTextA(facade.dc, text, -1, &r, c.format);
    EXPECT_GT(height, 0);
    SmallPage core(false, Paper::Letter);
    core.Begin();
    const DeviceResult drawn =
        DeviceOf(core.dc)->DrawText(text, {box.left, box.top, box.right, box.bottom}, c.layout);
    EXPECT_EQ(drawn.Value(), height);
    EXPECT_GT(facade.InkCount(), 0);
    EXPECT_EQ(rasterOf(*DeviceOf(facade.dc)->CurrentPage()),
              rasterOf(*DeviceOf(core.dc)->CurrentPage()));
  }
  SmallPage p;
  p.Begin();
  RECT r = box;
  EXPECT_EQ(DrawTextA(p.dc, "x", -1, &r, 0x20 /* single line: not known */), 0);
  EXPECT_EQ(LastDeviceError(p.dc), "unsupported text format");
  EXPECT_EQ(DrawTextA(p.dc, "x", -1, nullptr, DT_CENTER), 0);
  EXPECT_EQ(LastDeviceError(p.dc), "no text or rectangle");
  EXPECT_EQ(DrawTextA(p.dc, "xyz", 0, &r, DT_CENTER), 0);  // nothing to draw
  EXPECT_EQ(p.InkCount(), 0);
}
