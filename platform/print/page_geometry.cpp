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
  return {8.5, 11.0};
}

int ToPixels(double inches, int dpi) {
  return static_cast<int>(std::lround(inches * dpi));
}

}  // namespace

PageGeometry MakePageGeometry(Paper paper, int dpi, double marginInch) {
  const PaperInches size = PaperSize(paper);
  PageGeometry g;
  g.dpi = dpi;
  g.paperWidth = ToPixels(size.width, dpi);
  g.paperHeight = ToPixels(size.height, dpi);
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
  return PageGeometry{dpi,     paperWidth,     paperHeight,    offsetX,
                      offsetY, printableWidth, printableHeight};
}

std::optional<Paper> ParsePaper(std::string_view name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "letter") return Paper::Letter;
  if (lower == "a4") return Paper::A4;
  return std::nullopt;
}

}  // namespace platform
