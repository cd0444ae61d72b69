// Groups sync mark candidates into strips: marks of one strip lie 35 dots apart along the strip
// and across it, two rows of 19 (short) or 29 (long). The reading direction and the length are
// settled by the block address bars, which are the one part of the frame that is not the same
// when turned by 180 degrees.
#include "varnlib/scan/strip_finder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <numbers>
#include <numeric>
#include <string>
#include <unordered_map>

#include "varnlib/scan/scan_sampling.h"
#include "varnlib/scan/sync_mark_finder.h"
#include "varnlib/strip/strip_image.h"

namespace varn {
namespace {

using scan::MarkCandidate;
using scan::Point;

constexpr double kMarkSpacing = 35.0;  // dots between neighbouring sync marks, both ways
// The most candidates a group may hold to be taken for a strip: its 58 marks at most, and
// the clumps of data dots that passed for marks and joined it.
constexpr size_t kMaxGroup = 3000;

class UnionFind {
 public:
  explicit UnionFind(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  size_t Find(size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void Unite(size_t a, size_t b) { parent_[Find(a)] = Find(b); }

 private:
  std::vector<size_t> parent_;
};

// Edges between candidates of like size that lie one mark spacing apart.
struct Edge {
  size_t a, b;
  double length;
};

// Candidates of like size differ in pitch by less than this factor, so they fall in the same
// or neighbouring bands of pitch.
constexpr double kPitchBand = 1.34;

int PitchBand(double pitch) {
  return static_cast<int>(std::floor(std::log(pitch) / std::log(kPitchBand)));
}

// Each candidate is compared with those of its own and the neighbouring pitch bands in its
// own and the eight neighbouring cells of a grid sized for that band, so a few large blobs do
// not make every small one a neighbour of every other. false when there are more than
// maxEdges edges (print too dense to be strips).
bool NeighbourEdges(const std::vector<MarkCandidate>& marks, size_t maxEdges,
                    std::vector<Edge>& edges) {
  edges.clear();
  // The longest edge a candidate of band b can have with a like one: 1.2 spacings of the
  // largest pitch of band b + 1.
  const auto cellOf = [](int band) {
    return std::max(16.0, 1.2 * kMarkSpacing * std::pow(kPitchBand, band + 2));
  };
  const auto key = [](int band, int64_t cx, int64_t cy) {
    return (static_cast<int64_t>(band + 64) << 48) ^ ((cx & 0xFFFFFF) << 24) ^ (cy & 0xFFFFFF);
  };
  std::unordered_map<int64_t, std::vector<size_t>> buckets;
  for (size_t i = 0; i < marks.size(); ++i) {
    const int band = PitchBand(marks[i].pitch);
    const double cell = cellOf(band);
    buckets[key(band, static_cast<int64_t>(std::floor(marks[i].x / cell)),
                static_cast<int64_t>(std::floor(marks[i].y / cell)))]
        .push_back(i);
  }
  for (size_t i = 0; i < marks.size(); ++i) {
    const MarkCandidate& m = marks[i];
    const int own = PitchBand(m.pitch);
    for (int band = own - 1; band <= own + 1; ++band) {
      const double cell = cellOf(band);
      const int64_t bx = static_cast<int64_t>(std::floor(m.x / cell));
      const int64_t by = static_cast<int64_t>(std::floor(m.y / cell));
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dx = -1; dx <= 1; ++dx) {
          const auto it = buckets.find(key(band, bx + dx, by + dy));
          if (it == buckets.end()) continue;
          for (size_t j : it->second) {
            if (j <= i) continue;
            const MarkCandidate& o = marks[j];
            const double ratio = m.pitch / o.pitch;
            if (ratio < 0.75 || ratio > 1.33) continue;
            const double spacing = kMarkSpacing * (m.pitch + o.pitch) / 2;
            const double d = std::hypot(o.x - m.x, o.y - m.y);
            if (d > 0.8 * spacing && d < 1.2 * spacing) {
              if (edges.size() == maxEdges) return false;
              edges.push_back({i, j, d});
            }
          }
        }
      }
    }
  }
  return true;
}

// A group of marks placed on the lattice: column index along the strip, row 0 or 1 across it.
struct PlacedMark {
  Point at;
  int column;
  int row;
};

struct Lattice {
  std::vector<PlacedMark> marks;
  int columns = 0;  // observed column span
  Point along;      // unit vector in which the column index grows
  double spacing = 0;
  // Projective model of a mark's position (a photo's perspective; a scan's is affine):
  // x = (h0 c + h1 r + h2) / (h6 c + h7 r + 1), y = (h3 c + h4 r + h5) / (same), c the column
  // and r the row.
  double h[8] = {};
  // The model's steps at its middle: one column along, one row across.
  Point step, across;
};

Point Predict(const Lattice& l, double column, double row) {
  const double w = l.h[6] * column + l.h[7] * row + 1;
  return {(l.h[0] * column + l.h[1] * row + l.h[2]) / w,
          (l.h[3] * column + l.h[4] * row + l.h[5]) / w};
}

// Least-squares fit of the projective model over the placed marks (each mark's equations
// multiplied out by the denominator), then the steps at the middle of the columns seen. A
// model that bends too far (scale changing by more than half along the strip, or across
// it) is no strip's.
bool FitLattice(Lattice& lattice) {
  double m[8][9] = {};
  int lo = 1 << 30, hi = -(1 << 30);
  for (const PlacedMark& p : lattice.marks) {
    const double c = p.column, r = p.row;
    lo = std::min(lo, p.column);
    hi = std::max(hi, p.column);
    const double ex[9] = {c, r, 1, 0, 0, 0, -c * p.at.x, -r * p.at.x, p.at.x};
    const double ey[9] = {0, 0, 0, c, r, 1, -c * p.at.y, -r * p.at.y, p.at.y};
    for (const double* e : {ex, ey})
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 9; ++j) m[i][j] += e[i] * e[j];
  }
  for (int c = 0; c < 8; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    for (int k = 0; k < 9; ++k) std::swap(m[c][k], m[pivot][k]);
    if (std::fabs(m[c][c]) < 1e-12) return false;
    for (int r = 0; r < 8; ++r) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      for (int k = 0; k < 9; ++k) m[r][k] -= f * m[c][k];
    }
  }
  for (int i = 0; i < 8; ++i) lattice.h[i] = m[i][8] / m[i][i];
  const double mid = (lo + hi) / 2.0;
  const Point c1 = Predict(lattice, mid + 0.5, 0.5), c0 = Predict(lattice, mid - 0.5, 0.5);
  const Point r1 = Predict(lattice, mid, 1), r0 = Predict(lattice, mid, 0);
  lattice.step = {c1.x - c0.x, c1.y - c0.y};
  lattice.across = {r1.x - r0.x, r1.y - r0.y};
  const double step = std::hypot(lattice.step.x, lattice.step.y);
  const double across = std::hypot(lattice.across.x, lattice.across.y);
  for (const int end : {lo, hi}) {
    const double w0 = lattice.h[6] * end + 1, w1 = lattice.h[6] * end + lattice.h[7] + 1;
    const double wm = lattice.h[6] * mid + 1;
    if (w0 <= 0 || w1 <= 0 || wm / w0 > 1.5 || wm / w0 < 0.67 || wm / w1 > 1.5 || wm / w1 < 0.67)
      return false;
  }
  // A photo off square draws the strip's length shorter than its height (by a third at 30
  // degrees and close range); a scan draws both alike.
  return step > 0.8 * lattice.spacing && step < 1.25 * lattice.spacing &&
         across > 0.65 * lattice.spacing && across < 1.6 * lattice.spacing;
}

