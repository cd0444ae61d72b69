// Groups sync mark candidates into strips: marks of one strip lie 35 dots apart along the strip
// and across it, two rows of 19 (short) or 29 (long). The reading direction and the length are
// settled by the block address bars, which are the one part of the frame that is not the same
// when turned by 180 degrees.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <string>
#include <unordered_map>

#include "varnlib/strip/scan_sampling.h"
#include "varnlib/strip/strip_image.h"
#include "varnlib/strip/strip_scanner.h"
#include "varnlib/strip/sync_mark_finder.h"

namespace varn {
namespace {

using scan::MarkCandidate;
using scan::Point;

constexpr double kMarkSpacing = 35.0;  // dots between neighbouring sync marks, both ways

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

// Places a group of connected marks on two rows of columns, or fails.
bool PlaceOnLattice(const std::vector<MarkCandidate>& all, const std::vector<size_t>& members,
                    double spacing, Lattice& lattice) {
  Point mean;
  for (size_t i : members) {
    mean.x += all[i].x;
    mean.y += all[i].y;
  }
  mean.x /= static_cast<double>(members.size());
  mean.y /= static_cast<double>(members.size());
  double sxx = 0, sxy = 0, syy = 0;
  for (size_t i : members) {
    const double dx = all[i].x - mean.x, dy = all[i].y - mean.y;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
  const Point a{std::cos(angle), std::sin(angle)};
  const Point n{-a.y, a.x};
  lattice.along = a;
  lattice.spacing = spacing;

  double minU = 1e300;
  for (size_t i : members)
    minU = std::min(minU, (all[i].x - mean.x) * a.x + (all[i].y - mean.y) * a.y);
  std::vector<PlacedMark> placed;
  for (size_t i : members) {
    const double u = (all[i].x - mean.x) * a.x + (all[i].y - mean.y) * a.y;
    const double v = (all[i].x - mean.x) * n.x + (all[i].y - mean.y) * n.y;
    if (std::fabs(std::fabs(v) - spacing / 2) > 0.3 * spacing) continue;
    placed.push_back(
        {{all[i].x, all[i].y}, static_cast<int>(std::lround((u - minU) / spacing)), v < 0 ? 0 : 1});
  }
  if (placed.size() < 20) return false;
  lattice.marks = placed;
  if (!FitLattice(lattice)) return false;
  // Drop marks far from their lattice place (text or print that joined the group), refit.
  std::erase_if(lattice.marks, [&](const PlacedMark& p) {
    const Point q = Predict(lattice, p.column, p.row);
    return std::hypot(q.x - p.at.x, q.y - p.at.y) > 0.2 * spacing;
  });
  if (lattice.marks.size() < 20 || !FitLattice(lattice)) return false;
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
  const Point dir = forward ? lattice.along : Point{-lattice.along.x, -lattice.along.y};
  grid.turned = dir.x > 0;
  grid.dotPitch = lattice.spacing / kMarkSpacing;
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
  for (size_t i = 0; i < marks.size(); ++i) members[groups.Find(i)].push_back(i);
  for (const Edge& e : edges) lengths[groups.Find(e.a)].push_back(e.length);

  for (auto& [root, group] : members) {
    if (group.size() < 20 || group.size() > 120) continue;
    std::vector<double>& edgeLengths = lengths[root];
    std::nth_element(edgeLengths.begin(), edgeLengths.begin() + edgeLengths.size() / 2,
                     edgeLengths.end());
    const double spacing = edgeLengths[edgeLengths.size() / 2];
    Lattice lattice;
    if (!PlaceOnLattice(marks, group, spacing, lattice)) continue;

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
