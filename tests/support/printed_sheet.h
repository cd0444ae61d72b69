// Sheets printed as the print job lays them out, for the scanner's tests and benches: strip s
// of the page (card s / 2, its bottom strip when s is odd) at its place, a top strip upright
// and a bottom strip turned, with the card's edge lines; drawn at 300, 600 or 1200 DPI.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/scan_simulator.h"

namespace kelvane_test {

// The raw strip `kelvane encode` makes of a synthetic card, its spare bytes after the last
// codeword given something to print (they print too).
std::vector<uint8_t> SyntheticRawStrip(uint32_t seed, bool isLong);

struct SheetStrip {
  int number;  // place on the page: 0, 1 the first card's top and bottom strip, 2, 3 the next
  std::vector<uint8_t> raw;
};

struct SheetArea {
  double left = 0, top = 0, width = 8.5, height = 11;  // inches from the page's top-left
};

// The part `area` of the page at `dpi`, white but for the strips and, with `edgeLines`, the
// lines along each printed card's top and bottom edge.
Grey PrintSheet(const std::vector<SheetStrip>& strips, int dpi, const SheetArea& area,
                bool edgeLines = true);

// Where strip `number` prints: its box's top-left corner, inches from the page's top-left.
struct SheetPlace {
  double x, y;
};
SheetPlace StripPlace(int number);

// Two cards' strips as they meet on a sheet: the first card's bottom strip (place 1, turned)
// above the next row's top strip (place 4), with the edge line between; the reader's tests and
// its envelope bench scan this crop.
inline constexpr SheetArea kTwoCardArea{-0.5, 0.9, 4.4, 1.8};
Grey PrintTwoCardCrop(const std::vector<uint8_t>& bottom, const std::vector<uint8_t>& top,
                      int printDpi);
// A gentle scan of that crop (optics blur 15 um, 0.3 degree, noise 3, seeded), which a test or
// a bench makes harsher one way at a time.
ScanSettings GentleTwoCardScan(int printDpi, int scanDpi);

// The first card of a sheet on its own, with some paper round it: its top strip (place 0) and
// its bottom strip (place 1, turned), as a phone frames it.
inline constexpr SheetArea kCardArea{-0.3, -0.25, 4.0, 2.25};
Grey PrintCard(const std::vector<uint8_t>& top, const std::vector<uint8_t>& bottom, int printDpi);
// A phone's photo of that card, square on, at `pixelsPerDot` picture pixels per dot at its
// centre: a little optics blur growing toward the corners, vignetting, the phone's sharpening,
// noise and a colour JPEG of quality 90 (seeded); a test or a bench turns the camera off square.
ScanSettings GentleCardPhoto(int printDpi, double pixelsPerDot);

}  // namespace kelvane_test