// Places a group of connected marks on two rows of columns, or fails. Clumps of data dots can
// look like marks and join a group (at 300 DPI, a block of printed dots is a mark's shape), so
// nothing is taken from the group as a whole: the strip's direction is the one most of its
// edges run in (marks along a row outnumber everything else), and its two rows are the two
// lines across it, a mark spacing apart, on which the most members lie.
bool PlaceOnLattice(const std::vector<MarkCandidate>& all, const std::vector<size_t>& members,
                    const std::vector<Point>& edgeVectors, double spacing, Lattice& lattice) {
  constexpr double kSameDirection = 0.05;  // radians
  // Edge directions as lines (0 to pi), counted in bins a third of that window wide; the
  // fullest window of three bins holds the strip's direction.
  constexpr int kBins = static_cast<int>(std::numbers::pi / (kSameDirection * 2 / 3));
  std::vector<int> bins(kBins);
  auto binOf = [&](const Point& e) {
    double angle = std::atan2(e.y, e.x);
    if (angle < 0) angle += std::numbers::pi;
    return std::min(kBins - 1, static_cast<int>(angle / std::numbers::pi * kBins));
  };
  for (const Point& e : edgeVectors) ++bins[binOf(e)];
  int bestBin = 0, bestCount = -1;
  for (int b = 0; b < kBins; ++b) {
    const int count = bins[(b + kBins - 1) % kBins] + bins[b] + bins[(b + 1) % kBins];
    if (count > bestCount) {
      bestCount = count;
      bestBin = b;
    }
  }
  double bestAngle = (bestBin + 0.5) * std::numbers::pi / kBins;
  // The mean direction of those edges, as lines (their angles doubled).
  double c2 = 0, s2 = 0;
  for (const Point& o : edgeVectors) {
    const double angle = std::atan2(o.y, o.x);
    double d = std::remainder(angle - bestAngle, std::numbers::pi);
    if (std::fabs(d) >= kSameDirection) continue;
    c2 += std::cos(2 * angle);
    s2 += std::sin(2 * angle);
  }
  bestAngle = 0.5 * std::atan2(s2, c2);
  const Point a{std::cos(bestAngle), std::sin(bestAngle)};
  const Point n{-a.y, a.x};
  lattice.along = a;
  lattice.spacing = spacing;

  // Only candidates of a mark's size for this spacing can be marks.
  std::vector<size_t> sized;
  for (size_t i : members) {
    const double ratio = all[i].pitch * kMarkSpacing / spacing;
    if (ratio > 0.75 && ratio < 1.33) sized.push_back(i);
  }
  std::vector<double> across;
  for (size_t i : sized) across.push_back(all[i].x * n.x + all[i].y * n.y);
  // Wide enough for a photo's converging rows, which lean from the mean direction.
  const double band = 0.1 * spacing;
  // How many candidates lie on the line across through each one, and of two such lines a
  // spacing apart, the pair that holds the most.
  std::vector<double> sortedAcross = across;
  std::sort(sortedAcross.begin(), sortedAcross.end());
  const size_t m = sortedAcross.size();
  std::vector<int> onLine(m);
  for (size_t k = 0, lo = 0, hi = 0; k < m; ++k) {
    while (sortedAcross[lo] < sortedAcross[k] - band) ++lo;
    while (hi < m && sortedAcross[hi] < sortedAcross[k] + band) ++hi;
    onLine[k] = static_cast<int>(hi - lo);
  }
  double row0 = 0, row1 = 0;
  int bestRows = -1;
  // The partner window [v + 0.85 spacing, v + 1.15 spacing] only moves up as v does: the
  // fullest line in it is kept in a queue, so the search stays linear however many clumps.
  std::deque<size_t> window;  // indices into sortedAcross, onLine falling
  size_t next = 0;
  for (size_t k = 0; k < m; ++k) {
    const double lo = sortedAcross[k] + 0.85 * spacing, hi = sortedAcross[k] + 1.15 * spacing;
    for (; next < m && sortedAcross[next] <= hi; ++next) {
      while (!window.empty() && onLine[window.back()] <= onLine[next]) window.pop_back();
      window.push_back(next);
    }
    while (!window.empty() && sortedAcross[window.front()] < lo) window.pop_front();
    if (window.empty()) continue;
    const size_t j = window.front();
    if (onLine[k] + onLine[j] > bestRows) {
      bestRows = onLine[k] + onLine[j];
      row0 = sortedAcross[k];
      row1 = sortedAcross[j];
    }
  }
  if (bestRows < 20) return false;

  // Each row is a line, which in a photo leans from the mean direction (the rows converge):
  // fitted through the members near it, then members taken within a wider band of it.
  double lineAt[2], lineSlope[2] = {0, 0};
  for (int row = 0; row < 2; ++row) {
    const double v0 = row == 0 ? row0 : row1;
    double n0 = 0, su = 0, sv = 0, suu = 0, suv = 0;
    for (size_t k = 0; k < sized.size(); ++k) {
      if (std::fabs(across[k] - v0) >= band) continue;
      const double u = all[sized[k]].x * a.x + all[sized[k]].y * a.y;
      n0 += 1;
      su += u;
      sv += across[k];
      suu += u * u;
      suv += u * across[k];
    }
    lineAt[row] = v0;
    const double det = n0 * suu - su * su;
    if (n0 >= 5 && det > 0) {
      lineSlope[row] = std::clamp((n0 * suv - su * sv) / det, -0.05, 0.05);
      lineAt[row] = (sv - lineSlope[row] * su) / n0;
    }
  }
  std::vector<PlacedMark> placed;
  std::vector<double> placedU;
  for (size_t k = 0; k < sized.size(); ++k) {
    const size_t i = sized[k];
    const double u = all[i].x * a.x + all[i].y * a.y;
    int row = -1;
    for (int r = 0; r < 2; ++r)
      if (std::fabs(across[k] - lineAt[r] - lineSlope[r] * u) < 0.08 * spacing) row = r;
    if (row < 0) continue;
    placed.push_back({{all[i].x, all[i].y}, 0, row});
    placedU.push_back(u);
  }
  if (placed.size() < 20) return false;
  // Columns counted along each row from neighbour to neighbour, each step measured against
  // the steps next to it: a photo's mark spacing changes along the strip, so no one spacing
  // divides the whole row.
  std::vector<double> steps;
  std::vector<size_t> byRow[2];
  for (size_t k = 0; k < placed.size(); ++k) byRow[placed[k].row].push_back(k);
  for (int row = 0; row < 2; ++row) {
    std::vector<size_t>& order = byRow[row];
    std::sort(order.begin(), order.end(),
              [&](size_t x, size_t y) { return placedU[x] < placedU[y]; });
    double local = spacing;
    for (size_t k = 1; k < order.size(); ++k) {
      const double d = placedU[order[k]] - placedU[order[k - 1]];
      const int gap = std::max(0, static_cast<int>(std::lround(d / local)));
      placed[order[k]].column = placed[order[k - 1]].column + gap;
      if (gap == 1 && std::fabs(d / local - 1) < 0.2) {
        steps.push_back(d);
        local = 0.5 * local + 0.5 * d;
      }
    }
  }
  if (steps.size() < 10 || byRow[0].empty() || byRow[1].empty()) return false;
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  spacing = steps[steps.size() / 2];
  lattice.spacing = spacing;
  // Row 1's columns tied to row 0's: each mark of row 1 beside its nearest mark of row 0, and
  // the offset most of them agree on.
  std::unordered_map<int, int> votes;
  for (size_t k : byRow[1]) {
    double nearest = 1e300;
    int offset = 0;
    for (size_t j : byRow[0]) {
      const double d = std::hypot(placed[j].at.x - placed[k].at.x, placed[j].at.y - placed[k].at.y);
      if (d < nearest) {
        nearest = d;
        offset = placed[j].column - placed[k].column;
      }
    }
    ++votes[offset];
  }
  int offset = 0, most = -1;
  for (const auto& [o, count] : votes)
    if (count > most || (count == most && o < offset)) {
      most = count;
      offset = o;
    }
  for (size_t k : byRow[1]) placed[k].column += offset;
  lattice.marks = placed;
  if (!FitLattice(lattice)) return false;
  // Drop marks far from their lattice place (text, or a clump of spread data dots that
  // looks like a mark), then all but the nearest of any two on one place, and refit; twice,
  // the second time closer, so that no stray pulls the grid a pixel off.
  for (const double tolerance : {0.2, 0.05}) {
    std::vector<double> off(lattice.marks.size());
    for (size_t i = 0; i < off.size(); ++i) {
      const PlacedMark& p = lattice.marks[i];
      const Point q = Predict(lattice, p.column, p.row);
      off[i] = std::hypot(q.x - p.at.x, q.y - p.at.y);
    }
    std::vector<PlacedMark> kept;
    for (size_t i = 0; i < off.size(); ++i) {
      const PlacedMark& p = lattice.marks[i];
      bool nearest = off[i] <= tolerance * spacing;
      for (size_t j = 0; j < off.size() && nearest; ++j) {
        const PlacedMark& o = lattice.marks[j];
        if (j != i && o.column == p.column && o.row == p.row &&
            (off[j] < off[i] || (off[j] == off[i] && j < i)))
          nearest = false;
      }
      if (nearest) kept.push_back(p);
    }
    lattice.marks = std::move(kept);
    if (lattice.marks.size() < 20 || !FitLattice(lattice)) return false;
  }
  int lo = 1 << 30, hi = -1;
  for (const PlacedMark& p : lattice.marks) {
    lo = std::min(lo, p.column);
    hi = std::max(hi, p.column);
  }
  for (PlacedMark& p : lattice.marks) p.column -= lo;
  lattice.columns = hi - lo + 1;
  return lattice.columns <= 29 && FitLattice(lattice);
}

