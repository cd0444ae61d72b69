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
  // Affine model of a mark's position: origin + column * step + row * across.
  Point origin, step, across;
};

// Least-squares fit of v = c0 + c1 * column + c2 * row over the placed marks.
std::array<double, 3> FitAffine(const std::vector<PlacedMark>& marks, bool yCoordinate) {
  double m[3][4] = {};
  for (const PlacedMark& p : marks) {
    const double f[3] = {1, static_cast<double>(p.column), static_cast<double>(p.row)};
    const double v = yCoordinate ? p.at.y : p.at.x;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += f[r] * f[c];
      m[r][3] += f[r] * v;
    }
  }
  for (int c = 0; c < 3; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 3; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    for (int k = 0; k < 4; ++k) std::swap(m[c][k], m[pivot][k]);
    if (std::fabs(m[c][c]) < 1e-9) return {0, 0, 0};
    for (int r = 0; r < 3; ++r) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      for (int k = 0; k < 4; ++k) m[r][k] -= f * m[c][k];
    }
  }
  return {m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]};
}

bool FitLattice(Lattice& lattice) {
  const auto fx = FitAffine(lattice.marks, false);
  const auto fy = FitAffine(lattice.marks, true);
  lattice.origin = {fx[0], fy[0]};
  lattice.step = {fx[1], fy[1]};
  lattice.across = {fx[2], fy[2]};
  const double step = std::hypot(fx[1], fy[1]);
  const double across = std::hypot(fx[2], fy[2]);
  return step > 0.8 * lattice.spacing && step < 1.25 * lattice.spacing &&
         across > 0.8 * lattice.spacing && across < 1.25 * lattice.spacing;
}

Point Predict(const Lattice& l, int column, int row) {
  return {l.origin.x + column * l.step.x + row * l.across.x,
          l.origin.y + column * l.step.y + row * l.across.y};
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
  const double band = 0.06 * spacing;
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

  double minU = 1e300;
  std::vector<PlacedMark> placed;
  for (size_t k = 0; k < sized.size(); ++k) {
    const int row = std::fabs(across[k] - row0) < band   ? 0
                    : std::fabs(across[k] - row1) < band ? 1
                                                         : -1;
    if (row < 0) continue;
    const size_t i = sized[k];
    minU = std::min(minU, all[i].x * a.x + all[i].y * a.y);
    placed.push_back({{all[i].x, all[i].y}, 0, row});
  }
  // The spacing from neighbours along each row, not from a histogram's bin.
  std::vector<double> steps;
  for (int row = 0; row < 2; ++row) {
    std::vector<double> u;
    for (const PlacedMark& p : placed)
      if (p.row == row) u.push_back(p.at.x * a.x + p.at.y * a.y);
    std::sort(u.begin(), u.end());
    for (size_t k = 1; k < u.size(); ++k)
      if (std::fabs((u[k] - u[k - 1]) / spacing - 1) < 0.2) steps.push_back(u[k] - u[k - 1]);
  }
  if (steps.size() < 10) return false;
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  spacing = steps[steps.size() / 2];
  lattice.spacing = spacing;
  for (PlacedMark& p : placed)
    p.column = static_cast<int>(std::lround((p.at.x * a.x + p.at.y * a.y - minU) / spacing));
  if (placed.size() < 20) return false;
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
  lattice.origin = Predict(lattice, lo, 0);
  lattice.columns = hi - lo + 1;
  return lattice.columns <= 29;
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
  std::unordered_map<size_t, std::vector<Point>> vectors;
  for (size_t i = 0; i < marks.size(); ++i) members[groups.Find(i)].push_back(i);
  for (const Edge& e : edges) {
    lengths[groups.Find(e.a)].push_back(e.length);
    vectors[groups.Find(e.a)].push_back({marks[e.b].x - marks[e.a].x, marks[e.b].y - marks[e.a].y});
  }

  for (auto& [root, group] : members) {
    // Clumps of data dots that look like marks may join a strip's group, and with them edges
    // of their own, shorter length: each length that many edges share is tried as the mark
    // spacing, and the lattice that places the most marks is kept.
    if (group.size() < 20 || group.size() > kMaxGroup) continue;
    std::vector<double> sorted = lengths[root];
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
      const std::vector<double>& all = lengths[root];
      for (size_t e = 0; e < all.size(); ++e)
        if (std::fabs(all[e] / spacing - 1) < 0.1) along.push_back(vectors[root][e]);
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
