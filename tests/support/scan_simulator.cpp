/*
 * Turns a printed page image into a simulated scanner or phone picture, and reads and writes grey
 * PNG and JPEG files. SimulateScan resamples the page onto a printer grid when one is given, maps
 * each picture pixel back to page pixels through an inverted SheetToImage projection, skips pixels
 * with no toner near by PrintedInk's summed counts, and averages sub-samples of PrintedInk::At
 * into coverage. Coverage is then blurred, turned into light by the lamp, reflectances and gamma,
 * given noise and sharpening, rounded to bytes, scratched and optionally sent through a JPEG round
 * trip, in that order.
 */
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
  // Rounding is held to half a pixel at most, and under thinning to half a pixel minus the
  // thinning (spread -0.2 allows 0.3). reach_ is how many pixels away a dot can still touch a
  // point: spread 0.4 gives 2.
  PrintedInk(const Grey& page, double spreadPixels, double roundingPixels)
      : page_(page),
        spread_(spreadPixels),
        rounding_(std::clamp(roundingPixels, 0.0, spreadPixels < 0 ? 0.5 + spreadPixels : 0.5)),
        reach_(static_cast<int>(std::ceil(std::fabs(spreadPixels))) + 1),
        counts_(static_cast<size_t>(page.width + 1) * (page.height + 1)) {
    // Summed black pixels, to skip the parts of the sheet with no toner near them.
    const size_t stride = static_cast<size_t>(page.width) + 1;
    // counts_ is a summed-area table one row and column larger than the page: entry (y + 1, x + 1)
    // counts the black pixels of rows 0..y and columns 0..x, with row 0 and column 0 left zero.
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
    // The box widens by reach_ each side; a and b are its first column and row, c and d one past
    // its last, so four lookups give its black count.
    const int a = std::clamp(static_cast<int>(std::floor(x0)) - reach_, 0, page_.width);
    const int b = std::clamp(static_cast<int>(std::floor(y0)) - reach_, 0, page_.height);
    const int c = std::clamp(static_cast<int>(std::floor(x1)) + reach_ + 1, 0, page_.width);
    const int d = std::clamp(static_cast<int>(std::floor(y1)) + reach_ + 1, 0, page_.height);
    const size_t stride = static_cast<size_t>(page_.width) + 1;
    return counts_[d * stride + c] - counts_[b * stride + c] - counts_[d * stride + a] +
               counts_[b * stride + a] >
           0;
  }

  // With spread at or above zero a point is inked when any black pixel within reach_ has its
  // rounded dot within the spread; the first test settles a point inside its own dot.
  bool At(double px, double py) const {
    const int ix = static_cast<int>(std::floor(px)), iy = static_cast<int>(std::floor(py));
    if (spread_ >= 0) {
      if (Black(ix, iy) && DistanceToDot(ix, iy, px, py, rounding_) == 0) return true;
      for (int qy = iy - reach_; qy <= iy + reach_; ++qy)
        for (int qx = ix - reach_; qx <= ix + reach_; ++qx)
          if (Black(qx, qy) && DistanceToDot(qx, qy, px, py, rounding_) <= spread_) return true;
      return false;
    }
    // Thinning keeps a point of a black pixel only when no unprinted pixel, off-page ones
    // included, lies closer than the thinning.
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
    // A point nearer the pixel's middle than the circle's centre on either axis lies outside the
    // corner square and is kept.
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
    // Only the two edge neighbours toward the nearest corner decide whether it is convex. Beyond
    // the circle's centre on both axes the distance is to the circle, else to the square: isolated
    // pixel (0, 0), rounding 0.5, point (1, 1) gives 0.707 - 0.5 = 0.207 where the square gives 0.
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

  // Held by reference: the page must outlive this object.
  const Grey& page_;
  double spread_, rounding_;
  int reach_;
  std::vector<int32_t> counts_;
};

// Radius ceil(3 sigma), at least 1, normalised to sum 1: sigma 1.5 gives 11 taps.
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

// The projection onto the segment is clamped to its ends, so a zero-length segment measures to its
// start.
double SegmentDistance(double px, double py, const Scratch& s) {
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const double len2 = dx * dx + dy * dy;
  const double t =
      len2 > 0 ? std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / len2, 0.0, 1.0) : 0;
  return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}

