/*
 * Builds the page preview by running the real print job on a device context whose page sink copies
 * the composed raster, then scaling that one-bit-per-pixel raster onto a window-sized picture.
 * ComposePreview pairs the sheet from PreviewGeometry with a CapturePageSink that writes into
 * PagePreview::page. It then turns the job's left-off and clipped reports into PreviewMark boxes
 * in printable-area pixels. PreviewPicture reads the page, geometry and marks to shade each
 * preview pixel by ink coverage and to draw frames, and PreviewSummary reads the same PagePreview
 * for the caption, so ComposePreview must run before either of them.
 */
#include "app/page_preview.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "platform/print/device_context.h"

namespace kelvane {
namespace {

// Keeps a copy of the page the device context composed.
class CapturePageSink final : public platform::PageSink {
 public:
  // Holds a reference to the caller's pointer, which must outlive the sink; each page written
  // replaces what it held.
  explicit CapturePageSink(std::unique_ptr<platform::PageRaster>& out) : out_(out) {}
  bool BeginDocument(const platform::PageGeometry&, std::string&) override { return true; }
  // Copies row by row into a newly allocated raster of the same size and only then replaces out_,
  // so a failed allocation leaves out_ as it was and fails the write with a message.
  bool WritePage(const platform::PageRaster& page, std::string& error) override {
    auto copy = std::make_unique<platform::PageRaster>(page.Width(), page.Height());
    if (!copy->Valid()) {
      error = "not enough memory for the preview";
      return false;
    }
    // Both rasters have the same stride: same width, same cairo format.
    for (int y = 0; y < page.Height(); ++y)
      std::memcpy(copy->MutableRow(y), page.Row(y), static_cast<size_t>(page.Stride()));
    out_ = std::move(copy);
    return true;
  }
  bool EndDocument(std::string&) override { return true; }
  void AbortDocument() override {}

