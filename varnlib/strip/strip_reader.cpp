// Reads one strip from its grid of sync marks: the clock dots of each block fix where the dots
// really are (they are drawn the same size and way as data dots), each data dot is sampled
// against its block's own ink and paper levels, the 5-bit codes are read softly so that the
// doubtful bytes can be handed to the block codec as erasures, and every codeword is corrected.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "varnlib/coding/card_format.h"
#include "varnlib/coding/rs_block_codec.h"
#include "varnlib/coding/strip_corrector.h"
#include "varnlib/strip/dot_renderer.h"
#include "varnlib/strip/scan_sampling.h"
#include "varnlib/strip/strip_image.h"
#include "varnlib/strip/strip_scanner.h"

namespace varn {
namespace {

using scan::Point;

constexpr int kClockColumns[12] = {10, 12, 14, 16, 18, 20, 23, 25, 27, 29, 31, 33};
// Paper between the clock dots of a row.
constexpr int kClockGaps[12] = {11, 13, 15, 17, 19, 21, 22, 24, 26, 28, 30, 32};
constexpr int kClockRows[2] = {4, 39};
constexpr int kDataPositions = 1040;
// Parity bytes a decode must leave unspent before it is believed.
constexpr int kConfirmingParity = 2;

// Where the dots of a block really lie: the offset of the clock dots from the mark grid, top
// and bottom row, and the block's ink and paper levels.
struct BlockFit {
  Point offset[2];
  double ink = 0, paper = 255;
};

class StripSampler {
 public:
  StripSampler(const GreyImage& image, const StripGrid& grid)
      : image_(image),
        grid_(grid),
        half_(grid.dotPitch < 3 ? 0 : 0.2 * grid.dotPitch),
        fits_(grid.blocks) {}

  Point DotAt(int block, int x, int y) const {
    const Point p = scan::DotToImage(grid_, block, x, y);
    const double t = (y - 4) / 35.0;
    const BlockFit& f = fits_[block];
    return {p.x + f.offset[0].x + t * (f.offset[1].x - f.offset[0].x),
            p.y + f.offset[0].y + t * (f.offset[1].y - f.offset[0].y)};
  }

  // A dot's grey level: its centre weighted twice, four points a fifth of a dot around it.
  double DotLevel(Point p) const {
    return (2 * scan::Sample(image_, p.x, p.y) + scan::Sample(image_, p.x - half_, p.y) +
            scan::Sample(image_, p.x + half_, p.y) + scan::Sample(image_, p.x, p.y - half_) +
            scan::Sample(image_, p.x, p.y + half_)) /
           6;
  }

  void FitBlocks() {
    std::vector<BlockFit> measured(grid_.blocks);
    for (int b = 0; b < grid_.blocks; ++b) {
      for (int r = 0; r < 2; ++r) measured[b].offset[r] = ClockOffset(b, kClockRows[r]);
    }
    // The offsets change slowly along a strip; averaging neighbours keeps noise out of them.
    for (int b = 0; b < grid_.blocks; ++b) {
      for (int r = 0; r < 2; ++r) {
        Point sum;
        int n = 0;
        for (int o = std::max(0, b - 1); o <= std::min(grid_.blocks - 1, b + 1); ++o, ++n) {
          sum.x += measured[o].offset[r].x;
          sum.y += measured[o].offset[r].y;
        }
        fits_[b].offset[r] = {sum.x / n, sum.y / n};
      }
    }
    for (int b = 0; b < grid_.blocks; ++b) {
      double ink = 0, paper = 0;
      for (int row : kClockRows) {
        for (int c : kClockColumns) ink += DotLevel(DotAt(b, 35 * b + c, row));
        for (int c : kClockGaps) paper += DotLevel(DotAt(b, 35 * b + c, row));
      }
      fits_[b].ink = ink / 24;
      fits_[b].paper = paper / 24;
    }
  }

  const BlockFit& Fit(int block) const { return fits_[block]; }

 private:
  // Mean offset of a row's twelve clock dots from where the marks put them: the centroid of
  // darkness around each, taken twice so that the window settles on the dot.
  Point ClockOffset(int block, int row) const {
    const double radius = std::max(1.0, 0.6 * grid_.dotPitch);
    Point sum;
    int found = 0;
    for (int c : kClockColumns) {
      const Point expected = scan::DotToImage(grid_, block, 35 * block + c, row);
      Point at = expected;
      bool ok = true;
      for (int pass = 0; pass < 2 && ok; ++pass) ok = DarknessCentroid(at, radius, at);
      if (!ok || std::hypot(at.x - expected.x, at.y - expected.y) > 0.6 * grid_.dotPitch) continue;
      sum.x += at.x - expected.x;
      sum.y += at.y - expected.y;
      ++found;
    }
    if (found < 4) return {};
    return {sum.x / found, sum.y / found};
  }

