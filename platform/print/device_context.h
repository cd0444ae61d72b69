// The printer device context: the calls the print job and the strip drawing make on a
// printer, shaped like the Windows printing calls they were written against. A thin face on
// PrinterDevice (printer_device.h), which does the work; code not written against these calls
// uses PrinterDevice itself.
//
// Results follow the Windows conventions the callers test: StartDocA returns a job number > 0,
// StartPage/EndPage/EndDoc > 0, and all of them <= 0 on failure, with the reason in
// LastDeviceError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/print/page_geometry.h"
#include "platform/print/page_sink.h"
#include "platform/print/printer_device.h"

namespace platform {

// A PrinterDevice and the reason its last call through this face failed.
struct DeviceContext;
using HDC = DeviceContext*;
using COLORREF = uint32_t;  // 0x00BBGGRR

struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Document record: size field, then optional name, output and data type. The name is only
// informative; output goes where the context's sink sends it.
struct DOCINFOA {
  int32_t cbSize;
  const char* lpszDocName;
  const char* lpszOutput;
  const char* lpszDatatype;
  uint32_t fwType;
};

// A device-independent bitmap's information header as it lies in a bitmap file (40 bytes,
// little-endian); the colour table follows it.
#pragma pack(push, 1)
struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // positive: rows stored bottom-up; negative: top-down
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
struct RGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];  // biClrUsed entries (2^biBitCount when 0)
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// GetDeviceCaps indices.
inline constexpr int HORZRES = 8;   // printable width, device pixels
inline constexpr int VERTRES = 10;  // printable height
inline constexpr int RASTERCAPS = 38;
inline constexpr int LOGPIXELSX = 88;  // dots per inch
inline constexpr int LOGPIXELSY = 90;
inline constexpr int PHYSICALWIDTH = 110;  // whole sheet
inline constexpr int PHYSICALHEIGHT = 111;
inline constexpr int PHYSICALOFFSETX = 112;  // printable area's offset on the sheet
inline constexpr int PHYSICALOFFSETY = 113;
inline constexpr int RC_BITBLT = 0x1;
inline constexpr int RC_DIBTODEV = 0x200;

// DrawTextA format flags that the context knows; any other flag makes DrawTextA fail.
inline constexpr unsigned DT_LEFT = 0x0;
inline constexpr unsigned DT_CENTER = 0x1;
inline constexpr unsigned DT_RIGHT = 0x2;
inline constexpr unsigned DT_WORDBREAK = 0x10;
inline constexpr unsigned DT_NOCLIP = 0x100;

inline constexpr unsigned DIB_RGB_COLORS = 0;
inline constexpr uint32_t BI_RGB = 0;

// A printer device context on the given page and sink. Never null.
HDC CreatePrinterDC(const PageGeometry& geometry, std::unique_ptr<PageSink> sink);
// A device context on device, which it owns from here; null for a null device.
HDC CreatePrinterDC(std::unique_ptr<PrinterDevice> device);
// Releases the context and its device; a document still open is aborted (its file is not
// written).
int DeleteDC(HDC dc);

// A held device context, deleted with DeleteDC when its holder lets it go.
struct DeleteDCOnRelease {
  void operator()(DeviceContext* dc) const { DeleteDC(dc); }
};
using UniqueDC = std::unique_ptr<DeviceContext, DeleteDCOnRelease>;

// The device behind dc: its geometry, its sink, the page being composed. Null for a null dc.
PrinterDevice* DeviceOf(HDC dc);

int GetDeviceCaps(HDC dc, int index);
// Why the last call on dc failed ("" when none has).
const std::string& LastDeviceError(HDC dc);
// Where the last finished document went (the file, or the queue and its job).
DocumentDestination LastDocumentDestination(HDC dc);
// What became of the last document beyond success ("job 12 waits on the stopped printer
// ..."); "" when there is nothing to say.
std::string LastDocumentNote(HDC dc);

int StartDocA(HDC dc, const DOCINFOA* doc);
int StartPage(HDC dc);  // starts an all-white page
int EndPage(HDC dc);    // hands the page to the sink
int EndDoc(HDC dc);
// Drops the document started (and its page): nothing reaches the printer or file.
int AbortDoc(HDC dc);

// Colour 0 (black) and every colour darker than mid grey sets ink; lighter colours clear it.
// Nonzero when the pixel lies on the page.
int SetPixelV(HDC dc, int x, int y, COLORREF color);

// PrinterDevice::DrawText on the rectangle: DT_WORDBREAK wraps lines at word boundaries,
// DT_CENTER / DT_RIGHT align each line, and drawing is cut to the rectangle unless DT_NOCLIP.
// len -1 means up to the terminator. Returns the height of the laid-out text in pixels, 0 on
// failure or for empty text.
int DrawTextA(HDC dc, const char* text, int len, RECT* rect, unsigned format);

// Copies a device-independent bitmap pixel for pixel onto the page: the w x h source
// rectangle at (xSrc, ySrc) of the bitmap (origin at its bottom-left corner for bottom-up
// bitmaps, as with the Windows call) goes to the page with its top-left corner at (x, y).
// bits holds cLines scan lines starting at scan line startScan; rows of the rectangle outside
// them are not drawn. Depths 1, 2, 4 and 8 with a colour table, uncompressed; a colour darker
// than mid grey is ink. Returns the number of scan lines given (cLines), 0 on failure.
int SetDIBitsToDevice(HDC dc, int x, int y, uint32_t w, uint32_t h, int xSrc, int ySrc,
                      uint32_t startScan, uint32_t cLines, const void* bits, const BITMAPINFO* info,
                      unsigned colorUse);

}  // namespace platform