// How well the address bars (row 9 always printed, rows 10..17 never, rows 18..33 the
// boundary's address code) read as the grid's strip and reading direction say: the correlation
// of the light along every bar with the dots the bars should hold. Blur smears neighbouring
// bits together but leaves the correlation clear; another length, end or direction leaves
// next to none.
double AddressBarAgreement(const GreyImage& image, const StripGrid& grid) {
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  int n = 0;
  for (int k = 0; k <= grid.blocks; ++k) {
    const int block = std::min(k, grid.blocks - 1);
    const uint16_t code =
        BlockAddressCode(grid.blocks == kLongStripForm.blockCount ? 25 + k : 1 + k);
    for (int r = 0; r < 25; ++r) {
      const Point p = scan::DotToImage(grid, block, 35 * k + 4, 9 + r);
      const double dark = 1 - scan::SampleLight(image, p.x, p.y);
      const double dot = r == 0 || (r >= 9 && ((code >> (33 - 9 - r)) & 1)) ? 1 : 0;
      sx += dot;
      sy += dark;
      sxx += dot * dot;
      syy += dark * dark;
      sxy += dot * dark;
      ++n;
    }
  }
  const double cov = sxy - sx * sy / n, vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
  return vx > 0 && vy > 0 ? cov / std::sqrt(vx * vy) : 0;
}