  bool DarknessCentroid(Point centre, double radius, Point& out) const {
    const int x0 = static_cast<int>(std::floor(centre.x - radius));
    const int x1 = static_cast<int>(std::ceil(centre.x + radius));
    const int y0 = static_cast<int>(std::floor(centre.y - radius));
    const int y1 = static_cast<int>(std::ceil(centre.y + radius));
    if (x0 < 0 || y0 < 0 || x1 >= image_.width || y1 >= image_.height) return false;
    int lightest = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        lightest = std::max<int>(lightest, image_.pixels[y * image_.stride + x]);
    double w = 0, sx = 0, sy = 0;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if (std::hypot(x - centre.x, y - centre.y) > radius) continue;
        const double d = lightest - image_.pixels[y * image_.stride + x];
        w += d;
        sx += d * x;
        sy += d * y;
      }
    }
    if (w < 1) return false;
    out = {sx / w, sy / w};
    return true;
  }

  const GreyImage& image_;
  const StripGrid& grid_;
  double half_;
  std::vector<BlockFit> fits_;
};

// A nibble read softly: the valid code nearest the sampled dots, and how much nearer it is
// than the next nearest (0 when two codes tie).
struct SoftNibble {
  uint8_t value;
  double reliability;
};

// `darkness` of each dot: below 0 paper, above 0 ink, scaled so that clean dots sit near
// -0.5 and 0.5.
SoftNibble ReadNibble(const double* darkness) {
  double best = 1e9, second = 1e9;
  int bestValue = 0;
  for (int v = 0; v < 16; ++v) {
    double cost = 0;
    for (int i = 0; i < 5; ++i) {
      const bool dot = (kNibbleToCode[v] >> (4 - i)) & 1;
      if (dot != (darkness[i] > 0)) cost += std::fabs(darkness[i]);
    }
    if (cost < best) {
      second = best;
      best = cost;
      bestValue = v;
    } else if (cost < second) {
      second = cost;
    }
  }
  return {static_cast<uint8_t>(bestValue), second - best};
}

// The bytes of one codeword read from the strip, with how sure each one is.
struct ReadCodeword {
  int length = 0;
  uint8_t bytes[kCodewordLength] = {};
  double reliability[kCodewordLength] = {};
};

struct CodewordResult {
  bool ok = false;
  uint8_t bytes[kCodewordLength] = {};
  int changed = 0;   // bytes that differ from the reading
  int erasures = 0;  // bytes handed to the codec as erasures
  int margin = 0;    // further wrong bytes it could have taken
};

// Corrects a codeword, first with only the most doubtful bytes erased, then with none, then
// with more: the first reading the code accepts wins.
CodewordResult Correct(const ReadCodeword& read) {
  CodewordResult result;
  int order[kCodewordLength];
  for (int i = 0; i < read.length; ++i) order[i] = i;
  std::sort(order, order + read.length,
            [&](int a, int b) { return read.reliability[a] < read.reliability[b]; });
  struct Attempt {
    double below;
    int most;
  };
  constexpr Attempt kAttempts[] = {{0.15, 12}, {0, 0}, {0.3, 14}, {1e9, 14}};
  for (const Attempt& attempt : kAttempts) {
    uint8_t erasureMap[kCodewordLength] = {};
    int erased = 0;
    while (erased < attempt.most && erased < read.length &&
           read.reliability[order[erased]] < attempt.below) {
      erasureMap[order[erased]] = 1;
      ++erased;
    }
    std::memcpy(result.bytes, read.bytes, read.length);
    if (RsBlockCodec(result.bytes, erasureMap, read.length, kParityLength, 0) < 0) continue;
    int wrongOutside = 0;
    result.changed = 0;
    for (int i = 0; i < read.length; ++i) {
      if (result.bytes[i] == read.bytes[i]) continue;
      ++result.changed;
      wrongOutside += erasureMap[i] == 0;
    }
    // A decode that spends (nearly) every parity byte has nothing left to confirm it: near the
    // failure edge such words "decode" to a wrong codeword one time in five. Two parity bytes
    // kept back make that about one in a hundred thousand.
    if (2 * wrongOutside + erased > kParityLength - kConfirmingParity) continue;
    result.ok = true;
    result.erasures = erased;
    result.margin = (kParityLength - 2 * wrongOutside - erased) / 2;
    return result;
  }
  return result;
}

}  // namespace

