// Page files and scans as 8-bit grey images for the strip scanner: PNG through libpng straight
// into one buffer, the other raster formats through Leptonica (which reads JPEG and TIFF with
// libjpeg-turbo and libtiff, and PNM and BMP itself), PDF pages rasterised by poppler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "varnlib/strip/strip_scanner.h"

namespace kelvane::cli {

struct ScanPage {
  varn::GreyImage grey;
  int page = 0;  // 1.. within a PDF; 0 for a raster image
  int dpi = 0;   // as the file says, or as rasterised; 0 unknown
};

// Decodes the file and hands each page to `use` while it is alive. pdfDpi 0 rasterises a PDF
// page at the resolution of the largest image on it (600 for a page without one). false with
// the reason in error when the file is not one of these images or cannot be read.
bool ForEachScanPage(const std::string& path, int pdfDpi,
                     const std::function<void(const ScanPage&)>& use, std::string& error);

// Decodes a raster image only, for the benchmark's decode-only figure: false when it is no image.
bool DecodeRasterForBenchmark(const std::string& path, int& width, int& height);

}  // namespace kelvane::cli
