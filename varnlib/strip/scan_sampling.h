// Grey-level sampling between pixel centres and the map from a strip's dot coordinates to image
// positions, shared by the strip finder and the strip reader.
#pragma once

#include <algorithm>
#include <array>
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

// Light, 0 black to 1 white in linear terms, of each 8-bit grey level, taken as gamma-encoded
// (about 2.2) the way scanners and image files store grey. Toner and blur add up in light, not
// in encoded grey.
inline const std::array<float, 256>& LinearLight() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int g = 0; g < 256; ++g) t[g] = static_cast<float>(std::pow(g / 255.0, 2.2));
    return t;
  }();
  return table;
}

// Bilinear light at (x, y) between pixel centres; outside the image reads white.
inline double SampleLight(const GreyImage& image, double x, double y) {
  if (!(x >= 0 && y >= 0 && x <= image.width - 1 && y <= image.height - 1)) return 1;
  const std::array<float, 256>& light = LinearLight();
  const int x0 = std::min(static_cast<int>(x), image.width - 2 < 0 ? 0 : image.width - 2);
  const int y0 = std::min(static_cast<int>(y), image.height - 2 < 0 ? 0 : image.height - 2);
  const double fx = x - x0, fy = y - y0;
  const uint8_t* row = image.pixels + y0 * image.stride;
  const int dx = image.width > 1 ? 1 : 0;
  const ptrdiff_t dy = image.height > 1 ? image.stride : 0;
  const double top = light[row[x0]] + fx * (light[row[x0 + dx]] - light[row[x0]]);
  const double bottom = light[row[dy + x0]] + fx * (light[row[dy + x0 + dx]] - light[row[dy + x0]]);
  return top + fy * (bottom - top);
}

// Light at (x, y) as a Gaussian of 0.7 pixel sigma sees it over the 4 x 4 pixels around:
// where a dot spans only two or three pixels, bilinear sampling would see it larger or smaller
// as it falls on a pixel's centre or its edge; this sees it alike wherever it falls.
inline double SampleLightSmooth(const GreyImage& image, double x, double y) {
  constexpr int kSteps = 64;  // fractions of a pixel the weights are tabled for
  struct Weights {
    float w[kSteps][4];
  };
  static const Weights table = [] {
    Weights t{};
    for (int q = 0; q < kSteps; ++q) {
      double sum = 0;
      for (int i = 0; i < 4; ++i) {
        const double d = i - 1 - (q + 0.5) / kSteps;
        sum += t.w[q][i] = static_cast<float>(std::exp(-d * d));
      }
      for (float& w : t.w[q]) w = static_cast<float>(w / sum);
    }
    return t;
  }();
  const double fx = std::floor(x), fy = std::floor(y);
  const int x0 = static_cast<int>(fx) - 1, y0 = static_cast<int>(fy) - 1;
  if (x0 < 0 || y0 < 0 || x0 + 3 >= image.width || y0 + 3 >= image.height)
    return SampleLight(image, x, y);
  const std::array<float, 256>& light = LinearLight();
  const float* wx = table.w[std::min(kSteps - 1, static_cast<int>((x - fx) * kSteps))];
  const float* wy = table.w[std::min(kSteps - 1, static_cast<int>((y - fy) * kSteps))];
  float sum = 0;
  for (int j = 0; j < 4; ++j) {
    const uint8_t* row = image.pixels + (y0 + j) * image.stride + x0;
    sum += wy[j] * (wx[0] * light[row[0]] + wx[1] * light[row[1]] + wx[2] * light[row[2]] +
                    wx[3] * light[row[3]]);
  }
  return sum;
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
