// Flatbed scans of printed pages, simulated from the physics of toner, paper and scanner, seeded:
// the page printed at a scale with its toner spread or thinned (rounded dots), the sheet laid
// on the glass turned and skewed, the optics' blur, sensor pixels that average their area, an
// uneven lamp, gamma-encoded grey, sensor noise, JPEG, and scratches.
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

struct ScanSettings {
  // The printer: the page image's resolution, the scale it printed at (0.97 for "fit to
  // page"), and how far its toner spreads each dot's edge (below 0: thinner dots, as from a
  // worn cartridge or a toner-saving mode). Toner rounds the corners of every dot.
  int printDpi = 600;
  double printScale = 1;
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

}  // namespace kelvane_test
