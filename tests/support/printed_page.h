// What a printer received, decoded to its dots, and compared with the page that was composed:
// CUPS and PWG raster (1-bit K, 8-bit grey, 1-bit KCMY), HP PCL raster (the sample LaserJet and
// DeskJet drivers) and PostScript (rendered by Ghostscript at the printer's resolution).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/print/page_geometry.h"
#include "tests/support/page_capture.h"

namespace kelvane_test {

struct PrintedPage {
  int dpiX = 0;
  int dpiY = 0;
  int width = 0;  // dots
  int height = 0;
  int rowBytes = 0;
  std::vector<uint8_t> bits;  // rows first-dot-in-top-bit, 1 = black ink
  // Where the decoded image's top-left dot lies on the sheet, in dots, as the data says.
  int originX = 0;
  int originY = 0;
  // Dots that are neither paper nor pure black: grey levels, or coloured ink (C, M, Y) with
  // or without black.
  long impureDots = 0;
  std::string format;  // "CUPS raster K 1-bit" etc., for messages

  bool Ink(int x, int y) const {
    return (bits[static_cast<size_t>(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1;
  }
  void Resize(int w, int h);
  void SetInk(int x, int y) { bits[static_cast<size_t>(y) * rowBytes + x / 8] |= 0x80 >> (x % 8); }
};

// A decoded 1-bit CUPS raster page: rows first-pixel-in-top-bit, 1 = ink (K colour space).
struct RasterPage {
  unsigned width = 0;
  unsigned height = 0;
  unsigned bytesPerLine = 0;
  unsigned dpiX = 0;
  unsigned dpiY = 0;
  unsigned bitsPerPixel = 0;
  unsigned colorSpace = 0;
  unsigned margins[2] = {};  // in points, as the header gives them
  std::vector<unsigned char> bits;
};

// Every page of a raster file; false with the reason when it is not one.
bool ReadRasterFile(const std::string& path, std::vector<RasterPage>& pages, std::string& why);

// The first page of a CUPS or PWG raster file (libcups reads both).
bool DecodeRasterFile(const std::string& path, PrintedPage& page, std::string& why);
// HP PCL raster graphics as rastertohp writes them: compression modes 0 and 2, one or more
// planes (the first is black).
bool DecodePclFile(const std::string& path, PrintedPage& page, std::string& why);
// A PostScript file rendered by Ghostscript at dpi, the whole sheet.
bool DecodePostScriptFile(const std::string& path, int dpi, PrintedPage& page, std::string& why);

struct PageComparison {
  long differing = 0;    // dots that differ from the composed page blown up to the dots
  long inkDots = 0;      // black dots printed
  int dotsPerPixel = 0;  // printed dpi / composed dpi
  int originX = 0;       // where the page's printable area was found, in dots on the sheet
  int originY = 0;
  std::string first;  // where the first difference is, "" when none
};

// Compares every printed dot with the composed page (its printable area at geometry, each
// pixel a square of dots when the printer runs at a multiple of its resolution). The page is
// found on the sheet by its first ink row and column, so a placement off by a fraction of a
// pixel shows in originX/Y rather than as a difference; every dot is then compared, including
// the margins (which must be paper).
PageComparison ComparePrinted(const PrintedPage& printed, const CapturedPage& composed,
                              const platform::PageGeometry& geometry);

}  // namespace kelvane_test
