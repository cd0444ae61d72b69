// Grey-level sampling between pixel centres and the map from a strip's dot coordinates to image
// positions, shared by the strip finder and the strip reader.
#pragma once

#include <algorithm>
#include <cmath>

#include "varnlib/strip/strip_scanner.h"

namespace varn::scan {

// Bilinear grey value at (x, y), pixel (i, j) centred on (i, j); outside the image reads white.
inline double Sample(const GreyImage& image, double x, double y) {
  if (!(x >= 0 && y >= 0 && x <= image.width - 1 && y <= image.height - 1)) return 255;
  const int x0 = std::min(static_cast<int>(x), image.width - 2 < 0 ? 0 : image.width - 2);
  const int y0 = std::min(static_cast<int>(y), image.height - 2 < 0 ? 0 : image.height - 2);
  const double fx = x - x0, fy = y - y0;
  const uint8_t* row = image.pixels + y0 * image.stride;
  const int dx = image.width > 1 ? 1 : 0;
  const ptrdiff_t dy = image.height > 1 ? image.stride : 0;
  const double top = row[x0] + fx * (row[x0 + dx] - row[x0]);
  const double bottom = row[dy + x0] + fx * (row[dy + x0 + dx] - row[dy + x0]);
  return top + fy * (bottom - top);
}

struct Point {
  double x = 0, y = 0;
};

// Image position of dot (x, y) of block `block` (strip layout coordinates), from the four sync
// marks around the block.
inline Point DotToImage(const StripGrid& grid, int block, double x, double y) {
  const double s = (x - (35.0 * block + 4)) / 35.0;
  const double t = (y - 4) / 35.0;
  auto lerp = [&](const double(&m)[2][29]) {
    const double top = m[0][block] + s * (m[0][block + 1] - m[0][block]);
    const double bottom = m[1][block] + s * (m[1][block + 1] - m[1][block]);
    return top + t * (bottom - top);
  };
  return {lerp(grid.markX), lerp(grid.markY)};
}

}  // namespace varn::scan
