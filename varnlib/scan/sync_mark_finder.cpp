#include "varnlib/scan/sync_mark_finder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace varn::scan {
namespace {

constexpr int kTile = 32;
// Below this spread of grey levels around a tile there is no print to find: the tile is
// taken as paper, so sensor noise on blank paper never becomes blobs.
constexpr int kMinContrast = 48;

// The grey level midway in light between two grey levels. Blur moves light, not grey: a
// blurred edge crosses the midpoint in light where the edge lies, so a mark found at that
// level keeps its size however blurred (at the midpoint in grey it would shrink).
int MidLight(int dark, int light) {
  const double mid = (std::pow(dark / 255.0, 2.2) + std::pow(light / 255.0, 2.2)) / 2;
  return static_cast<int>(std::lround(255 * std::pow(mid, 1 / 2.2)));
}

// Dark threshold per tile: midway in light between the lightest and darkest pixel of the tile
// and its eight neighbours; -1 where the spread is too small to hold print.
std::vector<int16_t> TileThresholds(const GreyImage& image, int tilesX, int tilesY) {
  std::vector<uint8_t> lo(static_cast<size_t>(tilesX) * tilesY, 255);
  std::vector<uint8_t> hi(lo.size(), 0);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = image.pixels + y * image.stride;
    const size_t base = static_cast<size_t>(y / kTile) * tilesX;
    for (int tx = 0; tx < tilesX; ++tx) {
      const int end = std::min(image.width, (tx + 1) * kTile);
      uint8_t mn = lo[base + tx], mx = hi[base + tx];
      for (int x = tx * kTile; x < end; ++x) {
        mn = std::min(mn, row[x]);
        mx = std::max(mx, row[x]);
      }
      lo[base + tx] = mn;
      hi[base + tx] = mx;
    }
  }
  std::vector<int16_t> threshold(lo.size(), -1);
  for (int ty = 0; ty < tilesY; ++ty) {
    for (int tx = 0; tx < tilesX; ++tx) {
      int mn = 255, mx = 0;
      for (int ny = std::max(0, ty - 1); ny <= std::min(tilesY - 1, ty + 1); ++ny) {
        for (int nx = std::max(0, tx - 1); nx <= std::min(tilesX - 1, tx + 1); ++nx) {
          mn = std::min<int>(mn, lo[static_cast<size_t>(ny) * tilesX + nx]);
          mx = std::max<int>(mx, hi[static_cast<size_t>(ny) * tilesX + nx]);
        }
      }
      if (mx - mn >= kMinContrast) {
        threshold[static_cast<size_t>(ty) * tilesX + tx] = static_cast<int16_t>(MidLight(mn, mx));
      }
    }
  }
  return threshold;
}

struct Blob {
  int64_t sumX2 = 0, sumY = 0;  // sumX2: twice the sum of x, kept whole
  int64_t count = 0;
  int minX = 0, maxX = 0, minY = 0, maxY = 0;
};

struct Run {
  int x0, x1;  // inclusive
  int label;
};

// Connected dark runs grouped into blobs row by row. A blob that no run of the next row
// touches is finished and handed out; finished blobs are dropped, so what is held is the blobs
// of one row, whatever the page holds.
class BlobLabeller {
 public:
  int NewBlob(const Run& run, int y) {
    parent_.push_back(static_cast<int>(blobs_.size()));
    Blob b;
    b.minX = run.x0;
    b.maxX = run.x1;
    b.minY = b.maxY = y;
    blobs_.push_back(b);
    return static_cast<int>(blobs_.size()) - 1;
  }
  int Find(int i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }
  int Unite(int a, int b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return a;
    if (a > b) std::swap(a, b);
    parent_[b] = a;
    Blob& to = blobs_[a];
    const Blob& from = blobs_[b];
    to.sumX2 += from.sumX2;
    to.sumY += from.sumY;
    to.count += from.count;
    to.minX = std::min(to.minX, from.minX);
    to.maxX = std::max(to.maxX, from.maxX);
    to.minY = std::min(to.minY, from.minY);
    to.maxY = std::max(to.maxY, from.maxY);
    return a;
  }
  void AddRun(int label, const Run& run, int y) {
    Blob& b = blobs_[Find(label)];
    const int64_t n = run.x1 - run.x0 + 1;
    b.count += n;
    b.sumX2 += n * (run.x0 + run.x1);
    b.sumY += n * y;
    b.minX = std::min(b.minX, run.x0);
    b.maxX = std::max(b.maxX, run.x1);
    b.maxY = std::max(b.maxY, y);
  }

  // Once row y is labelled: hands each blob of the row before that row y did not reach to
  // `finished`, and keeps only the blobs row y reaches.
  template <typename Finished>
  void EndRow(std::vector<Run>& previous, std::vector<Run>& current, int y, Finished finished) {
    for (Run& run : current) run.label = Find(run.label);
    for (const Run& run : previous) {
      const int root = Find(run.label);
      Blob& b = blobs_[root];
      if (b.maxY < y && b.count > 0) {
        finished(b);
        b.count = 0;  // handed out once
      }
    }
    if (blobs_.size() > 4 * current.size() + 4096) Compact(current);
  }

