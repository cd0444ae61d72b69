#include "varnlib/scan/print_measure.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include "varnlib/coding/card_format.h"
#include "varnlib/scan/scan_sampling.h"
#include "varnlib/strip/strip_image.h"

namespace varn {
namespace {

// A sync mark: 21 whole cells, its outline 20 dots long, with 8 convex and 4 concave corners.
constexpr double kMarkCells = 21, kMarkOutline = 20;
// Within this many dots of a mark's centre lies its ink and nothing else's.
constexpr double kMarkReach = 3.6;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// The strip's dot coordinates of image points, from the corner marks' affine map.
struct StripAxes {
  scan::Point origin, along, across;  // dot (4, 4), and one dot each way
  double inverse[2][2];

  explicit StripAxes(const StripGrid& g) {
    origin = {g.markX[0][0], g.markY[0][0]};
    along = {(g.markX[0][g.blocks] - origin.x) / (35.0 * g.blocks),
             (g.markY[0][g.blocks] - origin.y) / (35.0 * g.blocks)};
    across = {(g.markX[1][0] - origin.x) / 35, (g.markY[1][0] - origin.y) / 35};
    const double det = along.x * across.y - along.y * across.x;
    inverse[0][0] = across.y / det;
    inverse[0][1] = -across.x / det;
    inverse[1][0] = -along.y / det;
    inverse[1][1] = along.x / det;
  }
  scan::Point ToDots(double x, double y) const {
    const double dx = x - origin.x, dy = y - origin.y;
    return {4 + inverse[0][0] * dx + inverse[0][1] * dy,
            4 + inverse[1][0] * dx + inverse[1][1] * dy};
  }
};

// The light of paper around each block (its blank rows 0, 1, 42 and 43), top and bottom.
struct PaperLight {
  std::vector<double> top, bottom;