ScannedStrip ReadStrip(const GreyImage& image, const StripGrid& grid) {
  ScannedStrip strip;
  strip.grid = grid;
  strip.left = strip.top = 1e300;
  strip.right = strip.bottom = -1e300;
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k <= grid.blocks; ++k) {
      strip.left = std::min(strip.left, grid.markX[r][k]);
      strip.right = std::max(strip.right, grid.markX[r][k]);
      strip.top = std::min(strip.top, grid.markY[r][k]);
      strip.bottom = std::max(strip.bottom, grid.markY[r][k]);
    }
  }
  const CodewordLayout& form = grid.blocks == kLongLayout.blocks ? kLongLayout : kShortLayout;
  strip.rawLength = form.stripLength;
  strip.codewordCount = form.columns;

  StripSampler sampler(image, grid);
  sampler.FitBlocks();
  std::vector<double> reliability(form.stripLength);
  for (int b = 0; b < grid.blocks; ++b) {
    const BlockFit& fit = sampler.Fit(b);
    const double range = std::max(1.0, fit.paper - fit.ink);
    const double threshold = (fit.paper + fit.ink) / 2;
    double darkness[kDataPositions];
    for (int p = 0; p < kDataPositions; ++p) {
      const DotPosition at = DataDotPosition(b, p);
      const double level = sampler.DotLevel(sampler.DotAt(b, at.x, at.y));
      // Too little contrast to tell ink from paper: every dot is in doubt.
      darkness[p] = fit.paper - fit.ink < 8 ? 0 : (threshold - level) / range;
    }
    for (int i = 0; i < kBlockBytes; ++i) {
      const SoftNibble high = ReadNibble(darkness + 10 * i);
      const SoftNibble low = ReadNibble(darkness + 10 * i + 5);
      strip.raw[kBlockBytes * b + i] = static_cast<uint8_t>(high.value * 16 + low.value);
      reliability[kBlockBytes * b + i] = std::min(high.reliability, low.reliability);
    }
  }

  // The header codeword: each byte from whichever of its copies in the block headers reads
  // surest.
  ReadCodeword header;
  header.length = kHeaderCodewordLength;
  for (int j = 0; j < kHeaderCodewordLength; ++j) header.reliability[j] = -1;
  for (int b = 0; b < grid.blocks; ++b) {
    for (int i = 0; i < 2; ++i) {
      const int j = (2 * b + i) % kHeaderCodewordLength;
      const int offset = kBlockBytes * b + i;
      if (reliability[offset] > header.reliability[j]) {
        header.bytes[j] = strip.raw[offset];
        header.reliability[j] = reliability[offset];
      }
    }
  }
  // The header codeword is a constant of the form the address bars named: anything else read
  // there means the strip is not what the finder took it for.
  const CodewordResult headerResult = Correct(header);
  if (!headerResult.ok ||
      std::memcmp(headerResult.bytes, form.headerCodeword, kHeaderCodewordLength) != 0) {
    strip.failure = ScanFailure::NoHeader;
    strip.failedCodeword = -1;
    return strip;
  }
  WriteBlockHeaders(form, headerResult.bytes, strip.raw);
  strip.headerCorrected = headerResult.changed;
  strip.headerErasures = headerResult.erasures;
  strip.weakestMargin = headerResult.margin;
  strip.weakestCodeword = -1;

  std::vector<int> streamOffset(kCodewordLength * form.columns);
  ForEachStreamByte(form, [&](int offset, int position) {
    if (position < static_cast<int>(streamOffset.size())) streamOffset[position] = offset;
  });
  for (int c = 0; c < form.columns; ++c) {
    ReadCodeword codeword;
    codeword.length = kCodewordLength;
    for (int r = 0; r < kCodewordLength; ++r) {
      const int offset = streamOffset[r * form.columns + c];
      codeword.bytes[r] = strip.raw[offset];
      codeword.reliability[r] = reliability[offset];
    }
    const CodewordResult result = Correct(codeword);
    if (!result.ok) {
      strip.failure = ScanFailure::Uncorrectable;
      strip.failedCodeword = c;
      return strip;
    }
    for (int r = 0; r < kCodewordLength; ++r)
      strip.raw[streamOffset[r * form.columns + c]] = result.bytes[r];
    strip.corrected[c] = result.changed;
    strip.erasures[c] = result.erasures;
    if (result.margin < strip.weakestMargin) {
      strip.weakestMargin = result.margin;
      strip.weakestCodeword = c;
    }
  }
  for (int offset = form.streamEnd; offset < form.stripLength; ++offset)
    strip.doubtfulSpareBytes += reliability[offset] < 0.15;

  // The corrector must find nothing left to do: a result that can be checked is checked.
  uint8_t check[kLongStripLength];
  std::memcpy(check, strip.raw, form.stripLength);
  CorrectionReport report;
  if (CorrectRawStrip(check, form.stripLength, &report) != 0 ||
      std::memcmp(check, strip.raw, form.stripLength) != 0) {
    strip.failure = ScanFailure::Uncorrectable;
    strip.failedCodeword = report.failedCodeword;
  }
  return strip;
}

}  // namespace varn
