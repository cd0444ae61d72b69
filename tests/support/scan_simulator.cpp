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

constexpr double kMicronsPerInch = 25400;

// The printed sheet: which points of it carry toner. Every black page pixel is a square of
// toner whose convex corners are rounded; the toner's edge then moves out by the spread (the
// union of the squares grown by a disc) or, thinning, in (the toner left where no unprinted
// pixel lies within the thinning).
class PrintedInk {
 public:
  PrintedInk(const Grey& page, double spreadPixels, double roundingPixels)
      : page_(page),
        spread_(spreadPixels),
        rounding_(std::clamp(roundingPixels, 0.0, spreadPixels < 0 ? 0.5 + spreadPixels : 0.5)),
        reach_(static_cast<int>(std::ceil(std::fabs(spreadPixels))) + 1),
        counts_(static_cast<size_t>(page.width + 1) * (page.height + 1)) {
    // Summed black pixels, to skip the parts of the sheet with no toner near them.
    const size_t stride = static_cast<size_t>(page.width) + 1;
    for (int y = 0; y < page.height; ++y) {
      int row = 0;
      for (int x = 0; x < page.width; ++x) {
        row += page.at(x, y) < 128;
        counts_[(y + 1) * stride + x + 1] = counts_[y * stride + x + 1] + row;
      }
    }
  }

  // Any black pixel in [x0, x1] x [y0, y1] (page pixels, cut to the page), or within reach.
  bool InkNear(double x0, double y0, double x1, double y1) const {
    const int a = std::clamp(static_cast<int>(std::floor(x0)) - reach_, 0, page_.width);
    const int b = std::clamp(static_cast<int>(std::floor(y0)) - reach_, 0, page_.height);
    const int c = std::clamp(static_cast<int>(std::floor(x1)) + reach_ + 1, 0, page_.width);
    const int d = std::clamp(static_cast<int>(std::floor(y1)) + reach_ + 1, 0, page_.height);
    const size_t stride = static_cast<size_t>(page_.width) + 1;
    return counts_[d * stride + c] - counts_[b * stride + c] - counts_[d * stride + a] +
               counts_[b * stride + a] >
           0;
  }

  bool At(double px, double py) const {
    const int ix = static_cast<int>(std::floor(px)), iy = static_cast<int>(std::floor(py));
    if (spread_ >= 0) {
      if (Black(ix, iy) && DistanceToDot(ix, iy, px, py, rounding_) == 0) return true;
      for (int qy = iy - reach_; qy <= iy + reach_; ++qy)
        for (int qx = ix - reach_; qx <= ix + reach_; ++qx)
          if (Black(qx, qy) && DistanceToDot(qx, qy, px, py, rounding_) <= spread_) return true;
      return false;
    }
    const double thinning = -spread_;
    if (!Black(ix, iy)) return false;
    for (int qy = iy - reach_; qy <= iy + reach_; ++qy) {
      for (int qx = ix - reach_; qx <= ix + reach_; ++qx) {
        if (Black(qx, qy)) continue;
        const double dx = std::max({qx - px, 0.0, px - (qx + 1)});
        const double dy = std::max({qy - py, 0.0, py - (qy + 1)});
        if (dx * dx + dy * dy < thinning * thinning) return false;
      }
    }
    // The thinned dot's convex corners rounded too.
    const int sx = px - ix < 0.5 ? -1 : 1, sy = py - iy < 0.5 ? -1 : 1;
    if (Black(ix + sx, iy) || Black(ix, iy + sy)) return true;
    const double cx = ix + (sx > 0) - sx * (thinning + rounding_);
    const double cy = iy + (sy > 0) - sy * (thinning + rounding_);
    if (sx * (px - cx) <= 0 || sy * (py - cy) <= 0) return true;
    return std::hypot(px - cx, py - cy) <= rounding_;
  }

 private:
  bool Black(int x, int y) const {
    return x >= 0 && y >= 0 && x < page_.width && y < page_.height && page_.at(x, y) < 128;
  }

  // Distance from (px, py) to the toner of black pixel (qx, qy) with its convex corners
  // rounded by `rounding`.
  double DistanceToDot(int qx, int qy, double px, double py, double rounding) const {
    const int sx = px - qx < 0.5 ? -1 : 1, sy = py - qy < 0.5 ? -1 : 1;
    if (rounding > 0 && !Black(qx + sx, qy) && !Black(qx, qy + sy)) {
      const double cx = qx + (sx > 0) - sx * rounding;
      const double cy = qy + (sy > 0) - sy * rounding;
      if (sx * (px - cx) > 0 && sy * (py - cy) > 0)
        return std::max(0.0, std::hypot(px - cx, py - cy) - rounding);
    }
    const double dx = std::max({qx - px, 0.0, px - (qx + 1)});
    const double dy = std::max({qy - py, 0.0, py - (qy + 1)});
    return std::hypot(dx, dy);
  }

  const Grey& page_;
  double spread_, rounding_;
  int reach_;
  std::vector<int32_t> counts_;
};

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
  std::vector<float> line(static_cast<size_t>(std::max(w, h)) + 2 * r);
  for (int y = 0; y < h; ++y) {
    float* row = c.data() + static_cast<size_t>(y) * w;
    for (int x = -r; x < w + r; ++x) line[x + r] = row[std::clamp(x, 0, w - 1)];
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int i = 0; i <= 2 * r; ++i) s += k[i] * line[x + i];
      row[x] = s;
    }
  }
  for (int x = 0; x < w; ++x) {
    for (int y = -r; y < h + r; ++y)
      line[y + r] = c[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w + x];
    for (int y = 0; y < h; ++y) {
      float s = 0;
      for (int i = 0; i <= 2 * r; ++i) s += k[i] * line[y + i];
      c[static_cast<size_t>(y) * w + x] = s;
    }
  }
}

