#include "varnlib/scan/dot_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "varnlib/strip/strip_image.h"

namespace varn::scan {
namespace {

// The tap of each neighbour offset (dx, dy) in -2..2, row by row.
constexpr int TapOf(int dx, int dy) {
  const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  constexpr int kTap[3][3] = {{0, 1, 4}, {2, 3, 6}, {5, 7, 8}};  // [|dy|][|dx|]
  return kTap[ay][ax];
}

constexpr int kUnknowns = SpreadModel::kTaps + 1;  // the taps, then the offset

// Solves a x = b in place (x left in b); false when a is singular.
bool Solve(double a[][kUnknowns], double* b, int n) {
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (std::fabs(a[pivot][c]) < 1e-12) return false;
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int c = 0; c < n; ++c) b[c] /= a[c][c];
  return true;
}

// Darkness through the model's L, and back. Darkness past what the overlap allows is taken
// as nearly all it allows.
double Level(double darkness, double overlap) {
  if (overlap == 0) return darkness;
  return -std::log(1 - std::min(overlap * darkness, 0.97)) / overlap;
}
double Darkness(double level, double overlap) {
  return overlap == 0 ? level : (1 - std::exp(-overlap * level)) / overlap;
}
// How much L stretches darkness there: its slope.
double Stretch(double darkness, double overlap) {
  return 1 / (1 - std::min(overlap * darkness, 0.97));
}

}  // namespace

DotDetector::DotDetector(const StripDotMap& map, std::vector<float> darkness)
    : map_(map),
      darkness_(std::move(darkness)),
      level_(darkness_),
      mean_(static_cast<size_t>(map.size())),
      known_(mean_.size()),
      evidence_(mean_.size()),
      nibbles_(static_cast<size_t>(map.ByteCount()) * 2),
      settled_(static_cast<size_t>(map.ByteCount())) {
  // A data dot is printed a little more than a third of the time (28 of the 80 code bits).
  constexpr float kPrinted = 28.0f / 80;
  for (int i = 0; i < map.size(); ++i) {
    switch (map.Kind(i)) {
      case DotKind::Data:
        mean_[i] = kPrinted;
        break;
      case DotKind::Mark:
        mean_[i] = 1;
        break;
      default:
        mean_[i] = map.KnownValue(i);
        known_[i] = 1;
    }
  }
}

bool DotDetector::FitSpread() {
  constexpr int n = kUnknowns;
  const int stride = map_.stride();
  // Every known position whose neighbourhood is known (and so free of sync marks: whole cells,
  // larger than the dots the model is made for) can teach the model. Unknown positions are
  // counted over five along each row, then over five rows (the border is known paper).
  std::vector<uint8_t> alongRow(known_.size());
  for (int i = 2; i + 2 < map_.size(); ++i)
    alongRow[i] = static_cast<uint8_t>(!known_[i - 2] + !known_[i - 1] + !known_[i] +
                                       !known_[i + 1] + !known_[i + 2]);
  std::vector<int> usable;
  for (int y = 0; y < StripDotMap::kRows; ++y) {
    for (int x = 0; x < map_.width(); ++x) {
      const int i = map_.Index(x, y);
      if (known_[i] && alongRow[i - 2 * stride] + alongRow[i - stride] + alongRow[i] +
                               alongRow[i + stride] + alongRow[i + 2 * stride] ==
                           0)
        usable.push_back(i);
    }
  }
  if (usable.size() < 200) return false;
  // A few thousand, spread over the strip, settle ten numbers well enough.
  const size_t step = std::max<size_t>(1, usable.size() / 6000);
  std::vector<std::array<double, n>> features;
  double a[n][n] = {};
  for (size_t u = 0; u < usable.size(); u += step) {
    const int i = usable[u];
    std::array<double, n> f{};
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) f[TapOf(dx, dy)] += mean_[i + dy * stride + dx];
    f[n - 1] = 1;
    for (int r = 0; r < n; ++r)
      for (int c = r; c < n; ++c) a[r][c] += f[r] * f[c];
    features.push_back(f);
  }
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < r; ++c) a[r][c] = a[c][r];
  const int samples = static_cast<int>(features.size());

  // Each way of adding dots up, fitted; the one that explains the darkness best is kept.
  bool fitted = false;
  double bestError = 1e300;
  for (const double overlap : {0.0, 0.5, 0.8, 0.95}) {
    double b[n] = {};
    for (int k = 0; k < samples; ++k) {
      const double level = Level(darkness_[usable[k * step]], overlap);
      for (int r = 0; r < n; ++r) b[r] += features[k][r] * level;
    }
    double normal[n][n];
    std::memcpy(normal, a, sizeof a);
    // A little ridge keeps taps that the known dots hardly show (far diagonals) near zero.
    for (int r = 0; r < n - 1; ++r) normal[r][r] += 1e-3 * samples / 100;
    if (!Solve(normal, b, n) || b[0] < 0.05) continue;
    double error = 0;
    for (int k = 0; k < samples; ++k) {
      double level = 0;
      for (int r = 0; r < n; ++r) level += features[k][r] * b[r];
      const double e = darkness_[usable[k * step]] - Darkness(level, overlap);
      error += e * e;
    }
    if (error >= bestError) continue;
    bestError = error;
    fitted = true;
    model_.overlap = overlap;
    for (int t = 0; t < SpreadModel::kTaps; ++t) model_.taps[t] = b[t];
    model_.offset = b[n - 1];
  }
  if (!fitted) return false;
  model_.noise = std::max(0.01 * model_.taps[0], std::sqrt(bestError / samples));
  for (size_t i = 0; i < level_.size(); ++i)
    level_[i] = static_cast<float>(Level(darkness_[i], model_.overlap));
  return true;
}