// A grey level as a phone's colour picture holds it: the paper a little warm under room light.
void WarmColour(const uint8_t* grey, int width, std::vector<uint8_t>& rgb) {
  rgb.resize(static_cast<size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    rgb[3 * x] = grey[x];
    // Grey 200 becomes red 200, green 190, blue 164.
    rgb[3 * x + 1] = static_cast<uint8_t>(grey[x] * 0.95);
    rgb[3 * x + 2] = static_cast<uint8_t>(grey[x] * 0.82);
  }
}

// Starts a JPEG of the image: grey, or colour with chroma at half resolution both ways (the
// library's default sampling for colour, 2 x 2 luma blocks to one chroma block).
void StartJpeg(jpeg_compress_struct& c, const Grey& image, int quality, bool colour) {
  c.image_width = static_cast<JDIMENSION>(image.width);
  c.image_height = static_cast<JDIMENSION>(image.height);
  c.input_components = colour ? 3 : 1;
  c.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  // jpeg_set_defaults reads in_color_space, so the colour space comes first and the quality after,
  // where the defaults cannot undo it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (colour) {
    // Luma sampled 2 x 2 against chroma 1 x 1 gives 4:2:0.
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 2;
    c.comp_info[1].h_samp_factor = c.comp_info[1].v_samp_factor = 1;
    c.comp_info[2].h_samp_factor = c.comp_info[2].v_samp_factor = 1;
  }
}

void WriteJpegRows(jpeg_compress_struct& c, const Grey& image, bool colour) {
  std::vector<uint8_t> rgb;
  while (c.next_scanline < c.image_height) {
    const uint8_t* grey = image.pixels.data() + static_cast<size_t>(c.next_scanline) * image.width;
    JSAMPROW row = const_cast<JSAMPROW>(grey);
    if (colour) {
      // Each colour row is rebuilt in the one reused buffer.
      WarmColour(grey, image.width, rgb);
      row = rgb.data();
    }
    jpeg_write_scanlines(&c, &row, 1);
  }
}

// Compresses and decompresses the image as a JPEG of that quality, read back as grey (luma).
void JpegRoundTrip(Grey& image, int quality, bool colour) {
  // jpeg_mem_dest allocates buffer and sets size as compression finishes; std::free releases it at
  // the end.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  // The standard error manager's error exit ends the program on a library error, so nothing is
  // returned on failure.
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &buffer, &size);
  StartJpeg(c, image, quality, colour);
  jpeg_start_compress(&c, TRUE);
  WriteJpegRows(c, image, colour);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);

  jpeg_decompress_struct d{};
  d.err = jpeg_std_error(&error);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, buffer, size);
  jpeg_read_header(&d, TRUE);
  // Grey output keeps only the luma of a colour JPEG; the size is unchanged, so rows go back into
  // image in place.
  d.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = image.pixels.data() + static_cast<size_t>(d.output_scanline) * image.width;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::free(buffer);
}

