#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/print/device_context.h"

#include "platform/controls/display_text.h"

namespace platform {

struct DeviceContext {
  PageGeometry geometry;
  std::unique_ptr<PageSink> sink;
  std::unique_ptr<PageRaster> page;
  bool inDocument = false;
  bool failed = false;  // the sink failed: the document can only be aborted
  int jobNumber = 0;
  std::string error;
};

namespace {

bool IsInk(uint8_t red, uint8_t green, uint8_t blue) {
  return red + green + blue < 3 * 128;
}

bool IsInk(COLORREF c) {
  return IsInk(static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
               static_cast<uint8_t>(c >> 16));
}

int Fail(HDC dc, std::string why) {
  dc->error = std::move(why);
  return 0;
}

void AbortDocument(HDC dc) {
  if (dc->inDocument) dc->sink->AbortDocument();
  dc->inDocument = false;
  dc->page.reset();
}

bool gReleaseFontCachesAtExit = true;

// One font map for the process, released at exit together with the font caches of cairo and
// fontconfig, which otherwise stay allocated to the end and read as leaks in checked builds.
PangoFontMap* TextFontMap() {
  static PangoFontMap* map = [] {
    PangoFontMap* created = pango_cairo_font_map_new();
    std::atexit([] {
      g_object_unref(map);
      // A toolkit that keeps cairo fonts of its own to the end must keep the caches too:
      // resetting them under its live fonts aborts in cairo.
      if (!gReleaseFontCachesAtExit) return;
      cairo_debug_reset_static_data();
      FcFini();
    });
    return created;
  }();
  return map;
}

}  // namespace

void KeepFontCachesAtExit() {
  gReleaseFontCachesAtExit = false;
}

HDC CreatePrinterDC(const PageGeometry& geometry, std::unique_ptr<PageSink> sink) {
  auto* dc = new DeviceContext;
  dc->geometry = geometry;
  dc->sink = std::move(sink);
  return dc;
}

int DeleteDC(HDC dc) {
  if (!dc) return 0;
  AbortDocument(dc);
  delete dc;
  return 1;
}

int GetDeviceCaps(HDC dc, int index) {
  const PageGeometry& g = dc->geometry;
  switch (index) {
    case HORZRES:
      return g.printableWidth;
    case VERTRES:
      return g.printableHeight;
    case RASTERCAPS:
      return dc->sink->TakesBitmaps() ? RC_BITBLT | RC_DIBTODEV : RC_BITBLT;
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
      return 0;
  }
}

const PageGeometry& DeviceGeometry(HDC dc) {
  return dc->geometry;
}
const PageSink* DeviceSink(HDC dc) {
  return dc ? dc->sink.get() : nullptr;
}
const std::string& LastDeviceError(HDC dc) {
  return dc->error;
}
const PageRaster* CurrentPage(HDC dc) {
  return dc->page.get();
}

int StartDocA(HDC dc, const DOCINFOA* doc) {
  // 20 is the record's size where pointers are 32 bits wide, as callers written for that
  // platform fill it in.
  if (!doc || (doc->cbSize != static_cast<int32_t>(sizeof(DOCINFOA)) && doc->cbSize != 20))
    return Fail(dc, "invalid document record");
  if (dc->inDocument) return Fail(dc, "a document is already started");
  dc->error.clear();
  dc->failed = false;
  if (!dc->sink->BeginDocument(dc->geometry, dc->error)) return 0;
  dc->inDocument = true;
  return ++dc->jobNumber;
}

int StartPage(HDC dc) {
  if (!dc->inDocument || dc->failed) return Fail(dc, "no document is started");
  if (dc->page) return Fail(dc, "a page is already started");
  auto page =
      std::make_unique<PageRaster>(dc->geometry.printableWidth, dc->geometry.printableHeight);
  if (!page->Valid()) return Fail(dc, "not enough memory for the page");
  dc->page = std::move(page);
  return 1;
}

int EndPage(HDC dc) {
  if (!dc->page) return Fail(dc, "no page is started");
  const bool ok = dc->sink->WritePage(*dc->page, dc->error);
  dc->page.reset();
  if (!ok) {
    dc->failed = true;
    return 0;
  }
  return 1;
}

std::string LastDocumentDestination(HDC dc) {
  return dc ? dc->sink->LastDestination() : "";
}

int EndDoc(HDC dc) {
  if (!dc->inDocument) return Fail(dc, "no document is started");
  if (dc->failed) {
    AbortDocument(dc);
    return 0;  // the error of the failed call stays
  }
  dc->page.reset();  // a page never ended is dropped, as a spooler drops it
  dc->inDocument = false;
  if (!dc->sink->EndDocument(dc->error)) {
    dc->sink->AbortDocument();
    return 0;
  }
  return 1;
}

int AbortDoc(HDC dc) {
  if (!dc->inDocument) return Fail(dc, "no document is started");
  AbortDocument(dc);
  return 1;
}

int SetPixelV(HDC dc, int x, int y, COLORREF color) {
  PageRaster* page = dc->page.get();
  if (!page || x < 0 || y < 0 || x >= page->Width() || y >= page->Height()) return 0;
  page->SetInk(x, y, IsInk(color));
  return 1;
}

int DrawTextA(HDC dc, const char* text, int len, RECT* rect, unsigned format) {
  PageRaster* page = dc->page.get();
  if (!page) return Fail(dc, "no page is started");
  if (!text || !rect) return Fail(dc, "no text or rectangle");
  if (format & ~(DT_CENTER | DT_RIGHT | DT_WORDBREAK | DT_NOCLIP))
    return Fail(dc, "unsupported text format");
  const size_t n = len < 0 ? std::strlen(text) : static_cast<size_t>(len);
  if (n == 0) return 0;
  // Pango takes UTF-8; the layout's texts are the user's bytes, read as the window reads them.
  const std::string utf8 = DisplayText(std::string_view(text, n));
  const int boxWidth = rect->right - rect->left;
  const int boxHeight = rect->bottom - rect->top;
  if (boxWidth <= 0 || boxHeight <= 0) return 0;

  cairo_t* cr = cairo_create(page->BeginCairo());
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  if (!(format & DT_NOCLIP)) {
    cairo_rectangle(cr, rect->left, rect->top, boxWidth, boxHeight);
    cairo_clip(cr);
  }
  PangoContext* context = pango_font_map_create_context(TextFontMap());
  // Fixed options so that lines break the same way on every machine, and no grey edges.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context, dc->geometry.dpi);
  pango_cairo_update_context(cr, context);

  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string(kDeviceFont);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  pango_layout_set_width(layout, boxWidth * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout, (format & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                     : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                           : PANGO_ALIGN_LEFT);
  if (!(format & DT_WORDBREAK)) {
    // Without word breaks only the text's own line breaks end a line; a line wider than the
    // box keeps its alignment about the box.
    pango_layout_set_width(layout, -1);
  }
  int textWidth = 0;
  int textHeight = 0;
  pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
  double left = rect->left;
  if (!(format & DT_WORDBREAK)) {
    if (format & DT_CENTER) left += (boxWidth - textWidth) / 2.0;
    if (format & DT_RIGHT) left += boxWidth - textWidth;
  }
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_move_to(cr, left, rect->top);
  pango_cairo_show_layout(cr, layout);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  g_object_unref(layout);
  g_object_unref(context);
  cairo_destroy(cr);
  page->EndCairo();
  if (!ok) return Fail(dc, "text could not be drawn");
  return textHeight > 0 ? textHeight : 1;
}

int SetDIBitsToDevice(HDC dc, int x, int y, uint32_t w, uint32_t h, int xSrc, int ySrc,
                      uint32_t startScan, uint32_t cLines, const void* bits, const BITMAPINFO* info,
                      unsigned colorUse) {
  PageRaster* page = dc->page.get();
  if (!page) return Fail(dc, "no page is started");
  if (!bits || !info || colorUse != DIB_RGB_COLORS) return Fail(dc, "invalid bitmap arguments");
  const BITMAPINFOHEADER& hdr = info->bmiHeader;
  const int depth = hdr.biBitCount;
  if (hdr.biSize < sizeof(BITMAPINFOHEADER) || hdr.biCompression != BI_RGB ||
      (depth != 1 && depth != 2 && depth != 4 && depth != 8) || hdr.biWidth <= 0 ||
      hdr.biHeight == 0 || hdr.biHeight == std::numeric_limits<int32_t>::min())
    return Fail(dc, "unsupported bitmap");
  const long width = hdr.biWidth;
  const bool bottomUp = hdr.biHeight > 0;
  const long height = bottomUp ? hdr.biHeight : -static_cast<long>(hdr.biHeight);
  const long colours = 1L << depth;
  const long used = hdr.biClrUsed == 0 || hdr.biClrUsed > static_cast<uint32_t>(colours)
                        ? colours
                        : static_cast<long>(hdr.biClrUsed);
  const auto* table =
      reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + hdr.biSize);
  bool inkOf[256] = {};
  for (long i = 0; i < used; ++i)
    inkOf[i] = IsInk(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue);

  const long stride = ((width * depth + 31) / 32) * 4;
  const auto* rows = static_cast<const uint8_t*>(bits);
  const int mask = (1 << depth) - 1;
  const int perByte = 8 / depth;

  // Source rectangle in scan line numbers, which count from the bitmap's bottom for a
  // bottom-up bitmap and from its top for a top-down one; destination row 0 shows the
  // rectangle's top line.
  for (long dy = 0; dy < static_cast<long>(h); ++dy) {
    const long py = y + dy;
    if (py < 0 || py >= page->Height()) continue;
    const long line = bottomUp ? static_cast<long>(ySrc) + static_cast<long>(h) - 1 - dy
                               : static_cast<long>(ySrc) + dy;
    if (line < 0 || line >= height) continue;
    if (line < static_cast<long>(startScan) ||
        line >= static_cast<long>(startScan) + static_cast<long>(cLines))
      continue;
    const uint8_t* row = rows + (line - static_cast<long>(startScan)) * stride;
    for (long dx = 0; dx < static_cast<long>(w); ++dx) {
      const long px = x + dx;
      const long sx = xSrc + dx;
      if (px < 0 || px >= page->Width() || sx < 0 || sx >= width) continue;
      const int shift = 8 - depth * (1 + static_cast<int>(sx % perByte));
      const int index = (row[sx / perByte] >> shift) & mask;
      page->SetInk(static_cast<int>(px), static_cast<int>(py), index < used && inkOf[index]);
    }
  }
  return static_cast<int>(cLines);
}

}  // namespace platform
