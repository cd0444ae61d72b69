// Flatbed scans and phone photos of printed pages, simulated from the physics of toner, paper,
// scanner and camera, seeded: the page printed at a scale (as a viewer's "fit to page" does,
// resampled onto the printer's own grid) with its toner spread or thinned (rounded dots), the
// sheet laid on the glass turned and skewed or seen by a camera off square, the optics' blur
// (growing toward a photo's corners), sensor pixels that average their area, an uneven lamp or
// a vignette, gamma-encoded grey, sensor noise, a phone's sharpening, JPEG (colour 4:2:0 from a
// phone), and scratches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvane_test {

// 8-bit grey, 0 black, rows packed.
struct Grey {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Scratch {
  double x0, y0, x1, y1;  // inches on the scan, drawn last
  double width;           // inches
  uint8_t level;          // 255 a white scratch (ink scraped off), 0 a black one
};

// A phone held over the sheet instead of a scanner: a pinhole camera `distance` inches from the
// scanned part's centre, the sheet turned `tiltDegrees` about its own x axis (its top edge away
// from the camera for positive angles) and `panDegrees` about its y axis (its right edge
// away), then rolled in the picture by the scan's quarter turns and degrees. The scan's
// resolution is the picture's pixels per sheet inch at its centre; the far side comes out
// smaller, the near side larger, and the strips' edges converge.
struct Camera {
  bool on = false;
  double tiltDegrees = 0, panDegrees = 0;
  double distance = 3.4;       // about a card's width: a phone close enough to fill its frame
  double focusFalloffUm = 0;   // optics blur (sigma, um on the sheet) added at the corners
  double vignetting = 0;       // light lost at the corners (0.3: 30 % darker)
  double sharpen = 0;          // a phone's unsharp mask: 0.8 adds 80 % of the detail again
  double sharpenRadius = 1.5;  // its Gaussian, pixels
  bool colourJpeg = false;     // JPEG of a colour picture, chroma at half resolution (4:2:0)
};

struct ScanSettings {
  // The printer: the page image's resolution, the scale it printed at (0.97 for "fit to
  // page"), and how far its toner spreads each dot's edge (below 0: thinner dots, as from a
  // worn cartridge or a toner-saving mode). Toner rounds the corners of every dot.
  // `printerDpi` (0: none) is the printer's own grid: the page is resampled onto it at the
  // print scale, pixel by nearest pixel, as a viewer printing "fit to page" does, so that at
  // 97 % on a grid the page's own one pixel column and row in about 33 is lost, and on a
  // finer grid one in about 33 comes out narrower.
  int printDpi = 600;
  double printScale = 1;
  int printerDpi = 0;
  double inkSpreadUm = 0;
  double inkRoundingUm = 6;
  double paperReflectance = 0.86, inkReflectance = 0.015;

  // The sheet on the glass: the part scanned, in inches of the printed sheet from its top-left
  // corner; turned by quarter turns (anticlockwise as the image shows it: one turn puts the
  // sheet's top at the image's left) and skewed by `degrees` more, about that part's centre.
  double left = 0, top = 0, width = 8.5, height = 11;
  int quarterTurns = 0;
  double degrees = 0;

  // The scanner: resolution, optics blur (Gaussian sigma) in micrometres on the sheet and, for
  // a scanner that interpolates beyond its optics, in scan pixels; the lamp's fall-off from the
  // image's left edge to its right (0.3: 30% darker); grey = 255 * light^(1 / gamma); sensor
  // noise (sigma, grey levels); JPEG quality (0: none).
  int scanDpi = 600;
  double blurUm = 0;
  double blur = 0;
  double lampFalloff = 0;
  double gamma = 2.2;
  double noise = 0;
  int jpegQuality = 0;

  Camera camera;

  std::vector<Scratch> scratches;
  uint32_t seed = 1;
};

// The page: 8-bit grey at settings.printDpi, below 128 printed.
Grey SimulateScan(const Grey& page, const ScanSettings& settings);

// A page file as grey: PNG of any depth (libpng).
bool ReadPngGrey(const char* path, Grey& out);
// dpi: the resolution the file says (a pHYs chunk); 0 says none, as a bare picture.
bool WritePngGrey(const char* path, const Grey& image, int dpi = 0);
bool WriteJpegGrey(const char* path, const Grey& image, int quality);
// As a phone writes a picture: colour (the paper a little warm under room light), chroma at half
// resolution both ways, and a JFIF density of 72 DPI that says nothing about the paper.
bool WriteJpegPhoto(const char* path, const Grey& image, int quality);

// The page resampled onto a printer grid of `printerDpi` at `scale`, pixel by nearest pixel.
Grey FitToPrinterGrid(const Grey& page, int printDpi, double scale, int printerDpi);

}  // namespace kelvane_test
