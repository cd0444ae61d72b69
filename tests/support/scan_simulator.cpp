#include "tests/support/scan_simulator.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace kelvane_test {
namespace {

std::vector<float> GaussianKernel(double sigma) {
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<float> k(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i)
    sum += k[i + radius] = static_cast<float>(std::exp(-i * i / (2 * sigma * sigma)));
  for (float& v : k) v = static_cast<float>(v / sum);
  return k;
}

void Blur(std::vector<float>& c, int w, int h, double sigma) {
  if (sigma <= 0.05) return;
  const std::vector<float> k = GaussianKernel(sigma);
  const int r = static_cast<int>(k.size() / 2);
  std::vector<float> t(c.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int i = -r; i <= r; ++i)
        s += k[i + r] * c[static_cast<size_t>(y) * w + std::clamp(x + i, 0, w - 1)];
      t[static_cast<size_t>(y) * w + x] = s;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int i = -r; i <= r; ++i)
        s += k[i + r] * t[static_cast<size_t>(std::clamp(y + i, 0, h - 1)) * w + x];
      c[static_cast<size_t>(y) * w + x] = s;
    }
}

double SegmentDistance(double px, double py, const Scratch& s) {
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const double len2 = dx * dx + dy * dy;
  const double t =
      len2 > 0 ? std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / len2, 0.0, 1.0) : 0;
  return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}

}  // namespace

Grey SimulateScan(const Grey& page, const ScanSettings& o) {
  Grey out;
  out.width = static_cast<int>(std::lround(o.width * o.scanDpi));
  out.height = static_cast<int>(std::lround(o.height * o.scanDpi));
  const int w = out.width, h = out.height;
  std::vector<float> coverage(static_cast<size_t>(w) * h);
  const int k = std::max(2, static_cast<int>(std::ceil(2.0 * o.printDpi / o.scanDpi)));
  const double a = o.degrees * std::numbers::pi / 180;
  const double ca = std::cos(a), sa = std::sin(a);
  const double cx = o.left + o.width / 2, cy = o.top + o.height / 2;
  for (int v = 0; v < h; ++v) {
    for (int u = 0; u < w; ++u) {
      int black = 0;
      for (int j = 0; j < k; ++j) {
        for (int i = 0; i < k; ++i) {
          const double dx = (u + (i + 0.5) / k) / o.scanDpi - o.width / 2;
          const double dy = (v + (j + 0.5) / k) / o.scanDpi - o.height / 2;
          const double sx = (cx + ca * dx - sa * dy) * o.printDpi;
          const double sy = (cy + sa * dx + ca * dy) * o.printDpi;
          const int px = static_cast<int>(std::floor(sx)), py = static_cast<int>(std::floor(sy));
          if (px >= 0 && py >= 0 && px < page.width && py < page.height && page.at(px, py) < 128)
            ++black;
        }
      }
      coverage[static_cast<size_t>(v) * w + u] =
          static_cast<float>(black) / static_cast<float>(k * k);
    }
  }
  Blur(coverage, w, h, o.blur);
  std::mt19937 random(o.seed);
  std::normal_distribution<double> noise(0, o.noise > 0 ? o.noise : 1);
  const double gainExponent = 1 / (1 + 3 * o.dotGain);
  out.pixels.resize(coverage.size());
  for (size_t i = 0; i < coverage.size(); ++i) {
    const double c = std::pow(std::clamp<double>(coverage[i], 0, 1), gainExponent);
    double level = o.paper - c * (o.paper - o.ink);
    if (o.noise > 0) level += noise(random);
    out.pixels[i] = static_cast<uint8_t>(std::clamp(std::lround(level), 0L, 255L));
  }
  for (const Scratch& s : o.scratches) {
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u) {
        const double d = SegmentDistance((u + 0.5) / o.scanDpi, (v + 0.5) / o.scanDpi, s);
        if (d <= s.width / 2) out.at(u, v) = s.level;
      }
  }
  return out;
}

bool ReadPngGrey(const char* path, Grey& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_GRAY;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

bool WritePngGrey(const char* path, const Grey& in) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(in.width);
  image.height = static_cast<png_uint_32>(in.height);
  image.format = PNG_FORMAT_GRAY;
  return png_image_write_to_file(&image, path, 0, in.pixels.data(), 0, nullptr) != 0;
}

bool WriteJpegGrey(const char* path, const Grey& image, int quality) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, file);
  c.image_width = static_cast<JDIMENSION>(image.width);
  c.image_height = static_cast<JDIMENSION>(image.height);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() +
                                        static_cast<size_t>(c.next_scanline) * image.width);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(file) == 0;
}

}  // namespace kelvane_test
