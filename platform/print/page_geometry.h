// Paper, resolution and printable area of a printer page, in device pixels.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

enum class Paper { Letter, A4 };

struct PageGeometry {
  int dpi = 0;
  int paperWidth = 0;  // whole sheet
  int paperHeight = 0;
  int offsetX = 0;  // top-left corner of the printable area on the sheet
  int offsetY = 0;
  int printableWidth = 0;
  int printableHeight = 0;
  // The sheet in points when it is not a whole number of pixels (A4 at 600 DPI is 4960.6
  // pixels wide: 4960 whole pixels on a sheet of 595.28 points); 0: the pixels' size.
  double paperWidthPoints = 0;
  double paperHeightPoints = 0;
  // Where the printable area's top-left corner lies on the sheet, in points, when that is not
  // at whole pixels: a CUPS raster driver's dots start at its imageable area's corner, which
  // may lie between two pixels of the sheet. Negative: at offsetX, offsetY.
  double offsetXPoints = -1;
  double offsetYPoints = -1;
};

double PaperWidthPoints(const PageGeometry& g);
double PaperHeightPoints(const PageGeometry& g);
double OffsetXPoints(const PageGeometry& g);
double OffsetYPoints(const PageGeometry& g);

// Margin of the file printers on every side: 0.2 inch (5.1 mm), within what common printers
// reach, and small enough that the grid of twelve cards (7.797 x 10.5 inches with its last
// edge line) fits whole on Letter and on A4 at every resolution.
inline constexpr double kFilePrinterMarginInch = 0.2;

// The sheet at dpi with equal margins on every side (in inches). Its size in pixels is rounded
// down: a pixel that only partly lies on the paper is not part of the page.
PageGeometry MakePageGeometry(Paper paper, int dpi, double marginInch = kFilePrinterMarginInch);

// The sheet and printable area as a printer reports them, in device pixels; nullopt when they
// do not describe a non-empty area inside the sheet.
std::optional<PageGeometry> MakeReportedPageGeometry(int dpi, int paperWidth, int paperHeight,
                                                     int offsetX, int offsetY, int printableWidth,
                                                     int printableHeight);

// "letter" or "a4" (any letter case).
std::optional<Paper> ParsePaper(std::string_view name);

// The resolutions the print job composes at.
inline bool IsPrintDpi(int dpi) {
  return dpi == 300 || dpi == 600 || dpi == 1200;
}

}  // namespace platform