  PaperLight(const GreyImage& image, const StripGrid& grid)
      : top(grid.blocks), bottom(grid.blocks) {
    for (int b = 0; b < grid.blocks; ++b) {
      for (int side = 0; side < 2; ++side) {
        std::vector<double> light;
        for (const double y :
             side == 0 ? std::array<double, 2>{0, 1} : std::array<double, 2>{42, 43})
          for (int x = 35 * b + 9; x <= 35 * b + 34; ++x) {
            const scan::Point p = scan::DotToImage(grid, b, x, y);
            light.push_back(scan::SampleLight(image, p.x, p.y));
          }
        (side == 0 ? top : bottom)[b] = Median(std::move(light));
      }
    }
  }
  // Paper at dot coordinates (x, y), between the blocks' and rows' measures.
  double At(double x, double y) const {
    const double bx = std::clamp((x - 21.5) / 35, 0.0, static_cast<double>(top.size() - 1));
    const int b0 = static_cast<int>(bx);
    const int b1 = std::min(b0 + 1, static_cast<int>(top.size()) - 1);
    const double f = bx - b0;
    const double t = top[b0] + f * (top[b1] - top[b0]);
    const double u = bottom[b0] + f * (bottom[b1] - bottom[b0]);
    return t + std::clamp((y - 1) / 41, 0.0, 1.0) * (u - t);
  }
};

// Toner spread per side, in dots, that turns a mark of 21 cells into one of `cells`.
double SpreadFromArea(double cells) {
  const double extra = cells - kMarkCells;
  // Grown: its convex corners rounded, its concave ones filled; thinned: the other way round.
  const double corner = extra >= 0 ? 2 * std::numbers::pi - 4 : 4;
  const double disc = kMarkOutline * kMarkOutline + 4 * corner * extra;
  return disc <= 0 ? -kMarkOutline / (2 * corner)
                   : (-kMarkOutline + std::sqrt(disc)) / (2 * corner);
}

}  // namespace

PrintMeasure MeasurePrint(const GreyImage& image, const ScannedStrip& strip) {
  PrintMeasure m;
  const StripGrid& grid = strip.grid;
  const double p = grid.dotPitch;
  if (grid.blocks <= 0 || p <= 0) return m;
  const PaperLight paper(image, grid);
  const StripAxes axes(grid);

  // Each mark's ink: darkness summed over its reach, against the full ink at its centre.
  std::vector<double> spreads, inks;
  const double reach = kMarkReach * p;
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k <= grid.blocks; ++k) {
      const double cx = grid.markX[r][k], cy = grid.markY[r][k];
      const int x0 = static_cast<int>(std::floor(cx - reach)),
                x1 = static_cast<int>(std::ceil(cx + reach));
      const int y0 = static_cast<int>(std::floor(cy - reach)),
                y1 = static_cast<int>(std::ceil(cy + reach));
      if (x0 < 0 || y0 < 0 || x1 >= image.width || y1 >= image.height) continue;
      double ink = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          ink += scan::SampleLight(image, cx + 0.5 * dx * p, cy + 0.5 * dy * p) / 9;
      const scan::Point at = axes.ToDots(cx, cy);
      const double white = paper.At(at.x, at.y);
      if (white - ink < 0.05) continue;
      double sum = 0;
      const std::array<float, 256>& light = scan::LinearLight();
      for (int y = y0; y <= y1; ++y) {
        const uint8_t* row = image.pixels + y * image.stride;
        for (int x = x0; x <= x1; ++x)
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= reach * reach)
            sum += (white - light[row[x]]) / (white - ink);
      }
      spreads.push_back(SpreadFromArea(sum / (p * p)));
      inks.push_back(ink);
    }
  }
  if (spreads.size() < 4) return m;
  m.marks = true;
  m.spread = Median(spreads);
  if (strip.failure != ScanFailure::None) return m;

  // The data dots: all the ink of some blocks against the dots printed there (clock dots,
  // address bar dots and the data dots the read bytes code to), the marks' reach left out.
  // A block spans the dots from its left address bar to just before the next; ink the blur
  // carries over a block's edge comes back from its neighbour's.
  const bool isLong = grid.blocks == kLongLayout.blocks;
  const double ink = Median(inks);
  const std::array<float, 256>& light = scan::LinearLight();
  long printed = 0;
  double sum = 0;
  for (int b = 1; b < grid.blocks - 1; b += 5) {
    printed += 24 + 1 + std::popcount(BlockAddressCode(isLong ? 25 + b : 1 + b));
    for (int i = kBlockBytes * b; i < kBlockBytes * (b + 1); ++i)
      printed += std::popcount(static_cast<unsigned>(kNibbleToCode[strip.raw[i] >> 4])) +
                 std::popcount(static_cast<unsigned>(kNibbleToCode[strip.raw[i] & 15]));
    const double u0 = 35.0 * b + 3.5, u1 = u0 + 35;
    double xs[4], ys[4];
    int corner = 0;
    for (const double u : {u0, u1})
      for (const double v : {-1.0, 44.0}) {
        xs[corner] = axes.origin.x + (u - 4) * axes.along.x + (v - 4) * axes.across.x;
        ys[corner++] = axes.origin.y + (u - 4) * axes.along.y + (v - 4) * axes.across.y;
      }
    const int x0 = std::max(0, static_cast<int>(std::floor(*std::min_element(xs, xs + 4))));
    const int x1 =
        std::min(image.width - 1, static_cast<int>(std::ceil(*std::max_element(xs, xs + 4))));
    const int y0 = std::max(0, static_cast<int>(std::floor(*std::min_element(ys, ys + 4))));
    const int y1 =
        std::min(image.height - 1, static_cast<int>(std::ceil(*std::max_element(ys, ys + 4))));
    // Dot coordinates step by a constant along a row of pixels.
    const scan::Point step = {axes.ToDots(1, 0).x - axes.ToDots(0, 0).x,
                              axes.ToDots(1, 0).y - axes.ToDots(0, 0).y};
    const double paperTop = paper.At(35.0 * b + 21, 0), paperBottom = paper.At(35.0 * b + 21, 43);
    for (int y = y0; y <= y1; ++y) {
      const uint8_t* row = image.pixels + y * image.stride;
      scan::Point d = axes.ToDots(x0, y);
      for (int x = x0; x <= x1; ++x, d.x += step.x, d.y += step.y) {
        if (d.x < u0 || d.x >= u1 || d.y < -1 || d.y > 44) continue;
        const double mx = std::min(std::fabs(d.x - 35 * b - 4), std::fabs(d.x - 35 * b - 39));
        const double my = std::min(std::fabs(d.y - 4), std::fabs(d.y - 39));
        if (mx * mx + my * my <= kMarkReach * kMarkReach) continue;
        const double white =
            paperTop + std::clamp((d.y - 1) / 41, 0.0, 1.0) * (paperBottom - paperTop);
        sum += (white - light[row[x]]) / std::max(0.05, white - ink);
      }
    }
  }
  if (printed <= 0 || sum <= 0) return m;
  m.dots = true;
  m.dotSide = std::sqrt(sum / (p * p) / static_cast<double>(printed));
  // Drawn whole or reduced: whichever the spread the marks show explains better.
  const double whole = 1 + 2 * m.spread, reduced = 0.5 + 2 * m.spread;
  m.drawnSide = std::fabs(m.dotSide - whole) < std::fabs(m.dotSide - reduced) ? 1 : 0.5;
  return m;
}

PrintMeasure PageMeasure(const std::vector<PrintMeasure>& strips) {
  PrintMeasure page;
  std::vector<double> spreads, sides, drawn;
  for (const PrintMeasure& m : strips) {
    if (m.marks) spreads.push_back(m.spread);
    if (m.dots) {
      sides.push_back(m.dotSide);
      drawn.push_back(m.drawnSide);
    }
  }
  page.marks = !spreads.empty();
  page.spread = Median(spreads);
  page.dots = !sides.empty();
  page.dotSide = Median(sides);
  page.drawnSide = Median(drawn);
  return page;
}

}  // namespace varn