void DotDetector::Detect(int passes) {
  const int stride = map_.stride();
  const double h0 = model_.taps[0];
  const double noise2 = model_.noise * model_.noise;
  const double overlap = model_.overlap;
  // The neighbours that matter: a sharp scan spreads a dot over few of them.
  struct Neighbour {
    int offset;
    float weight;
  };
  Neighbour neighbours[24];
  int count = 0;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const double h = model_.taps[TapOf(dx, dy)];
      if ((dx != 0 || dy != 0) && std::fabs(h) > 2e-3 * h0)
        neighbours[count++] = {dy * stride + dx, static_cast<float>(h)};
    }
  }
  for (int pass = 0; pass < passes; ++pass) {
    // Every dot is judged on its neighbours' values from the pass before.
    for (int offset = 0; offset < map_.ByteCount(); ++offset) {
      if (settled_[offset]) continue;
      for (int k = 0; k < 10; ++k) {
        const int i = map_.BytePositions(offset)[k];
        const double stretch = Stretch(darkness_[i], overlap);
        float others = static_cast<float>(model_.offset);
        float spread = static_cast<float>(noise2 * stretch * stretch);
        for (int n = 0; n < count; ++n) {
          const int j = i + neighbours[n].offset;
          const float h = neighbours[n].weight, m = mean_[j];
          others += h * m;
          spread += h * h * m * (1 - m);
        }
        const double r = level_[i] - others;
        evidence_[i] = static_cast<float>(h0 * (r - h0 / 2) / spread);
      }
    }
    JudgeBytes();
  }
}

void DotDetector::JudgeBytes() {
  for (int offset = 0; offset < map_.ByteCount(); ++offset) {
    if (settled_[offset]) continue;
    const int* positions = map_.BytePositions(offset);
    const bool header = map_.Kind(positions[0]) == DotKind::Header;
    JudgeNibble(positions, nibbles_[2 * offset], !header);
    JudgeNibble(positions + 5, nibbles_[2 * offset + 1], !header);
  }
}

bool DotDetector::Equalise() {
  constexpr int n = kUnknowns;
  const int stride = map_.stride();
  auto features = [&](int i, double* f) {
    std::fill(f, f + n, 0.0);
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) f[TapOf(dx, dy)] += level_[i + dy * stride + dx];
    f[n - 1] = 1;
  };
  // Taught by the known positions of the strip clear of the sync marks' cells: a few
  // thousand, spread over it, are plenty.
  std::vector<int> taught;
  for (int y = 0; y < StripDotMap::kRows; ++y)
    for (int x = 0; x < map_.width(); ++x) {
      const int i = map_.Index(x, y);
      if (known_[i] && map_.ClearOfMarks(i)) taught.push_back(i);
    }
  const size_t step = std::max<size_t>(1, taught.size() / 50000);
  double a[n][n] = {}, b[n] = {};
  int samples = 0;
  for (size_t t = 0; t < taught.size(); t += step) {
    const int i = taught[t];
    double f[n];
    features(i, f);
    for (int r = 0; r < n; ++r) {
      for (int c = r; c < n; ++c) a[r][c] += f[r] * f[c];
      b[r] += f[r] * mean_[i];
    }
    ++samples;
  }
  if (samples < 200) return false;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < r; ++c) a[r][c] = a[c][r];
  for (int r = 0; r < n - 1; ++r) a[r][r] += 1e-6 * samples;
  if (!Solve(a, b, n)) return false;
  std::vector<int> sample;
  for (size_t t = 0; t < taught.size(); t += step) sample.push_back(taught[t]);
  return JudgeFiltered(sample, [&](int i) {
    double f[n], z = 0;
    features(i, f);
    for (int r = 0; r < n; ++r) z += f[r] * b[r];
    return z;
  });
}