// A 3 x 3 projective map of the plane, applied to (x, y, 1).
struct Projective {
  double m[3][3];
  // Dividing by the third coordinate means a matrix times any non-zero number maps the same.
  void Apply(double x, double y, double& ox, double& oy) const {
    const double w = m[2][0] * x + m[2][1] * y + m[2][2];
    ox = (m[0][0] * x + m[0][1] * y + m[0][2]) / w;
    oy = (m[1][0] * x + m[1][1] * y + m[1][2]) / w;
  }
  // The adjugate, not divided by the determinant: the scale cancels in Apply, so this maps as the
  // inverse does.
  Projective Inverse() const {
    Projective r;
    const double(&a)[3][3] = m;
    r.m[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    r.m[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    r.m[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    r.m[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    r.m[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    r.m[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    r.m[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    r.m[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    r.m[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    return r;
  }
  // r = b * this: applying r applies this, then b.
  Projective Then(const Projective& b) const {  // b after this
    Projective r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r.m[i][j] += b.m[i][k] * m[k][j];
    return r;
  }
};

// Sheet inches from the scanned part's centre to image pixels: the camera's pinhole projection
// of the sheet turned off square, or (no camera) the flatbed's turn and scale.
Projective SheetToImage(const ScanSettings& o, int w, int h) {
  const double a = (o.quarterTurns * 90 + o.degrees) * std::numbers::pi / 180;
  const double ca = std::cos(a), sa = std::sin(a);
  double r1[3] = {1, 0, 0}, r2[3] = {0, 1, 0};  // the sheet's axes in the camera's frame
  double distance = 1;
  if (o.camera.on) {
    distance = o.camera.distance;
    const double t = o.camera.tiltDegrees * std::numbers::pi / 180;
    const double p = o.camera.panDegrees * std::numbers::pi / 180;
    // Tilt turns each axis about x (y to y cos t, depth -y sin t), then pan about y mixes x with
    // that depth; r[2] is the depth the projection divides by.
    for (double* r : {r1, r2}) {
      const double y = r[1] * std::cos(t), z0 = -r[1] * std::sin(t);
      const double x = r[0] * std::cos(p) - z0 * std::sin(p),
                   z = r[0] * std::sin(p) + z0 * std::cos(p);
      r[0] = x;
      r[1] = y;
      r[2] = z;
    }
  }
  // With one quarter turn the sheet's x axis points up the image and its y axis right, putting the
  // sheet's top at the image's left.
  for (double* r : {r1, r2}) {  // the roll in the picture
    const double x = ca * r[0] + sa * r[1], y = -sa * r[0] + ca * r[1];
    r[0] = x;
    r[1] = y;
  }
  const double s = o.scanDpi;
  // The third row is 1 at the centre, so scanDpi pixels per inch there, and 1 + depth / distance
  // elsewhere: panned 10 degrees at 3.4 inches, a point 1 inch right gets 1 + 0.174 / 3.4 = 1.051,
  // about 5 % smaller. Without a camera the depths stay 0 and the map is a plain turn and scale.
  return {{{s * r1[0], s * r2[0], w / 2.0},
           {s * r1[1], s * r2[1], h / 2.0},
           {r1[2] / distance, r2[2] / distance, 1}}};
}

// The image's blur (Gaussian sigma, pixels) at each pixel: `base` at its centre, growing by
// `corner` (in quadrature) toward its corners as the square of the distance, as a phone's
// focus falls off; the blur is made at a few levels, each pixel taken between two.
void BlurWithFalloff(std::vector<float>& c, int w, int h, double base, double corner) {
  if (corner <= 0.05) {
    Blur(c, w, h, base);
    return;
  }
  // Level L has sigma hypot(base, corner * L / 4); levelAt scales the squared distance from the
  // centre so the corners reach level 4.
  constexpr int kLevels = 5;
  auto sigmaAt = [&](int level) { return std::hypot(base, corner * level / (kLevels - 1)); };
  auto levelAt = [&](int x, int y) {
    const double dx = (x + 0.5 - w / 2.0) / (w / 2.0), dy = (y + 0.5 - h / 2.0) / (h / 2.0);
    const double r2 = (dx * dx + dy * dy) / 2;  // 1 at the corners
    return r2 * (kLevels - 1);
  };
  std::vector<float> result(c.size()), previous;
  std::vector<float> current = std::move(c);
  Blur(current, w, h, sigmaAt(0));
  for (int level = 0; level < kLevels; ++level) {
    if (level > 0) {
      previous = current;
      // Gaussian blurs add in variance, so blurring level L - 1 by the root of the difference of
      // squares reaches level L without starting over.
      Blur(current, w, h,
           std::sqrt(std::max(
               0.0, sigmaAt(level) * sigmaAt(level) - sigmaAt(level - 1) * sigmaAt(level - 1))));
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double f = levelAt(x, y);
        const size_t i = static_cast<size_t>(y) * w + x;
        if (level == 0 && f <= 0) result[i] = current[i];
        // A pixel whose level value f lies in (L - 1, L] mixes the two: f = 2.3 takes 70 % of
        // level 2 and 30 % of level 3. Only f = 0 takes level 0 outright.
        if (level > 0 && f > level - 1 && f <= level) {
          const double t = f - (level - 1);
          result[i] = static_cast<float>((1 - t) * previous[i] + t * current[i]);
        }
      }
  }
  c = std::move(result);
}

}  // namespace

Grey FitToPrinterGrid(const Grey& page, int printDpi, double scale, int printerDpi) {
  // f is output pixels per page pixel; each output pixel takes the page pixel under its centre. At
  // 600 DPI, scale 0.97 and a 600 DPI grid, f = 0.97: a 5100-pixel row becomes 4947.
  const double f = static_cast<double>(printerDpi) / printDpi * scale;
  Grey out;
  out.width = static_cast<int>(page.width * f);
  out.height = static_cast<int>(page.height * f);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  std::vector<int> from(static_cast<size_t>(out.width));
  for (int x = 0; x < out.width; ++x)
    from[x] = std::min(page.width - 1, static_cast<int>((x + 0.5) / f));
  for (int y = 0; y < out.height; ++y) {
    const int py = std::min(page.height - 1, static_cast<int>((y + 0.5) / f));
    for (int x = 0; x < out.width; ++x) out.at(x, y) = page.at(from[x], py);
  }
  return out;
}

Grey SimulateScan(const Grey& page, const ScanSettings& o) {
  // The recursion runs once: the grid becomes the page's resolution at scale 1, and printerDpi 0
  // stops it.
  if (o.printerDpi > 0) {
    ScanSettings onGrid = o;
    onGrid.printDpi = o.printerDpi;
    onGrid.printScale = 1;
    onGrid.printerDpi = 0;
    return SimulateScan(FitToPrinterGrid(page, o.printDpi, o.printScale, o.printerDpi), onGrid);
  }
  // Odd quarter turns, negative ones too (-1 gives 1), swap the picture's width and height.
  const bool across = (o.quarterTurns % 2 + 2) % 2 == 1;
  Grey out;
  out.width = static_cast<int>(std::lround((across ? o.height : o.width) * o.scanDpi));
  out.height = static_cast<int>(std::lround((across ? o.width : o.height) * o.scanDpi));
  const int w = out.width, h = out.height;
  if (w <= 0 || h <= 0) return out;

  // Image pixel (u, v) to page pixels: to the sheet about the scanned part's centre, then
  // through the print scale.
  const double pagePixelUm = kMicronsPerInch / o.printDpi * o.printScale;
  // At 600 DPI and scale 1 a page pixel is 42.3 um, so a 10 um spread is 0.236 pixel.
  const PrintedInk ink(page, o.inkSpreadUm / pagePixelUm, o.inkRoundingUm / pagePixelUm);
  // 600 DPI at scale 0.97 gives 618.6 page pixels per printed inch; cx, cy is where the scanned
  // part's centre falls on the page.
  const double toPage = o.printDpi / o.printScale;  // page pixels per sheet inch
  const double cx = (o.left + o.width / 2) * toPage, cy = (o.top + o.height / 2) * toPage;
  const Projective toSheet = SheetToImage(o, w, h).Inverse();
  const Projective map = toSheet.Then({{{toPage, 0, cx}, {0, toPage, cy}, {0, 0, 1}}});
  // Sub-samples a few micrometres apart: each sensor pixel averages the light of its area.
  const double scanPixelUm = kMicronsPerInch / o.scanDpi;
  // Sub-samples at most 5.5 um apart, at least 2 per axis: at 600 DPI 42.3 / 5.5 rounds up to 8,
  // 64 a pixel.
  const int k = std::max(2, static_cast<int>(std::ceil(scanPixelUm / 5.5)));

  std::vector<float> coverage(static_cast<size_t>(w) * h);
  std::vector<double> edgeX(static_cast<size_t>(w) + 1), edgeY(static_cast<size_t>(w) + 1);
  for (int v = 0; v < h; ++v) {
    // Each row maps its top corners once; each pixel maps its bottom two and tests the box round
    // all four, leaving coverage 0 where no toner is near.
    for (int u = 0; u <= w; ++u) map.Apply(u, v, edgeX[u], edgeY[u]);
    for (int u = 0; u < w; ++u) {
      double x1, y1, x2, y2;
      map.Apply(u, v + 1, x1, y1);
      map.Apply(u + 1, v + 1, x2, y2);
      const double lx = std::min({edgeX[u], edgeX[u + 1], x1, x2});
      const double hx = std::max({edgeX[u], edgeX[u + 1], x1, x2});
      const double ly = std::min({edgeY[u], edgeY[u + 1], y1, y2});
      const double hy = std::max({edgeY[u], edgeY[u + 1], y1, y2});
      if (!ink.InkNear(lx, ly, hx, hy)) continue;
      int inked = 0;
      for (int j = 0; j < k; ++j) {
        for (int i = 0; i < k; ++i) {
          double px, py;
          map.Apply(u + (i + 0.5) / k, v + (j + 0.5) / k, px, py);
          inked += ink.At(px, py);
        }
      }
      coverage[static_cast<size_t>(v) * w + u] =
          static_cast<float>(inked) / static_cast<float>(k * k);
    }
  }
  // The optical blur in scan pixels and the extra pixel blur combine in quadrature; the corner
  // falloff applies only with the camera.
  BlurWithFalloff(coverage, w, h, std::hypot(o.blurUm / scanPixelUm, o.blur),
                  o.camera.on ? o.camera.focusFalloffUm / scanPixelUm : 0);

  std::mt19937 random(o.seed);
  // normal_distribution needs a positive sigma; with noise off it gets 1 and is never drawn from.
  // Draws follow pixel order from the seeded generator, so one seed gives one image.
  std::normal_distribution<double> noise(0, o.noise > 0 ? o.noise : 1);
  std::vector<float> levels(coverage.size());
  const double halfDiagonal2 = (w * w + h * h) / 4.0;
  for (int v = 0; v < h; ++v) {
    for (int u = 0; u < w; ++u) {
      const size_t i = static_cast<size_t>(v) * w + u;
      const double c = std::clamp<double>(coverage[i], 0, 1);
      // The lamp falls linearly from 1 at the left column to 1 - lampFalloff at the right; the
      // vignette from 1 at the centre to 1 - vignetting at the corners.
      double lamp = 1 - o.lampFalloff * u / std::max(1, w - 1);
      if (o.camera.on) {
        const double du = u + 0.5 - w / 2.0, dv = v + 0.5 - h / 2.0;
        lamp *= 1 - o.camera.vignetting * (du * du + dv * dv) / halfDiagonal2;
      }
      const double light = lamp * (o.paperReflectance * (1 - c) + o.inkReflectance * c);
      // With default reflectances and gamma 2.2, paper gives 255 * 0.86^(1/2.2) = 238 and half
      // coverage (light 0.4375) gives 175.
      double level = 255 * std::pow(std::clamp(light, 0.0, 1.0), 1 / o.gamma);
      if (o.noise > 0) level += noise(random);
      levels[i] = static_cast<float>(level);
    }
  }
  if (o.camera.on && o.camera.sharpen > 0) {
    // The phone's unsharp mask, on its encoded grey: a bright halo beside every dark edge.
    std::vector<float> soft = levels;
    Blur(soft, w, h, o.camera.sharpenRadius);
    for (size_t i = 0; i < levels.size(); ++i)
      levels[i] += static_cast<float>(o.camera.sharpen * (levels[i] - soft[i]));
  }
  out.pixels.resize(levels.size());
  for (size_t i = 0; i < levels.size(); ++i)
    out.pixels[i] = static_cast<uint8_t>(std::clamp(std::lround(levels[i]), 0L, 255L));
  for (const Scratch& s : o.scratches) {
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u) {
        // Scratches are in inches on the picture, so the sheet's turn does not move them; they
        // overwrite noise and sharpening but still pass through the JPEG.
        const double d = SegmentDistance((u + 0.5) / o.scanDpi, (v + 0.5) / o.scanDpi, s);
        if (d <= s.width / 2) out.at(u, v) = s.level;
      }
  }
  if (o.jpegQuality > 0) JpegRoundTrip(out, o.jpegQuality, o.camera.on && o.camera.colourJpeg);
  return out;
}

// The simplified libpng API with a grey format gives one byte a pixel from any depth or colour
// type. The size is set before the read, so on false out may hold a size over unread pixels.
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
  // libpng jumps back here on an error; ok turns false and control falls through to destroy the
  // structs and close the file.
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(in.width), static_cast<png_uint_32>(in.height),
                 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (dpi > 0) {
      // pHYs holds pixels per metre: 600 DPI is 600 / 0.0254 = 23622.
      const auto perMetre = static_cast<png_uint_32>(std::lround(dpi / 0.0254));
      png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    for (int y = 0; y < in.height; ++y)
      png_write_row(png, in.pixels.data() + static_cast<size_t>(y) * in.width);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Once opened, the file is closed on every path; a failed close returns false too.
  return std::fclose(file) == 0 && ok;
}

namespace {

// photo selects colour with 4:2:0 chroma and a JFIF density of 72 per inch; the standard error
// exit ends the program on a library error.
bool WriteJpeg(const char* path, const Grey& image, int quality, bool photo) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, file);
  StartJpeg(c, image, quality, photo);
  if (photo) {
    c.write_JFIF_header = TRUE;
    c.density_unit = 1;  // dots per inch
    c.X_density = c.Y_density = 72;
  }
  jpeg_start_compress(&c, TRUE);
  WriteJpegRows(c, image, photo);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(file) == 0;
}

}  // namespace

bool WriteJpegGrey(const char* path, const Grey& image, int quality) {
  return WriteJpeg(path, image, quality, false);
}

bool WriteJpegPhoto(const char* path, const Grey& image, int quality) {
  return WriteJpeg(path, image, quality, true);
}

}  // namespace kelvane_test