double SegmentDistance(double px, double py, const Scratch& s) {
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const double len2 = dx * dx + dy * dy;
  const double t =
      len2 > 0 ? std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / len2, 0.0, 1.0) : 0;
  return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}

// Compresses and decompresses the image as a JPEG of that quality.
void JpegRoundTrip(Grey& image, int quality) {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(image.width);
  c.image_height = static_cast<JDIMENSION>(image.height);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = image.pixels.data() + static_cast<size_t>(c.next_scanline) * image.width;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);

  jpeg_decompress_struct d{};
  d.err = jpeg_std_error(&error);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, buffer, size);
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = image.pixels.data() + static_cast<size_t>(d.output_scanline) * image.width;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::free(buffer);
}

}  // namespace

Grey SimulateScan(const Grey& page, const ScanSettings& o) {
  const bool across = (o.quarterTurns % 2 + 2) % 2 == 1;
  Grey out;
  out.width = static_cast<int>(std::lround((across ? o.height : o.width) * o.scanDpi));
  out.height = static_cast<int>(std::lround((across ? o.width : o.height) * o.scanDpi));
  const int w = out.width, h = out.height;
  if (w <= 0 || h <= 0) return out;

  // Scan pixel (u, v) to page pixels: about the scanned part's centre, turned, then through
  // the print scale.
  const double pagePixelUm = kMicronsPerInch / o.printDpi * o.printScale;
  const PrintedInk ink(page, o.inkSpreadUm / pagePixelUm, o.inkRoundingUm / pagePixelUm);
  const double a = (o.quarterTurns * 90 + o.degrees) * std::numbers::pi / 180;
  const double toPage = o.printDpi / o.printScale;  // page pixels per sheet inch
  const double ca = std::cos(a), sa = std::sin(a);
  const double perPixel = toPage / o.scanDpi;
  const double ux = ca * perPixel, uy = sa * perPixel;  // page pixels per scan pixel along u
  const double vx = -sa * perPixel, vy = ca * perPixel;
  const double cx = (o.left + o.width / 2) * toPage, cy = (o.top + o.height / 2) * toPage;
  const double ox = cx - ux * w / 2 - vx * h / 2, oy = cy - uy * w / 2 - vy * h / 2;
  // Sub-samples a few micrometres apart: each sensor pixel averages the light of its area.
  const double scanPixelUm = kMicronsPerInch / o.scanDpi;
  const int k = std::max(2, static_cast<int>(std::ceil(scanPixelUm / 5.5)));
  const double spanX = std::fabs(ux) + std::fabs(vx), spanY = std::fabs(uy) + std::fabs(vy);

  std::vector<float> coverage(static_cast<size_t>(w) * h);
  for (int v = 0; v < h; ++v) {
    for (int u = 0; u < w; ++u) {
      const double px = ox + (u + 0.5) * ux + (v + 0.5) * vx;
      const double py = oy + (u + 0.5) * uy + (v + 0.5) * vy;
      if (!ink.InkNear(px - spanX / 2, py - spanY / 2, px + spanX / 2, py + spanY / 2)) continue;
      int inked = 0;
      for (int j = 0; j < k; ++j) {
        for (int i = 0; i < k; ++i) {
          const double fu = u + (i + 0.5) / k, fv = v + (j + 0.5) / k;
          inked += ink.At(ox + fu * ux + fv * vx, oy + fu * uy + fv * vy);
        }
      }
      coverage[static_cast<size_t>(v) * w + u] =
          static_cast<float>(inked) / static_cast<float>(k * k);
    }
  }
  Blur(coverage, w, h, std::hypot(o.blurUm / scanPixelUm, o.blur));

  std::mt19937 random(o.seed);
  std::normal_distribution<double> noise(0, o.noise > 0 ? o.noise : 1);
  out.pixels.resize(coverage.size());
  for (int v = 0; v < h; ++v) {
    for (int u = 0; u < w; ++u) {
      const size_t i = static_cast<size_t>(v) * w + u;
      const double c = std::clamp<double>(coverage[i], 0, 1);
      const double lamp = 1 - o.lampFalloff * u / std::max(1, w - 1);
      const double light = lamp * (o.paperReflectance * (1 - c) + o.inkReflectance * c);
      double level = 255 * std::pow(std::clamp(light, 0.0, 1.0), 1 / o.gamma);
      if (o.noise > 0) level += noise(random);
      out.pixels[i] = static_cast<uint8_t>(std::clamp(std::lround(level), 0L, 255L));
    }
  }
  for (const Scratch& s : o.scratches) {
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u) {
        const double d = SegmentDistance((u + 0.5) / o.scanDpi, (v + 0.5) / o.scanDpi, s);
        if (d <= s.width / 2) out.at(u, v) = s.level;
      }
  }
  if (o.jpegQuality > 0) JpegRoundTrip(out, o.jpegQuality);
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

bool WritePngGrey(const char* path, const Grey& in, int dpi) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(in.width), static_cast<png_uint_32>(in.height),
                 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (dpi > 0) {
      const auto perMetre = static_cast<png_uint_32>(std::lround(dpi / 0.0254));
      png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    for (int y = 0; y < in.height; ++y)
      png_write_row(png, in.pixels.data() + static_cast<size_t>(y) * in.width);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return std::fclose(file) == 0 && ok;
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