bool DotDetector::Threshold() {
  std::vector<int> sample;
  for (int y = 0; y < StripDotMap::kRows; ++y)
    for (int x = 0; x < map_.width(); ++x) {
      const int i = map_.Index(x, y);
      if (known_[i] && map_.ClearOfMarks(i)) sample.push_back(i);
    }
  return JudgeFiltered(sample, [&](int i) { return static_cast<double>(level_[i]); });
}

// The known dots sit among regular neighbours (clock dots between gaps, blank rows): a filter
// judges them better than the data dots it is meant for, and its evidence, measured on them,
// would be too sure for the data. Halved, it lets the later passes overturn its mistakes.
constexpr double kTemper = 0.5;

template <typename Filter>
bool DotDetector::JudgeFiltered(const std::vector<int>& known, Filter filtered) {
  // How the filtered darkness of printed and of blank known dots spreads: the evidence a
  // data dot's filtered darkness gives.
  double sum[2] = {}, squares[2] = {};
  int count[2] = {};
  for (const int i : known) {
    const double z = filtered(i);
    const int v = mean_[i] > 0.5;
    sum[v] += z;
    squares[v] += z * z;
    ++count[v];
  }
  if (count[0] < 50 || count[1] < 50) return false;
  const double mean0 = sum[0] / count[0], mean1 = sum[1] / count[1];
  const double variance = std::max(
      1e-4, (squares[0] - sum[0] * mean0 + squares[1] - sum[1] * mean1) / (count[0] + count[1]));
  // Printed and blank known dots half a sigma apart at least, or there is nothing to go by.
  if (mean1 - mean0 < 0.1) return false;
  for (int offset = 0; offset < map_.ByteCount(); ++offset) {
    if (settled_[offset]) continue;
    for (int k = 0; k < 10; ++k) {
      const int i = map_.BytePositions(offset)[k];
      evidence_[i] = static_cast<float>(kTemper * (filtered(i) - (mean0 + mean1) / 2) *
                                        (mean1 - mean0) / variance);
    }
  }
  JudgeBytes();
  return true;
}

// The nibble's value from its five dots' evidence through the code, and, with `update`, each
// dot's expected value from the values the evidence leaves likely.
void DotDetector::JudgeNibble(const int* positions, NibbleRead& read, bool update) {
  // The printed dots of each value's code: three at most.
  struct CodeDots {
    int count = 0;
    int at[3] = {};
  };
  static const std::array<CodeDots, 16> kCodeDots = [] {
    std::array<CodeDots, 16> t{};
    for (int v = 0; v < 16; ++v)
      for (int k = 0; k < 5; ++k)
        if ((kNibbleToCode[v] >> (4 - k)) & 1) t[v].at[t[v].count++] = k;
    return t;
  }();
  const float e[5] = {evidence_[positions[0]], evidence_[positions[1]], evidence_[positions[2]],
                      evidence_[positions[3]], evidence_[positions[4]]};
  double score[16];
  double best = -1e300, second = -1e300;
  int bestValue = 0;
  for (int v = 0; v < 16; ++v) {
    double s = 0;
    for (int c = 0; c < kCodeDots[v].count; ++c) s += e[kCodeDots[v].at[c]];
    score[v] = s;
    if (s > best) {
      second = best;
      best = s;
      bestValue = v;
    } else if (s > second) {
      second = s;
    }
  }
  read.value = static_cast<uint8_t>(bestValue);
  read.reliability = static_cast<float>(best - second);
  if (!update) return;
  // Past odds of e^-15 the other values add nothing worth the arithmetic.
  if (best - second > 15) {
    for (int k = 0; k < 5; ++k)
      mean_[positions[k]] = static_cast<float>((kNibbleToCode[bestValue] >> (4 - k)) & 1);
    return;
  }
  double total = 0, printed[5] = {};
  for (int v = 0; v < 16; ++v) {
    const double p = std::exp(std::max(-60.0, score[v] - best));
    total += p;
    for (int k = 0; k < 5; ++k)
      if ((kNibbleToCode[v] >> (4 - k)) & 1) printed[k] += p;
  }
  for (int k = 0; k < 5; ++k) mean_[positions[k]] = static_cast<float>(printed[k] / total);
}

void DotDetector::Settle(int offset, uint8_t value) {
  settled_[offset] = 1;
  const int* positions = map_.BytePositions(offset);
  for (int k = 0; k < 10; ++k) {
    const int i = positions[k];
    const uint8_t code = kNibbleToCode[k < 5 ? value >> 4 : value & 15];
    mean_[i] = static_cast<float>((code >> (4 - k % 5)) & 1);
    known_[i] = 1;
  }
  nibbles_[2 * offset] = {static_cast<uint8_t>(value >> 4), 1e9f};
  nibbles_[2 * offset + 1] = {static_cast<uint8_t>(value & 15), 1e9f};
}

}  // namespace varn::scan