// The grid for `blocks` blocks whose first observed column is column `offset` of the strip
// counted along lattice.along, read with block 0 at that end (forward) or the other.
StripGrid MakeGrid(const Lattice& lattice, int blocks, int offset, bool forward) {
  StripGrid grid;
  grid.blocks = blocks;
  Point at[2][30];
  for (int q = 0; q <= blocks; ++q)
    for (int r = 0; r < 2; ++r) at[r][q] = Predict(lattice, q - offset, r);
  for (const PlacedMark& p : lattice.marks) {
    const int q = p.column + offset;
    if (q < 0 || q > blocks) continue;
    at[p.row][q] = p.at;
  }
  for (int k = 0; k <= blocks; ++k) {
    const int q = forward ? k : blocks - k;
    for (int r = 0; r < 2; ++r) {
      // Layout row 4 is on the side the layout's y axis leaves from: the lattice's row 0 when
      // the strip reads along `along`, row 1 when it reads against it.
      const int latticeRow = forward ? r : 1 - r;
      grid.markX[r][k] = at[latticeRow][q].x;
      grid.markY[r][k] = at[latticeRow][q].y;
    }
  }
  // Direction and pitch from the fit through every mark, not from any one pair.
  const double step = std::hypot(lattice.step.x, lattice.step.y);
  const double across = std::hypot(lattice.across.x, lattice.across.y);
  const Point dir = forward ? Point{lattice.step.x / step, lattice.step.y / step}
                            : Point{-lattice.step.x / step, -lattice.step.y / step};
  grid.turned = dir.x > 0;
  grid.dotPitch = (step + across) / (2 * kMarkSpacing);
  const double degrees = std::atan2(dir.y, dir.x) * 180 / std::numbers::pi;
  grid.readingDegrees = degrees < 0 ? degrees + 360 : degrees;
  // The skew from the nearest quarter turn.
  grid.angleDegrees = grid.readingDegrees - 90 * std::round(grid.readingDegrees / 90);
  return grid;
}

}  // namespace

