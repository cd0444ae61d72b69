#include "platform/print/printer_device.h"

#include <glib-object.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <utility>

#include "platform/text/display_text.h"

namespace platform {

namespace {

// One font map for the process. Its fonts, and the caches cairo and fontconfig keep for them,
// live to the end of the process: cairo's reset of its static data is a leak-checking aid that
// asserts when any font is still referenced anywhere, and pango can still hold one at exit, so
// calling it from an exit handler aborted a finished print now and then.
PangoFontMap* TextFontMap() {
  static PangoFontMap* map = pango_cairo_font_map_new();
  return map;
}

}  // namespace

std::unique_ptr<PrinterDevice> PrinterDevice::Create(const PageGeometry& geometry,
                                                     std::unique_ptr<PageSink> sink) {
  return std::unique_ptr<PrinterDevice>(new PrinterDevice(geometry, std::move(sink)));
}

PrinterDevice::PrinterDevice(const PageGeometry& geometry, std::unique_ptr<PageSink> sink)
    : geometry_(geometry), sink_(std::move(sink)) {}

PrinterDevice::~PrinterDevice() {
  AbortDocument();
}

void PrinterDevice::AbortDocument() {
  if (inDocument_) sink_->AbortDocument();
  inDocument_ = false;
  page_.reset();
}

DeviceResult PrinterDevice::StartDocument() {
  if (inDocument_) return DeviceResult::Failed("a document is already started");
  sinkFailure_.clear();
  std::string error;
  if (!sink_->BeginDocument(geometry_, error)) return DeviceResult::Failed(std::move(error));
  inDocument_ = true;
  return DeviceResult::Done(++jobNumber_);
}

DeviceResult PrinterDevice::StartPage() {
  if (!inDocument_ || !sinkFailure_.empty()) return DeviceResult::Failed("no document is started");
  if (page_) return DeviceResult::Failed("a page is already started");
  auto page = std::make_unique<PageRaster>(geometry_.printableWidth, geometry_.printableHeight);
  if (!page->Valid()) return DeviceResult::Failed("not enough memory for the page");
  page_ = std::move(page);
  return DeviceResult::Done();
}

DeviceResult PrinterDevice::EndPage() {
  if (!page_) return DeviceResult::Failed("no page is started");
  std::string error;
  const bool ok = sink_->WritePage(*page_, error);
  page_.reset();
  if (!ok) {
    sinkFailure_ = DeviceResult::Failed(std::move(error)).Error();
    return DeviceResult::Failed(sinkFailure_);
  }
  return DeviceResult::Done();
}

DeviceResult PrinterDevice::EndDocument() {
  if (!inDocument_) return DeviceResult::Failed("no document is started");
  if (!sinkFailure_.empty()) {
    AbortDocument();
    return DeviceResult::Failed(sinkFailure_);
  }
  page_.reset();  // a page never ended is dropped, as a spooler drops it
  inDocument_ = false;
  std::string error;
  if (!sink_->EndDocument(error)) {
    sink_->AbortDocument();
    return DeviceResult::Failed(std::move(error));
  }
  return DeviceResult::Done();
}

DeviceResult PrinterDevice::Abort() {
  if (!inDocument_) return DeviceResult::Failed("no document is started");
  AbortDocument();
  return DeviceResult::Done();
}

bool PrinterDevice::SetPixel(int x, int y, bool ink) {
  PageRaster* page = page_.get();
  if (!page || x < 0 || y < 0 || x >= page->Width() || y >= page->Height()) return false;
  page->SetInk(x, y, ink);
  return true;
}

DeviceResult PrinterDevice::DrawText(std::string_view text, const TextBox& box,
                                     const TextLayout& textLayout) {
  PageRaster* page = page_.get();
  if (!page) return DeviceResult::Failed("no page is started");
  if (text.empty()) return DeviceResult::Done(0);
  // Pango takes UTF-8; the layout's texts are the user's bytes, read as the window reads them.
  const std::string utf8 = DisplayText(text);
  const int boxWidth = box.right - box.left;
  const int boxHeight = box.bottom - box.top;
  if (boxWidth <= 0 || boxHeight <= 0) return DeviceResult::Done(0);

  cairo_t* cr = cairo_create(page->BeginCairo());
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  if (textLayout.clip) {
    cairo_rectangle(cr, box.left, box.top, boxWidth, boxHeight);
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
  pango_cairo_context_set_resolution(context, geometry_.dpi);
  pango_cairo_update_context(cr, context);

  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string(kDeviceFont);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  pango_layout_set_width(layout, boxWidth * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout, textLayout.align == TextAlign::Centre  ? PANGO_ALIGN_CENTER
                                     : textLayout.align == TextAlign::Right ? PANGO_ALIGN_RIGHT
                                                                            : PANGO_ALIGN_LEFT);
  if (!textLayout.wordBreak) {
    // Without word breaks only the text's own line breaks end a line; a line wider than the
    // box keeps its alignment about the box.
    pango_layout_set_width(layout, -1);
  }
  int textWidth = 0;
  int textHeight = 0;
  pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
  double left = box.left;
  if (!textLayout.wordBreak) {
    if (textLayout.align == TextAlign::Centre) left += (boxWidth - textWidth) / 2.0;
    if (textLayout.align == TextAlign::Right) left += boxWidth - textWidth;
  }
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_move_to(cr, left, box.top);
  pango_cairo_show_layout(cr, layout);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  g_object_unref(layout);
  g_object_unref(context);
  cairo_destroy(cr);
  page->EndCairo();
  if (!ok) return DeviceResult::Failed("text could not be drawn");
  return DeviceResult::Done(textHeight > 0 ? textHeight : 1);
}

DeviceResult PrinterDevice::DrawBitmap(int x, int y, const SourceRect& source,
                                       const BitmapRows& bitmap) {
  PageRaster* page = page_.get();
  if (!page) return DeviceResult::Failed("no page is started");
  const int depth = bitmap.depth;
  if ((depth != 1 && depth != 2 && depth != 4 && depth != 8) || bitmap.width <= 0 ||
      bitmap.height <= 0 || !bitmap.inkOfIndex || !bitmap.rows)
    return DeviceResult::Failed("unsupported bitmap");
  const long width = bitmap.width;
  const long height = bitmap.height;
  const long stride = ((width * depth + 31) / 32) * 4;
  const int mask = (1 << depth) - 1;
  const int perByte = 8 / depth;
  const long firstLine = static_cast<long>(bitmap.firstLine);
  const long endLine = firstLine + static_cast<long>(bitmap.lineCount);

  // Source rectangle in scan line numbers, which count from the bitmap's bottom for a
  // bottom-up bitmap and from its top for a top-down one; destination row 0 shows the
  // rectangle's top line.
  for (long dy = 0; dy < static_cast<long>(source.h); ++dy) {
    const long py = y + dy;
    if (py < 0 || py >= page->Height()) continue;
    const long line = bitmap.bottomUp
                          ? static_cast<long>(source.y) + static_cast<long>(source.h) - 1 - dy
                          : static_cast<long>(source.y) + dy;
    if (line < 0 || line >= height || line < firstLine || line >= endLine) continue;
    const uint8_t* row = bitmap.rows + (line - firstLine) * stride;
    for (long dx = 0; dx < static_cast<long>(source.w); ++dx) {
      const long px = x + dx;
      const long sx = source.x + dx;
      if (px < 0 || px >= page->Width() || sx < 0 || sx >= width) continue;
      const int shift = 8 - depth * (1 + static_cast<int>(sx % perByte));
      const int index = (row[sx / perByte] >> shift) & mask;
      page->SetInk(static_cast<int>(px), static_cast<int>(py), bitmap.inkOfIndex[index]);
    }
  }
  return DeviceResult::Done();
}

}  // namespace platform
