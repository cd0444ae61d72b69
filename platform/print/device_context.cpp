/*
 * Implements Windows-style printing calls over a DeviceContext, which holds a PrinterDevice and
 * the text of the last failure. Document and page calls forward to the device and pass its
 * DeviceResult through ResultOf, giving a positive value or 0 with the reason stored. Drawing
 * calls first require a started page, then check the Windows arguments and translate them into the
 * device's layout and bitmap types. Each HDC is created on the heap by CreatePrinterDC and freed
 * by DeleteDC.
 */
#include "platform/print/device_context.h"

#include <cstring>
#include <limits>
#include <utility>

namespace platform {

struct DeviceContext {
  std::unique_ptr<PrinterDevice> device;
  std::string error;
};

namespace {

// The channel sum must be below 384, a mean under 128: (127,127,127) sums to 381 and is ink, while
// (128,128,128) is paper.
bool IsInk(uint8_t red, uint8_t green, uint8_t blue) {
  return red + green + blue < 3 * 128;
}

// COLORREF is 0x00BBGGRR, so red is the low byte.
bool IsInk(COLORREF c) {
  return IsInk(static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
               static_cast<uint8_t>(c >> 16));
}

// Returns 0, the failure value every caller tests, after storing the reason.
int Fail(HDC dc, std::string why) {
  dc->error = std::move(why);
  return 0;
}

// The Windows result of a device call: its value when done (at least 1 for the calls whose
// callers test > 0), else 0 with the reason kept for LastDeviceError.
int ResultOf(HDC dc, const DeviceResult& result) {
  if (!result) return Fail(dc, result.Error());
  return result.Value();
}

}  // namespace

HDC CreatePrinterDC(const PageGeometry& geometry, std::unique_ptr<PageSink> sink) {
  return CreatePrinterDC(PrinterDevice::Create(geometry, std::move(sink)));
}

HDC CreatePrinterDC(std::unique_ptr<PrinterDevice> device) {
  if (!device) return nullptr;
  // The error starts empty, so LastDeviceError reads "" until a call fails.
  return new DeviceContext{std::move(device), {}};
}

int DeleteDC(HDC dc) {
  if (!dc) return 0;
  delete dc;  // the device aborts a document still open
  return 1;
}

PrinterDevice* DeviceOf(HDC dc) {
  return dc ? dc->device.get() : nullptr;
}

// dc must be non-null here and in the calls below; only DeleteDC and DeviceOf check it.
int GetDeviceCaps(HDC dc, int index) {
  const PageGeometry& g = dc->device->Geometry();
  switch (index) {
    case HORZRES:
      return g.printableWidth;
    case VERTRES:
      return g.printableHeight;
    case RASTERCAPS:
      return dc->device->Sink().TakesBitmaps() ? RC_BITBLT | RC_DIBTODEV : RC_BITBLT;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return g.dpi;
    case PHYSICALWIDTH:
      return g.paperWidth;
    case PHYSICALHEIGHT:
      return g.paperHeight;
    case PHYSICALOFFSETX:
      return g.offsetX;
    case PHYSICALOFFSETY:
      return g.offsetY;
    default:
      // Unknown indices report 0.
      return 0;
  }
}

const std::string& LastDeviceError(HDC dc) {
  return dc->error;
}

DocumentDestination LastDocumentDestination(HDC dc) {
  return dc->device->Sink().LastDestination();
}

std::string LastDocumentNote(HDC dc) {
  return dc->device->Sink().DocumentNote();
}

int StartDocA(HDC dc, const DOCINFOA* doc) {
  // 20 is the record's size where pointers are 32 bits wide, as callers written for that
  // platform fill it in.
  if (!doc || (doc->cbSize != static_cast<int32_t>(sizeof(DOCINFOA)) && doc->cbSize != 20))
    return Fail(dc, "invalid document record");
  const DeviceResult started = dc->device->StartDocument();
  // A successful start clears the reason left by an earlier document; other successful calls leave
  // it as it was.
  if (started) dc->error.clear();
  return ResultOf(dc, started);
}

int StartPage(HDC dc) {
  return ResultOf(dc, dc->device->StartPage());
}

int EndPage(HDC dc) {
  return ResultOf(dc, dc->device->EndPage());
}

int EndDoc(HDC dc) {
  return ResultOf(dc, dc->device->EndDocument());
}

int AbortDoc(HDC dc) {
  return ResultOf(dc, dc->device->Abort());
}

int SetPixelV(HDC dc, int x, int y, COLORREF color) {
  // Does not go through ResultOf, so a pixel off the page records no reason.
  return dc->device->SetPixel(x, y, IsInk(color)) ? 1 : 0;
}

int DrawTextA(HDC dc, const char* text, int len, RECT* rect, unsigned format) {
  if (!dc->device->CurrentPage()) return Fail(dc, "no page is started");
  if (!text || !rect) return Fail(dc, "no text or rectangle");
  // DT_LEFT is 0, so left alignment always passes this mask.
  if (format & ~(DT_CENTER | DT_RIGHT | DT_WORDBREAK | DT_NOCLIP))
    return Fail(dc, "unsupported text format");
  TextLayout layout;
  // When both DT_CENTER and DT_RIGHT are given, centring wins.
  layout.align = (format & DT_CENTER)  ? TextAlign::Centre
                 : (format & DT_RIGHT) ? TextAlign::Right
                                       : TextAlign::Left;
  layout.wordBreak = (format & DT_WORDBREAK) != 0;
  layout.clip = !(format & DT_NOCLIP);
  // Any negative len measures the text up to its terminator.
  const size_t n = len < 0 ? std::strlen(text) : static_cast<size_t>(len);
  return ResultOf(dc,
                  dc->device->DrawText(std::string_view(text, n),
                                       {rect->left, rect->top, rect->right, rect->bottom}, layout));
}

int SetDIBitsToDevice(HDC dc, int x, int y, uint32_t w, uint32_t h, int xSrc, int ySrc,
                      uint32_t startScan, uint32_t cLines, const void* bits, const BITMAPINFO* info,
                      unsigned colorUse) {
  if (!dc->device->CurrentPage()) return Fail(dc, "no page is started");
  if (!bits || !info || colorUse != DIB_RGB_COLORS) return Fail(dc, "invalid bitmap arguments");
  const BITMAPINFOHEADER& hdr = info->bmiHeader;
  const int depth = hdr.biBitCount;
  // A height of INT32_MIN is refused because negating it below would overflow.
  if (hdr.biSize < sizeof(BITMAPINFOHEADER) || hdr.biCompression != BI_RGB ||
      (depth != 1 && depth != 2 && depth != 4 && depth != 8) || hdr.biWidth <= 0 ||
      hdr.biHeight == 0 || hdr.biHeight == std::numeric_limits<int32_t>::min())
    return Fail(dc, "unsupported bitmap");
  // The colour table follows the header; an index past the colours it holds is paper.
  const long colours = 1L << depth;
  // At depth 4 there are 16 colours: biClrUsed 0 or 20 uses 16, while biClrUsed 3 uses 3, leaving
  // indices 3 to 15 false (paper).
  const long used = hdr.biClrUsed == 0 || hdr.biClrUsed > static_cast<uint32_t>(colours)
                        ? colours
                        : static_cast<long>(hdr.biClrUsed);
  const auto* table =
      reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + hdr.biSize);
  // 256 entries cover the largest depth accepted, 8.
  bool inkOf[256] = {};
  for (long i = 0; i < used; ++i)
    inkOf[i] = IsInk(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue);

  BitmapRows bitmap;
  bitmap.width = hdr.biWidth;
  bitmap.bottomUp = hdr.biHeight > 0;
  // Top-down bitmaps store a negative height, which is negated here.
  bitmap.height = bitmap.bottomUp ? hdr.biHeight : -hdr.biHeight;
  bitmap.depth = depth;
  bitmap.inkOfIndex = inkOf;
  bitmap.rows = static_cast<const uint8_t*>(bits);
  bitmap.firstLine = startScan;
  bitmap.lineCount = cLines;
  const DeviceResult drawn = dc->device->DrawBitmap(x, y, {xSrc, ySrc, w, h}, bitmap);
  if (!drawn) return Fail(dc, drawn.Error());
  // The result is the scan-line count passed in, not the number of rows actually drawn.
  return static_cast<int>(cLines);
}

}  // namespace platform
