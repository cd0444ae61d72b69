// Grey-level sampling between pixel centres and the map from a strip's dot coordinates to image
// positions, shared by the strip finder and the strip reader.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "varnlib/scan/scan_types.h"

namespace varn::scan {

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

// Bilinear value(pixel) at (x, y), pixel (i, j) centred on (i, j); outside the image reads as
// value(255), white.
template <typename Value>
double SampleBilinear(const GreyImage& image, double x, double y, Value value) {
  if (!(x >= 0 && y >= 0 && x <= image.width - 1 && y <= image.height - 1)) return value(255);
  const int x0 = std::min(static_cast<int>(x), image.width - 2 < 0 ? 0 : image.width - 2);
  const int y0 = std::min(static_cast<int>(y), image.height - 2 < 0 ? 0 : image.height - 2);
  const double fx = x - x0, fy = y - y0;
  const uint8_t* row = image.pixels + y0 * image.stride;
  const int dx = image.width > 1 ? 1 : 0;
  const ptrdiff_t dy = image.height > 1 ? image.stride : 0;
  // In the value's own type, so that differences are taken as the value's type takes them.
  const auto topLeft = value(row[x0]), topRight = value(row[x0 + dx]);
  const auto bottomLeft = value(row[dy + x0]), bottomRight = value(row[dy + x0 + dx]);
  const double top = topLeft + fx * (topRight - topLeft);
  const double bottom = bottomLeft + fx * (bottomRight - bottomLeft);
  return top + fy * (bottom - top);
}

// Bilinear grey value at (x, y); outside the image reads white (255).
inline double Sample(const GreyImage& image, double x, double y) {
  return SampleBilinear(image, x, y, [](uint8_t g) { return int{g}; });
}

// Bilinear light at (x, y) between pixel centres; outside the image reads white (1).
inline double SampleLight(const GreyImage& image, double x, double y) {
  const std::array<float, 256>& light = LinearLight();
  return SampleBilinear(image, x, y, [&light](uint8_t g) { return light[g]; });
}

// The light of a rectangle of the image in linear terms, converted once for the many samples a
// strip's reading takes of it.
class LightPatch {
 public:
  // The rectangle [x0, x1) x [y0, y1), cut to the image.
  LightPatch(const GreyImage& image, int x0, int y0, int x1, int y1)
      : x0_(std::max(0, x0)),
        y0_(std::max(0, y0)),
        width_(std::max(0, std::min(image.width, x1) - x0_)),
        height_(std::max(0, std::min(image.height, y1) - y0_)),
        light_(static_cast<size_t>(width_) * height_) {
    const std::array<float, 256>& table = LinearLight();
    for (int y = 0; y < height_; ++y) {
      const uint8_t* row = image.pixels + (y0_ + y) * image.stride + x0_;
      float* out = light_.data() + static_cast<size_t>(y) * width_;
      for (int x = 0; x < width_; ++x) out[x] = table[row[x]];
    }
  }

  // Bilinear light at image position (x, y) between pixel centres; outside reads white.
  double Sample(double x, double y) const {
    x -= x0_;
    y -= y0_;
    if (!(x >= 0 && y >= 0 && x <= width_ - 1 && y <= height_ - 1) || width_ < 2 || height_ < 2)
      return 1;
    const int ix = std::min(static_cast<int>(x), width_ - 2);
    const int iy = std::min(static_cast<int>(y), height_ - 2);
    const double fx = x - ix, fy = y - iy;
    const float* p = light_.data() + static_cast<size_t>(iy) * width_ + ix;
    const double top = p[0] + fx * (p[1] - p[0]);
    const double bottom = p[width_] + fx * (p[width_ + 1] - p[width_]);
    return top + fy * (bottom - top);
  }

  // Light at (x, y) as a Gaussian of `sigma` pixels (at most 0.8) sees it over the 4 x 4
  // pixels around: where a dot spans only two or three pixels, bilinear sampling would see it
  // larger or smaller as it falls on a pixel's centre or its edge; this sees it alike wherever
  // it falls. SetSmoothing sets the sigma.
  void SetSmoothing(double sigma) {
    for (int q = 0; q < kSteps; ++q) {
      double sum = 0;
      for (int i = 0; i < 4; ++i) {
        const double d = i - 1 - (q + 0.5) / kSteps;
        sum += weights_[q][i] = static_cast<float>(std::exp(-d * d / (2 * sigma * sigma)));
      }
      for (float& w : weights_[q]) w = static_cast<float>(w / sum);
    }
  }
  double SampleSmooth(double x, double y) const {
    const auto& table = weights_;
    const double lx = x - x0_, ly = y - y0_;
    const double fx = std::floor(lx), fy = std::floor(ly);
    const int ix = static_cast<int>(fx) - 1, iy = static_cast<int>(fy) - 1;
    if (ix < 0 || iy < 0 || ix + 3 >= width_ || iy + 3 >= height_) return Sample(x, y);
    const float* wx = table[std::min(kSteps - 1, static_cast<int>((lx - fx) * kSteps))];
    const float* wy = table[std::min(kSteps - 1, static_cast<int>((ly - fy) * kSteps))];
    const float* p = light_.data() + static_cast<size_t>(iy) * width_ + ix;
    float sum = 0;
    for (int j = 0; j < 4; ++j, p += width_)
      sum += wy[j] * (wx[0] * p[0] + wx[1] * p[1] + wx[2] * p[2] + wx[3] * p[3]);
    return sum;
  }

 private:
  static constexpr int kSteps = 64;  // fractions of a pixel the weights are tabled for
  int x0_, y0_, width_, height_;
  std::vector<float> light_;
  float weights_[kSteps][4] = {};
};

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
