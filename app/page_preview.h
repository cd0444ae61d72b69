// The page a print would give, composed exactly as the print job composes it and scaled down
// for the preview window, with the printable area and every strip left off marked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/print_job.h"
#include "app/print_layout.h"
#include "app/printer_context.h"
#include "platform/controls/controls.h"
#include "platform/print/page_geometry.h"
#include "platform/print/page_raster.h"
#include "varnlib/strip/strip_image.h"

namespace kelvane {

// A strip the page lacks, or a part of a card (strip, edge line, text box) that the printable
// area cuts, and where it would stand.
struct PreviewMark {
  enum class Kind { LeftOff, Cut };
  Kind kind = Kind::LeftOff;
  int card = 0;  // 1..12
  bool bottom = false;
  platform::RECT box{};  // device pixels of the printable area
};

struct PagePreview {
  platform::PageGeometry geometry;
  std::unique_ptr<platform::PageRaster> page;  // the printable area, all paper when empty
  PrintReport report;
  std::vector<PreviewMark> marks;
};

// The sheet the print job would print on: the held printer's at layout.printDpi (its
// printable area scaled when it is held at another resolution), or with none held a Letter
// file page.
platform::PageGeometry PreviewGeometry(const PrintLayout& layout, const PrinterContext& printer);

// Composes the page of layout on geometry with the print job itself.
PagePreview ComposePreview(const PrintLayout& layout, const platform::PageGeometry& geometry,
                           varn::StripImage& image);

// The sheet scaled to fit width x height (centred on the window's grey): paper white, ink
// dark in proportion to the ink under each preview pixel, the printable area outlined in blue,
// left-off strips framed in red and cut strips in orange.
platform::TPicture PreviewPicture(const PagePreview& preview, int width, int height);

// Colours of the picture, for tests.
inline constexpr uint32_t kPreviewBackground = 0xFF808080;
inline constexpr uint32_t kPreviewPrintableEdge = 0xFF3070D0;
inline constexpr uint32_t kPreviewLeftOff = 0xFFE02020;
inline constexpr uint32_t kPreviewCut = 0xFFF09000;

// One line for under the picture: paper, resolution, cards and strips, what is left off.
std::string PreviewSummary(const PagePreview& preview);

}  // namespace kelvane