 private:
  void Compact(std::vector<Run>& current) {
    std::vector<int> renamed(blobs_.size(), -1);
    std::vector<Blob> kept;
    for (Run& run : current) {
      if (renamed[run.label] < 0) {
        renamed[run.label] = static_cast<int>(kept.size());
        kept.push_back(blobs_[run.label]);
      }
      run.label = renamed[run.label];
    }
    blobs_ = std::move(kept);
    parent_.resize(blobs_.size());
    for (size_t i = 0; i < parent_.size(); ++i) parent_[i] = static_cast<int>(i);
  }

  std::vector<int> parent_;
  std::vector<Blob> blobs_;
};

// A sync mark seen at any scale: roughly square, mostly filled (21 of its 25 cells), at least
// one pixel per dot (a page file at 300 DPI), and no larger than a strip at a generous scan
// resolution allows.
bool LooksLikeSyncMark(const Blob& b) {
  const int w = b.maxX - b.minX + 1, h = b.maxY - b.minY + 1;
  if (w < 4 || h < 4 || w > 400 || h > 400) return false;
  if (w * 10 > h * 15 || h * 10 > w * 15) return false;
  const double fill = static_cast<double>(b.count) / (static_cast<double>(w) * h);
  return fill >= 0.55 && fill <= 0.98;
}

// A sync mark stands free: nothing is printed within three and a half dots of its centre
// but the mark itself, where clumps of data dots have neighbours. Two of the sixteen points
// may be dark (noise, a scratch).
bool HasPaperRing(const GreyImage& image, const std::vector<int16_t>& threshold, int tilesX,
                  const MarkCandidate& mark) {
  const double radius = 3.6 * mark.pitch;
  int dark = 0;
  for (int i = 0; i < 16; ++i) {
    const double a = i * std::numbers::pi / 8;
    const long x = std::lround(mark.x + radius * std::cos(a));
    const long y = std::lround(mark.y + radius * std::sin(a));
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
    const int t = threshold[static_cast<size_t>(y / kTile) * tilesX + x / kTile];
    dark += image.pixels[y * image.stride + x] < t;
  }
  return dark <= 2;
}

}  // namespace

std::vector<MarkCandidate> FindMarkCandidates(const GreyImage& image, size_t limit,
                                              bool& overflow) {
  std::vector<MarkCandidate> marks;
  overflow = false;
  if (image.pixels == nullptr || image.width < 8 || image.height < 8) return marks;
  const int tilesX = (image.width + kTile - 1) / kTile;
  const int tilesY = (image.height + kTile - 1) / kTile;
  const std::vector<int16_t> threshold = TileThresholds(image, tilesX, tilesY);
  const auto finished = [&](const Blob& b) {
    if (overflow || !LooksLikeSyncMark(b)) return;
    const double w = b.maxX - b.minX + 1, h = b.maxY - b.minY + 1;
    const MarkCandidate mark{static_cast<double>(b.sumX2) / (2.0 * static_cast<double>(b.count)),
                             static_cast<double>(b.sumY) / static_cast<double>(b.count),
                             (w + h) / 10.0};
    if (!HasPaperRing(image, threshold, tilesX, mark)) return;
    if (marks.size() == limit) {
      overflow = true;
      return;
    }
    marks.push_back(mark);
  };

  BlobLabeller labeller;
  std::vector<Run> previous, current;
  for (int y = 0; y <= image.height && !overflow; ++y) {
    current.clear();
    if (y < image.height) {
      const uint8_t* row = image.pixels + y * image.stride;
      const int16_t* rowThreshold = threshold.data() + static_cast<size_t>(y / kTile) * tilesX;
      int runStart = -1;
      for (int tx = 0; tx < tilesX; ++tx) {
        const int t = rowThreshold[tx];
        const int end = std::min(image.width, (tx + 1) * kTile);
        if (t < 0) {  // paper: nothing in the tile is dark
          if (runStart >= 0) current.push_back({runStart, tx * kTile - 1, -1});
          runStart = -1;
          continue;
        }
        for (int x = tx * kTile; x < end; ++x) {
          const bool dark = row[x] < t;
          if (dark && runStart < 0) runStart = x;
          if (!dark && runStart >= 0) {
            current.push_back({runStart, x - 1, -1});
            runStart = -1;
          }
        }
      }
      if (runStart >= 0) current.push_back({runStart, image.width - 1, -1});
    }

    size_t j = 0;
    for (Run& run : current) {
      while (j < previous.size() && previous[j].x1 < run.x0 - 1) ++j;
      for (size_t k = j; k < previous.size() && previous[k].x0 <= run.x1 + 1; ++k) {
        run.label = run.label < 0 ? labeller.Find(previous[k].label)
                                  : labeller.Unite(run.label, previous[k].label);
      }
      if (run.label < 0) run.label = labeller.NewBlob(run, y);
      labeller.AddRun(run.label, run, y);
    }
    // The row past the last one has no runs: every blob left is finished there.
    labeller.EndRow(previous, current, y, finished);
    std::swap(previous, current);
  }
  return marks;
}

}  // namespace varn::scan