 private:
  std::unique_ptr<platform::PageRaster>& out_;
};

// Grid position of card (1..12): the number of flagged cards before it.
int PositionOf(const PrintLayout& layout, int card) {
  int k = 0;
  // card is 1-based, so slots 0..card-2 are counted: card 5 with slots 0 and 2 flagged gets
  // position 2, the same k PageComposer gives it.
  for (int slot = 0; slot < card - 1; ++slot) k += layout.cards[slot].printFlag ? 1 : 0;
  return k;
}

// Box of strip 2k (top) or 2k+1 (bottom) in printable-area pixels; the 989 x 44 size is at 300 DPI
// and is multiplied by dpi / 300, so at 600 DPI it is 1978 x 88.
platform::RECT StripBox(int k, bool bottom, int dpi) {
  const int s = 2 * k + (bottom ? 1 : 0);
  const int scale = dpi / 300;
  platform::RECT r;
  r.left = StripX(s, dpi);
  r.top = StripY(s, dpi);
  r.right = r.left + 989 * scale;  // a long strip: the widest a strip can be
  r.bottom = r.top + 44 * scale;
  return r;
}

// Opaque grey in ARGB: level 255 is white paper and 0 is black; levels outside 0..255 are clamped.
uint32_t Grey(int level) {
  const auto v = static_cast<uint32_t>(std::clamp(level, 0, 255));
  return 0xFF000000u | v << 16 | v << 8 | v;
}

}  // namespace

platform::PageGeometry PreviewGeometry(const PrintLayout& layout, const PrinterContext& printer) {
  // A resolution the print job would refuse falls back to 300, so the preview still composes a
  // page.
  const int dpi = platform::IsPrintDpi(layout.printDpi) ? layout.printDpi : 300;
  if (!printer.printerDC) return platform::MakePageGeometry(platform::Paper::Letter, dpi);
  const platform::PageGeometry held = HeldPageGeometry(printer);
  // A geometry already at dpi, or one with no usable resolution to scale from, is used as held.
  if (held.dpi == dpi || held.dpi <= 0) return held;
  // The same sheet and margins at the resolution the page will be composed at.
  const auto at = [&](int pixels) {
    // The product is taken in 64 bits before the divide and then truncated: a held 600-DPI width
    // of 5100 becomes 2550 at 300 DPI.
    return static_cast<int>(static_cast<long long>(pixels) * dpi / held.dpi);
  };
  platform::PageGeometry g;
  g.dpi = dpi;
  g.paperWidth = at(held.paperWidth);
  g.paperHeight = at(held.paperHeight);
  g.offsetX = at(held.offsetX);
  g.offsetY = at(held.offsetY);
  g.printableWidth = at(held.printableWidth);
  g.printableHeight = at(held.printableHeight);
  return g;
}

PagePreview ComposePreview(const PrintLayout& layout, const platform::PageGeometry& geometry,
                           varn::StripImage& image) {
  PagePreview preview;
  preview.geometry = geometry;
  // The copy takes the geometry's resolution, so PageComposer places strips in the same pixels the
  // sink's raster has.
  PrintLayout composed = layout;
  composed.printDpi = geometry.dpi;
  PrinterContext printer;
  HoldPrinter(printer, platform::PrinterDevice::Create(
                           geometry, std::make_unique<CapturePageSink>(preview.page)));
  preview.report = RunPrintJob(composed, printer, image);
  // Releasing the device here ends the sink's use of preview.page before preview is returned.
  printer.printerDC.reset();
  // No page was captured, for instance when the job failed before writing it; an empty
  // printable-area raster is made so PreviewPicture still draws the paper and marks.
  if (!preview.page)
    preview.page =
        std::make_unique<platform::PageRaster>(geometry.printableWidth, geometry.printableHeight);
  for (const LeftOffStrip& strip : preview.report.leftOff) {
    PreviewMark mark;
    mark.kind = PreviewMark::Kind::LeftOff;
    mark.card = strip.card;
    mark.bottom = strip.bottom;
    // Left-off strips were never drawn, so their box is the widest strip's box at the card's grid
    // position, found again from the flags.
    mark.box = StripBox(PositionOf(layout, strip.card), strip.bottom, geometry.dpi);
    preview.marks.push_back(mark);
  }
  for (const ClippedPart& part : preview.report.clipped) {
    PreviewMark mark;
    mark.kind = PreviewMark::Kind::Cut;
    mark.card = part.card;
    // Text counts as a top part; only the bottom strip and the bottom edge line set bottom.
    mark.bottom = part.part == CardPart::BottomStrip || part.part == CardPart::BottomEdgeLine;
    mark.box = part.box;
    preview.marks.push_back(mark);
  }
  return preview;
}

platform::TPicture PreviewPicture(const PagePreview& preview, int width, int height) {
  platform::TPicture picture;
  // Sizes below 1 become 1, so none of the buffers below is empty.
  picture.width = std::max(width, 1);
  picture.height = std::max(height, 1);
  picture.argb.assign(static_cast<size_t>(picture.width) * picture.height, kPreviewBackground);
  const platform::PageGeometry& g = preview.geometry;
  // A sheet with no size gives just the background.
  if (g.paperWidth <= 0 || g.paperHeight <= 0) return picture;

  // The sheet, as large as fits, centred.
  const double scale = std::min(static_cast<double>(picture.width) / g.paperWidth,
                                static_cast<double>(picture.height) / g.paperHeight);
  // The scale fits the whole sheet: 2550 x 3300 into 425 x 585 takes min(0.1667, 0.1773), giving a
  // sheet of about 425 x 550 with top 17.
  const int sheetW = std::max(1, static_cast<int>(g.paperWidth * scale));
  const int sheetH = std::max(1, static_cast<int>(g.paperHeight * scale));
  const int left = (picture.width - sheetW) / 2;
  const int top = (picture.height - sheetH) / 2;
  // Maps a sheet pixel to a preview column or row, truncated; for x in 0..paperWidth-1 the result
  // stays in 0..sheetW-1.
  const auto toX = [&](long x) { return static_cast<int>(x * sheetW / g.paperWidth); };
  const auto toY = [&](long y) { return static_cast<int>(y * sheetH / g.paperHeight); };

  // Ink and pixel counts per preview pixel of the sheet.
  std::vector<uint32_t> ink(static_cast<size_t>(sheetW) * sheetH, 0);
  std::vector<uint32_t> columnPixels(static_cast<size_t>(sheetW), 0);
  std::vector<uint32_t> rowPixels(static_cast<size_t>(sheetH), 0);
  // Counts how many sheet pixels fall in each preview column and row, so coverage divides by the
  // real count: with 6 sheet columns per preview column, a fully inked block gives exactly 1.
  for (long x = 0; x < g.paperWidth; ++x) ++columnPixels[static_cast<size_t>(toX(x))];
  for (long y = 0; y < g.paperHeight; ++y) ++rowPixels[static_cast<size_t>(toY(y))];

  const platform::PageRaster* page = preview.page.get();
  if (page && page->Valid()) {
    // The raster is read as one bit per pixel, with bit i of byte b being column 8b+i; the last
    // byte may reach past Width.
    const int bytes = (page->Width() + 7) / 8;
    // Preview columns of the first and last pixel of each byte: most bytes fall in one.
    std::vector<int> firstColumn(static_cast<size_t>(bytes)),
        lastColumn(static_cast<size_t>(bytes));
    for (int b = 0; b < bytes; ++b) {
      firstColumn[static_cast<size_t>(b)] = toX(g.offsetX + 8L * b);
      // The last byte's range stops at the last real column.
      lastColumn[static_cast<size_t>(b)] =
          toX(g.offsetX + std::min(8L * b + 7, static_cast<long>(page->Width()) - 1));
    }
    for (int y = 0; y < page->Height(); ++y) {
      const uint8_t* row = page->Row(y);
      uint32_t* out = &ink[static_cast<size_t>(toY(g.offsetY + y)) * sheetW];
      for (int b = 0; b < bytes; ++b) {
        const uint8_t v = row[b];
        if (!v) continue;
        // When the whole byte lands in one preview column, all its set bits are added there at
        // once.
        if (firstColumn[static_cast<size_t>(b)] == lastColumn[static_cast<size_t>(b)]) {
          out[firstColumn[static_cast<size_t>(b)]] += static_cast<uint32_t>(std::popcount(v));
          continue;
        }
        // Otherwise each set bit goes to its own column.
        for (int bit = 0; bit < 8; ++bit)
          if (v >> bit & 1) ++out[toX(g.offsetX + 8L * b + bit)];
      }
    }
  }
  for (int y = 0; y < sheetH; ++y)
    for (int x = 0; x < sheetW; ++x) {
      const double pixels = static_cast<double>(columnPixels[static_cast<size_t>(x)]) *
                            rowPixels[static_cast<size_t>(y)];
      // Takes the ink share of the sheet pixels under this preview pixel, capped at 1, and rounds
      // it with the 255.5: half covered gives 128, uncovered 255, fully covered 0.
      const double covered = pixels > 0 ? ink[static_cast<size_t>(y) * sheetW + x] / pixels : 0;
      picture.argb[static_cast<size_t>(top + y) * picture.width + left + x] =
          Grey(static_cast<int>(255.5 - 255.0 * std::min(covered, 1.0)));
    }

  // Frames, in sheet pixels; at least one preview pixel apart so that they show.
  const auto frame = [&](long x0, long y0, long x1, long y1, uint32_t colour) {
    // Corners are clamped onto the sheet, and the far edges are pushed at least two preview pixels
    // past the near ones, so a mark one sheet pixel wide still shows as a box with a hollow
    // column.
    const int a = left + std::clamp(toX(x0), 0, sheetW - 1);
    const int b = top + std::clamp(toY(y0), 0, sheetH - 1);
    const int c = left + std::clamp(std::max(toX(x1), toX(x0) + 2), 0, sheetW - 1);
    const int d = top + std::clamp(std::max(toY(y1), toY(y0) + 2), 0, sheetH - 1);
    for (int x = a; x <= c; ++x) {
      picture.argb[static_cast<size_t>(b) * picture.width + x] = colour;
      picture.argb[static_cast<size_t>(d) * picture.width + x] = colour;
    }
    for (int y = b; y <= d; ++y) {
      picture.argb[static_cast<size_t>(y) * picture.width + a] = colour;
      picture.argb[static_cast<size_t>(y) * picture.width + c] = colour;
    }
  };
  // The printable area's edge lies just outside it, so that it covers no ink.
  frame(g.offsetX - 1, g.offsetY - 1, g.offsetX + g.printableWidth, g.offsetY + g.printableHeight,
        kPreviewPrintableEdge);
  // Mark boxes are in printable-area pixels, so the printable area's offset moves them onto the
  // sheet.
  for (const PreviewMark& m : preview.marks)
    frame(g.offsetX + m.box.left, g.offsetY + m.box.top, g.offsetX + m.box.right,
          g.offsetY + m.box.bottom,
          m.kind == PreviewMark::Kind::LeftOff ? kPreviewLeftOff : kPreviewCut);
  return picture;
}

// A Letter sheet at 300 DPI (2550 x 3300) reads "8.50 x 11.00 in, 300 DPI: 4 strips on the page",
// with the left-off and cut counts added only when nonzero; a zero dpi shows 0.00 sizes.
std::string PreviewSummary(const PagePreview& preview) {
  const platform::PageGeometry& g = preview.geometry;
  char sheet[64];
  std::snprintf(sheet, sizeof sheet, "%.2f x %.2f in, ",
                g.dpi > 0 ? static_cast<double>(g.paperWidth) / g.dpi : 0.0,
                g.dpi > 0 ? static_cast<double>(g.paperHeight) / g.dpi : 0.0);
  std::string s = sheet + std::to_string(g.dpi) +
                  " DPI: " + std::to_string(preview.report.stripsDrawn) + " strips on the page";
  int leftOff = 0, cut = 0;
  for (const PreviewMark& m : preview.marks)
    (m.kind == PreviewMark::Kind::LeftOff ? leftOff : cut)++;
  if (leftOff) s += ", " + std::to_string(leftOff) + " left off (red)";
  if (cut) s += ", " + std::to_string(cut) + " parts cut (orange)";
  return s;
}

}  // namespace kelvane