std::vector<StripGrid> FindStripGrids(const GreyImage& image, std::string* refusal) {
  std::vector<StripGrid> grids;
  bool overflow = false;
  const std::vector<MarkCandidate> marks =
      scan::FindMarkCandidates(image, kMaxMarkCandidates, overflow);
  std::vector<Edge> edges;
  if (overflow || !NeighbourEdges(marks, kMaxMarkNeighbours * marks.size(), edges)) {
    if (refusal != nullptr)
      *refusal = overflow ? "more than " + std::to_string(kMaxMarkCandidates) +
                                " blobs shaped like sync marks: not a page of strips"
                          : "more than " + std::to_string(kMaxMarkNeighbours) +
                                " neighbours per blob shaped like a sync mark: not a page of "
                                "strips";
    return grids;
  }
  UnionFind groups(marks.size());
  for (const Edge& e : edges) groups.Unite(e.a, e.b);
  std::unordered_map<size_t, std::vector<size_t>> members;
  std::unordered_map<size_t, std::vector<double>> lengths;
  std::unordered_map<size_t, std::vector<double>> scaled;
  std::unordered_map<size_t, std::vector<Point>> vectors;
  for (size_t i = 0; i < marks.size(); ++i) members[groups.Find(i)].push_back(i);
  for (const Edge& e : edges) {
    lengths[groups.Find(e.a)].push_back(e.length);
    // The length in mark spacings of its ends' own size: the same at every scale a photo's
    // perspective draws a strip at, so one strip's edges agree from end to end.
    scaled[groups.Find(e.a)].push_back(e.length /
                                       (kMarkSpacing * (marks[e.a].pitch + marks[e.b].pitch) / 2));
    vectors[groups.Find(e.a)].push_back({marks[e.b].x - marks[e.a].x, marks[e.b].y - marks[e.a].y});
  }

  for (auto& [root, group] : members) {
    // Clumps of data dots that look like marks may join a strip's group, and with them edges
    // of their own, shorter length: each length (in spacings of the ends' own size) that many
    // edges share is tried as the mark spacing, and the lattice that places the most marks is
    // kept.
    if (group.size() < 20 || group.size() > kMaxGroup) continue;
    std::vector<double> sorted = scaled[root];
    std::sort(sorted.begin(), sorted.end());
    Lattice lattice;
    std::vector<double> tried;
    for (int attempt = 0; attempt < 8; ++attempt) {
      double spacing = 0;
      int most = 0;
      for (const double l : sorted) {
        bool near = false;
        for (const double t : tried) near = near || std::fabs(l / t - 1) < 0.15;
        if (near) continue;
        const auto lo = std::lower_bound(sorted.begin(), sorted.end(), l * 0.95);
        const auto hi = std::upper_bound(sorted.begin(), sorted.end(), l * 1.05);
        if (hi - lo > most) {
          most = static_cast<int>(hi - lo);
          spacing = l;
        }
      }
      if (most < 10) break;
      tried.push_back(spacing);
      std::vector<Point> along;
      std::vector<double> chosen;
      const std::vector<double>& all = scaled[root];
      for (size_t e = 0; e < all.size(); ++e) {
        if (std::fabs(all[e] / spacing - 1) >= 0.1) continue;
        along.push_back(vectors[root][e]);
        chosen.push_back(lengths[root][e]);
      }
      std::nth_element(chosen.begin(), chosen.begin() + chosen.size() / 2, chosen.end());
      spacing = chosen[chosen.size() / 2];
      Lattice candidate;
      if (PlaceOnLattice(marks, group, along, spacing, candidate) &&
          candidate.marks.size() > lattice.marks.size())
        lattice = std::move(candidate);
    }
    if (lattice.marks.empty()) continue;

    StripGrid best;
    double bestScore = 0;
    for (int blocks : {18, 28}) {
      // A few end columns may be lost (a scratch, the image's edge); the bars tell where.
      const int missing = blocks + 1 - lattice.columns;
      if (missing < 0 || missing > 3) continue;
      for (int offset = 0; offset <= missing; ++offset) {
        for (bool forward : {true, false}) {
          const StripGrid grid = MakeGrid(lattice, blocks, offset, forward);
          const double score = AddressBarAgreement(image, grid);
          if (score > bestScore) {
            bestScore = score;
            best = grid;
          }
        }
      }
    }
    // The bars of a strip read as their codes say with a correlation of 0.6 and more even
    // through heavy blur; print that merely has mark-like blobs in a lattice, near none.
    if (bestScore >= 0.4) grids.push_back(best);
  }
  return grids;
}

}  // namespace varn
