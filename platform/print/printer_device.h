// The printer device: composes the printable area of one page at the device resolution as a
// one-bit raster (PageRaster) and hands each finished page to its PageSink. Every pixel is ink
// or paper; nothing is scaled, smoothed or grey. Coordinates are device pixels with the origin
// at the top-left corner of the printable area; drawing outside it is cut off.
//
// One owner holds a device (std::unique_ptr); destroying it aborts a document still open, so
// nothing half-written reaches the printer or a file. Every call that can fail returns why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/print/page_geometry.h"
#include "platform/print/page_raster.h"
#include "platform/print/page_sink.h"

namespace platform {

// The outcome of a device call: done, with what the call gives (the job number of a started
// document, the height of drawn text), or failed, with the reason.
class [[nodiscard]] DeviceResult {
 public:
  static DeviceResult Done(int value = 1) { return DeviceResult(value, {}); }
  // A failure always carries a reason, so that it never reads as done.
  static DeviceResult Failed(std::string why) {
    return DeviceResult(0, why.empty() ? "the printer failed" : std::move(why));
  }

  bool Ok() const { return error_.empty(); }
  explicit operator bool() const { return Ok(); }
  int Value() const { return value_; }
  const std::string& Error() const { return error_; }  // "" when done

 private:
  DeviceResult(int value, std::string error) : value_(value), error_(std::move(error)) {}
  int value_;
  std::string error_;
};

// The font text is drawn in. Sized in points, so it is the same size on paper at every
// resolution.
inline constexpr const char* kDeviceFont = "DejaVu Sans 10";

// A text box in device pixels; right and bottom are exclusive.
struct TextBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

enum class TextAlign { Left, Centre, Right };

struct TextLayout {
  TextAlign align = TextAlign::Left;
  bool wordBreak = false;  // wrap lines at word boundaries to the box's width
  bool clip = true;        // cut the drawing to the box
};

// A device-independent bitmap's rows as the device copies them: `depth` bits per pixel
// (1, 2, 4 or 8), rows of ((width * depth + 31) / 32) * 4 bytes, and for every colour index
// whether it is ink. `rows` holds `lineCount` scan lines starting at scan line `firstLine`;
// scan lines count from the bottom of a bottom-up bitmap and from the top otherwise.
struct BitmapRows {
  int32_t width = 0;
  int32_t height = 0;  // > 0
  bool bottomUp = true;
  int depth = 1;
  const bool* inkOfIndex = nullptr;  // 2^depth entries
  const uint8_t* rows = nullptr;
  uint32_t firstLine = 0;
  uint32_t lineCount = 0;
};

// The part of a bitmap to copy: w x h pixels at (x, y), in the bitmap's own orientation
// (origin at its bottom-left corner for a bottom-up bitmap).
struct SourceRect {
  int x = 0;
  int y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
};

class PrinterDevice {
 public:
  // A device on the given page and sink (neither null).
  static std::unique_ptr<PrinterDevice> Create(const PageGeometry& geometry,
                                               std::unique_ptr<PageSink> sink);
  ~PrinterDevice();
  PrinterDevice(const PrinterDevice&) = delete;
  PrinterDevice& operator=(const PrinterDevice&) = delete;

  const PageGeometry& Geometry() const { return geometry_; }
  // Where the pages go: what became of the last document, whether bitmaps are taken.
  const PageSink& Sink() const { return *sink_; }
  // The page being composed, for inspection; null outside StartPage..EndPage.
  const PageRaster* CurrentPage() const { return page_.get(); }

  // Opens a document on the sink; the value is the device's job number, 1 for the first.
  DeviceResult StartDocument();
  DeviceResult StartPage();  // an all-white page
  DeviceResult EndPage();    // hands the page to the sink
  // Ends the document: only now does a file appear under its name. After a failed EndPage
  // the document is aborted and that failure's reason is given again.
  DeviceResult EndDocument();
  // Drops the document started and its page: nothing reaches the printer or file.
  DeviceResult Abort();

  // Sets or clears one pixel; false when it lies off the page or no page is started.
  bool SetPixel(int x, int y, bool ink);

  // Lays text out in kDeviceFont with pango, one bit per pixel and no anti-aliasing, from the
  // top of the box: wordBreak wraps lines at word boundaries to the box's width (a word wider
  // than the box is broken), the alignment places each line, and CR LF (or a lone CR or LF)
  // starts a new line. Text that is not UTF-8 is read as Windows-1252, the code page of the
  // platform layouts were first written on, as the window reads it. The value is the height
  // of the laid-out text in pixels, 0 for empty text or an empty box.
  DeviceResult DrawText(std::string_view text, const TextBox& box, const TextLayout& layout);

  // Copies the source rectangle of bitmap pixel for pixel onto the page with its top-left
  // corner at (x, y): an index whose colour is ink sets ink, any other clears it. Rows of the
  // rectangle outside the given scan lines are not drawn.
  DeviceResult DrawBitmap(int x, int y, const SourceRect& source, const BitmapRows& bitmap);

 private:
  PrinterDevice(const PageGeometry& geometry, std::unique_ptr<PageSink> sink);
  void AbortDocument();

  PageGeometry geometry_;
  std::unique_ptr<PageSink> sink_;
  std::unique_ptr<PageRaster> page_;
  bool inDocument_ = false;
  std::string sinkFailure_;  // why the sink failed: the document can only be aborted
  int jobNumber_ = 0;
};

}  // namespace platform
