// Flatbed scans made from printed pages, seeded: the sheet resampled at the scanner's
// resolution, turned, blurred, the ink spread, sensor noise and scratches added.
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
  double x0, y0, x1, y1;  // inches on the scan, before nothing else: drawn last
  double width;           // inches
  uint8_t level;          // 255 a white scratch (ink scraped off), 0 a black one
};

struct ScanSettings {
  int printDpi = 600;  // pixels per inch of the page given
  int scanDpi = 600;
  // Part of the sheet scanned, inches from its top-left corner.
  double left = 0, top = 0, width = 8.5, height = 11;
  double degrees = 0;   // the sheet's turn on the glass, about the scanned area's centre
  double blur = 0;      // Gaussian sigma, scan pixels
  double dotGain = 0;   // 0 none; 0.3 a clearly spread ink
  double noise = 0;     // sensor noise sigma, grey levels
  uint8_t paper = 235;  // scanned paper and ink levels
  uint8_t ink = 30;
  std::vector<Scratch> scratches;
  uint32_t seed = 1;
};

Grey SimulateScan(const Grey& page, const ScanSettings& settings);

// A page file as grey: PNG of any depth (libpng).
bool ReadPngGrey(const char* path, Grey& out);
bool WritePngGrey(const char* path, const Grey& image);
bool WriteJpegGrey(const char* path, const Grey& image, int quality);

}  // namespace kelvane_test
