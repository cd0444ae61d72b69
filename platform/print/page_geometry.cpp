/*
 * Builds page geometries in two ways: from a named paper and an equal margin at a given dpi, or
 * from a printer's own pixel figures once they are checked to describe a non-empty area inside the
 * sheet. The point helpers return the stored point values when these are set, and otherwise derive
 * points from pixels at dpi. ParsePaper maps a name to a Paper.
 */
#include "platform/print/page_geometry.h"

#include <cctype>
#include <cmath>
#include <string>

namespace platform {

namespace {

struct PaperInches {
  double width;
  double height;
};

PaperInches PaperSize(Paper paper) {
  switch (paper) {
    case Paper::A4:
      return {210.0 / 25.4, 297.0 / 25.4};
    case Paper::Letter:
      break;
  }
  // Letter, and any value the switch does not name, gets the Letter size.
  return {8.5, 11.0};
}

int ToPixels(double inches, int dpi) {
  return static_cast<int>(std::lround(inches * dpi));
}

// Whole pixels on the paper; the slack absorbs the rounding of sizes given in millimetres.
int WholePixels(double inches, int dpi) {
  // For example, A4 at 600 DPI is 8.2677 inches × 600 = 4960.6 pixels, so the sheet is 4960 pixels
  // wide.
  return static_cast<int>(std::floor(inches * dpi + 1e-6));
}

}  // namespace

PageGeometry MakePageGeometry(Paper paper, int dpi, double marginInch) {
  const PaperInches size = PaperSize(paper);
  PageGeometry g;
  g.dpi = dpi;
  g.paperWidth = WholePixels(size.width, dpi);
  g.paperHeight = WholePixels(size.height, dpi);
  g.paperWidthPoints = size.width * 72.0;
  g.paperHeightPoints = size.height * 72.0;
  // At 600 DPI the 0.2 inch margin is 120 pixels, so Letter's 5100 pixels leave 4860 printable.
  g.offsetX = ToPixels(marginInch, dpi);
  g.offsetY = g.offsetX;
  g.printableWidth = g.paperWidth - 2 * g.offsetX;
  g.printableHeight = g.paperHeight - 2 * g.offsetY;
  return g;
}

std::optional<PageGeometry> MakeReportedPageGeometry(int dpi, int paperWidth, int paperHeight,
                                                     int offsetX, int offsetY, int printableWidth,
                                                     int printableHeight) {
  if (dpi <= 0 || offsetX < 0 || offsetY < 0 || printableWidth <= 0 || printableHeight <= 0)
    return std::nullopt;
  if (static_cast<long>(offsetX) + printableWidth > paperWidth ||
      static_cast<long>(offsetY) + printableHeight > paperHeight)
    return std::nullopt;
  // The point fields keep their defaults (0 and -1), so the point helpers derive from pixels.
  return PageGeometry{dpi,     paperWidth,     paperHeight,    offsetX,
                      offsetY, printableWidth, printableHeight};
}

double PaperWidthPoints(const PageGeometry& g) {
  // For example, 5100 pixels at 600 DPI give 612 points.
  return g.paperWidthPoints > 0 ? g.paperWidthPoints : g.paperWidth * 72.0 / g.dpi;
}

double PaperHeightPoints(const PageGeometry& g) {
  return g.paperHeightPoints > 0 ? g.paperHeightPoints : g.paperHeight * 72.0 / g.dpi;
}

double OffsetXPoints(const PageGeometry& g) {
  return g.offsetXPoints >= 0 ? g.offsetXPoints : g.offsetX * 72.0 / g.dpi;
}

double OffsetYPoints(const PageGeometry& g) {
  return g.offsetYPoints >= 0 ? g.offsetYPoints : g.offsetY * 72.0 / g.dpi;
}

std::optional<Paper> ParsePaper(std::string_view name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "letter") return Paper::Letter;
  if (lower == "a4") return Paper::A4;
  return std::nullopt;
}

}  // namespace platform
