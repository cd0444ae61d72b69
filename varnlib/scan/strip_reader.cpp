// Reads one strip from its grid of sync marks. The clock dots of each block fix where the dots
// really lie (they are drawn the same size and way as data dots); every dot position is
// sampled as darkness in linear light against its block's own paper and ink; the data dots are
// decided against the spread of their neighbours (dot_detector.h), softly, so that doubtful
// bytes go to the block codec as erasures; each codeword the code confirms makes its dots known
// and the rest are decided again with that knowledge. Nothing is believed unchecked: a decode
// must leave parity unspent, the header codeword must be the form's constant, the corrector
// must find nothing left to do, and the card's own checks must pass.
#include "varnlib/scan/strip_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "varnlib/coding/card_decoder.h"
#include "varnlib/coding/card_format.h"
#include "varnlib/coding/rs_block_codec.h"
#include "varnlib/coding/strip_corrector.h"
#include "varnlib/scan/dot_detector.h"
#include "varnlib/scan/print_measure.h"
#include "varnlib/scan/scan_sampling.h"
#include "varnlib/scan/strip_dot_map.h"

namespace varn {
namespace {

using scan::DotKind;
using scan::kClockColumns;
using scan::kClockGaps;
using scan::kClockRows;
using scan::Point;
using scan::StripDotMap;

// Parity bytes a decode must leave unspent before it is believed: near the failure edge a
// decode that spends all sixteen lands on a wrong codeword about one time in five; two kept
// back make that about one in a hundred thousand, and the card's checks catch the rest.
constexpr int kConfirmingParity = 2;
// A spare byte is doubtful when either nibble's odds against the next value fall below this
// (natural log).
constexpr float kSureNibble = 6;
// Rounds of deciding and correcting, each with what the rounds before confirmed.
constexpr int kRounds = 6;

// Where the dots of a block really lie: the offset of the clock dots from the mark grid, top
// and bottom row, in image pixels.
struct BlockFit {
  Point offset[2];
};

class StripSampler {
 public:
  StripSampler(const GreyImage& image, const StripGrid& grid)
      : image_(PatchAround(image, grid)),
        grid_(grid),
        half_(grid.dotPitch < 3 ? 0 : 0.12 * grid.dotPitch),
        fits_(grid.blocks) {
    // A third of a dot: as much smoothing, for the dots, at every scale.
    image_.SetSmoothing(std::min(0.7, 0.35 * grid.dotPitch));
  }

  static int BlockOf(int x, int blocks) { return std::clamp((x - 4) / 35, 0, blocks - 1); }

  Point DotAt(int x, int y) const {
    const int block = BlockOf(x, grid_.blocks);
    const Point p = scan::DotToImage(grid_, block, x, y);
    const double t = (y - 4) / 35.0;
    const BlockFit& f = fits_[block];
    return {p.x + f.offset[0].x + t * (f.offset[1].x - f.offset[0].x),
            p.y + f.offset[0].y + t * (f.offset[1].y - f.offset[0].y)};
  }

  // Light (0 black .. 1 white, linear) at a dot: its centre weighted twice, four points an
  // eighth of a dot around it (well inside the gap toner spread leaves between two dots); at
  // under three pixels a dot, smoothed over the pixels around.
  double DotLight(Point p) const {
    if (half_ == 0) return image_.SampleSmooth(p.x, p.y);
    return (2 * image_.Sample(p.x, p.y) + image_.Sample(p.x - half_, p.y) +
            image_.Sample(p.x + half_, p.y) + image_.Sample(p.x, p.y - half_) +
            image_.Sample(p.x, p.y + half_)) /
           6;
  }

  // Each block's clock rows found where the twelve clock dots stand darkest against the paper
  // between them; the offsets change slowly along a strip, so neighbours are averaged in.
  void FitBlocks() {
    std::vector<BlockFit> measured(grid_.blocks);
    for (int b = 0; b < grid_.blocks; ++b)
      for (int r = 0; r < 2; ++r) measured[b].offset[r] = ClockOffset(b, kClockRows[r]);
    for (int b = 0; b < grid_.blocks; ++b) {
      for (int r = 0; r < 2; ++r) {
        Point sum;
        double weight = 0;
        for (int o = std::max(0, b - 1); o <= std::min(grid_.blocks - 1, b + 1); ++o) {
          const double w = o == b ? 2 : 1;
          sum.x += w * measured[o].offset[r].x;
          sum.y += w * measured[o].offset[r].y;
          weight += w;
        }
        fits_[b].offset[r] = {sum.x / weight, sum.y / weight};
      }
    }
  }

 private:
  // The offset, within six tenths of a dot either way, that makes the clock dots of a row
  // darkest against the gaps between them: a coarse search, then a parabola through the best.
  Point ClockOffset(int block, int row) const {
    const Point origin = scan::DotToImage(grid_, block, 35 * block + 10, row);
    const Point along = Minus(scan::DotToImage(grid_, block, 35 * block + 11, row), origin);
    const Point across = Minus(scan::DotToImage(grid_, block, 35 * block + 10, row + 1), origin);
    Point clocks[12], gaps[12];
    for (int i = 0; i < 12; ++i) {
      clocks[i] = scan::DotToImage(grid_, block, 35 * block + kClockColumns[i], row);
      gaps[i] = scan::DotToImage(grid_, block, 35 * block + kClockGaps[i], row);
    }
    auto contrast = [&](double u, double v) {
      const Point d{u * along.x + v * across.x, u * along.y + v * across.y};
      double s = 0;
      for (int i = 0; i < 12; ++i) {
        s += image_.Sample(gaps[i].x + d.x, gaps[i].y + d.y) -
             image_.Sample(clocks[i].x + d.x, clocks[i].y + d.y);
      }
      return s;
    };
    // Along the row: where the clock dots stand darkest against the gaps, a coarse search and
    // a parabola through the best.
    auto alongOffset = [&](double v) {
      constexpr double kStep = 0.15;
      constexpr int kSteps = 9;  // -0.6 .. 0.6 dots
      double best = -1e300, values[kSteps];
      int at = 0;
      for (int i = 0; i < kSteps; ++i) {
        values[i] = contrast((i - kSteps / 2) * kStep, v);
        if (values[i] > best) {
          best = values[i];
          at = i;
        }
      }
      double refined = (at - kSteps / 2) * kStep;
      if (at > 0 && at < kSteps - 1) {
        const double denom = values[at - 1] - 2 * values[at] + values[at + 1];
        if (denom < 0) refined += kStep * 0.5 * (values[at - 1] - values[at + 1]) / denom;
      }
      return refined;
    };
    // Across it: the middle of the clock dots' darkness within a dot either way. Spread toner
    // joins clock dots into a bar whose darkest line is a flat top, but whose middle is plain.
    auto acrossOffset = [&](double u) {
      constexpr int kSteps = 21;  // -1 .. 1 dot
      double light[kSteps], lightest = 0;
      for (int i = 0; i < kSteps; ++i) {
        const double v = (i - kSteps / 2) * 0.1;
        light[i] = 0;
        for (const Point& c : clocks)
          light[i] +=
              image_.Sample(c.x + u * along.x + v * across.x, c.y + u * along.y + v * across.y);
        lightest = std::max(lightest, light[i]);
      }
      double weight = 0, sum = 0;
      for (int i = 0; i < kSteps; ++i) {
        weight += lightest - light[i];
        sum += (lightest - light[i]) * (i - kSteps / 2) * 0.1;
      }
      return weight > 0 ? std::clamp(sum / weight, -0.6, 0.6) : 0.0;
    };
    double u = alongOffset(0);
    const double v = acrossOffset(u);
    u = alongOffset(v);
    return {u * along.x + v * across.x, u * along.y + v * across.y};
  }

  static Point Minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

  // The strip's part of the image: its marks and eight dots more all round.
  static scan::LightPatch PatchAround(const GreyImage& image, const StripGrid& grid) {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k <= grid.blocks; ++k) {
        x0 = std::min(x0, grid.markX[r][k]);
        x1 = std::max(x1, grid.markX[r][k]);
        y0 = std::min(y0, grid.markY[r][k]);
        y1 = std::max(y1, grid.markY[r][k]);
      }
    const double margin = 8 * grid.dotPitch + 4;
    return scan::LightPatch(
        image, static_cast<int>(std::floor(x0 - margin)), static_cast<int>(std::floor(y0 - margin)),
        static_cast<int>(std::ceil(x1 + margin)) + 1, static_cast<int>(std::ceil(y1 + margin)) + 1);
  }

  scan::LightPatch image_;
  const StripGrid& grid_;
  double half_;
  std::vector<BlockFit> fits_;
};

// Darkness of every position of the strip, 0 the paper and 1 the full ink of the sync marks
// around its block, each block measured for itself (the lamp is seldom even).
std::vector<float> SampleDarkness(const StripSampler& sampler, const StripDotMap& map,
                                  double& contrast) {
  const int blocks = map.blocks();
  std::vector<double> paper(blocks), ink(blocks);
  for (int b = 0; b < blocks; ++b) {
    std::vector<double> blank;
    for (int y : {0, 1, 42, 43})
      for (int x = 35 * b + 9; x <= 35 * b + 34; x += 2)
        blank.push_back(sampler.DotLight(sampler.DotAt(x, y)));
    std::nth_element(blank.begin(), blank.begin() + blank.size() / 2, blank.end());
    paper[b] = blank[blank.size() / 2];
    double sum = 0;
    for (int k = b; k <= b + 1; ++k)
      for (int y : {4, 39})
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            sum += sampler.DotLight(sampler.DotAt(35 * k + 4 + dx, y + dy));
    ink[b] = sum / 36;
  }
  contrast = 1e9;
  std::vector<float> darkness(static_cast<size_t>(map.size()));
  for (int b = 0; b < blocks; ++b) {
    // Neighbours averaged in: one smudged mark should not set a block apart.
    double p = 0, k = 0, n = 0;
    for (int o = std::max(0, b - 1); o <= std::min(blocks - 1, b + 1); ++o, ++n) {
      p += paper[o];
      k += ink[o];
    }
    p /= n;
    k /= n;
    contrast = std::min(contrast, p - k);
    const double range = std::max(1e-3, p - k);
    const int x0 = b == 0 ? -StripDotMap::kBorder : 35 * b + 4;
    const int x1 = b == blocks - 1 ? map.width() + StripDotMap::kBorder : 35 * b + 39;
    for (int y = 0; y < StripDotMap::kRows; ++y)
      for (int x = std::max(0, x0); x < std::min(map.width(), x1); ++x)
        darkness[map.Index(x, y)] =
            static_cast<float>((p - sampler.DotLight(sampler.DotAt(x, y))) / range);
  }
  return darkness;
}

// The bytes of one codeword read from the strip, with how sure each one is.
struct ReadCodeword {
  int length = 0;
  uint8_t bytes[kCodewordLength] = {};
  float reliability[kCodewordLength] = {};
};

struct CodewordResult {
  bool ok = false;
  uint8_t bytes[kCodewordLength] = {};
  int changed = 0;        // bytes that differ from the reading
  int erasures = 0;       // bytes handed to the codec as erasures
  int margin = 0;         // further wrong bytes it could have taken
  float surestWrong = 0;  // the highest reliability of a byte the code found read wrong
};

// Corrects a codeword, first with none of its bytes erased, then with more and more of the
// least sure: the first decode that spends no more than `spend` parity bytes wins (an error
// spends two, an erasure one).
CodewordResult Correct(const ReadCodeword& read, int spend) {
  CodewordResult result;
  int order[kCodewordLength];
  for (int i = 0; i < read.length; ++i) order[i] = i;
  std::sort(order, order + read.length,
            [&](int a, int b) { return read.reliability[a] < read.reliability[b]; });
  struct Attempt {
    float below;
    int most;
  };
  constexpr Attempt kAttempts[] = {{0, 0}, {3, 8}, {6, 12}, {1e30f, 14}};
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
    result.surestWrong = 0;
    for (int i = 0; i < read.length; ++i) {
      if (result.bytes[i] == read.bytes[i]) continue;
      ++result.changed;
      wrongOutside += erasureMap[i] == 0;
      result.surestWrong = std::max(result.surestWrong, read.reliability[i]);
    }
    if (2 * wrongOutside + erased > spend) continue;
    result.ok = true;
    result.erasures = erased;
    result.margin = (kParityLength - 2 * wrongOutside - erased) / 2;
    return result;
  }
  return result;
}

void ReadBytes(const scan::DotDetector& detector, int count, uint8_t* raw, float* reliability) {
  for (int offset = 0; offset < count; ++offset) {
    const scan::NibbleRead high = detector.High(offset), low = detector.Low(offset);
    raw[offset] = static_cast<uint8_t>(high.value * 16 + low.value);
    reliability[offset] = std::min(high.reliability, low.reliability);
  }
}

ScannedStrip ReadAndCheck(const GreyImage& image, const StripGrid& grid) {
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
  const bool coarse = grid.dotPitch < kFewestPixelsPerDot;
  auto fail = [&](ScanFailure failure, int codeword) {
    strip.failure = coarse ? ScanFailure::TooCoarse : failure;
    strip.failedCodeword = codeword;
    return strip;
  };

  StripSampler sampler(image, grid);
  sampler.FitBlocks();
  const StripDotMap& map = StripDotMap::Of(form);
  double contrast = 0;
  scan::DotDetector detector(map, SampleDarkness(sampler, map, contrast));
  // Too little between paper and ink to tell a dot from none.
  if (contrast < 0.03) return fail(ScanFailure::NoHeader, -1);

  std::vector<int> streamOffset(kCodewordLength * form.columns);
  ForEachStreamByte(form, [&](int offset, int position) {
    if (position < static_cast<int>(streamOffset.size())) streamOffset[position] = offset;
  });
  std::vector<float> reliability(form.stripLength);
  std::vector<CodewordResult> results(form.columns);
  bool headerRead = false;
  bool usedSpread = false;  // a look beyond the first was needed
  int open = form.columns;
  for (int round = 0; round < kRounds && (open > 0 || !headerRead); ++round) {
    // A first look at each dot's own darkness (a sharp scan needs no more), a second
    // through the equaliser, then the spread model among what those settled.
    if (round > 0 || !detector.Threshold()) {
      usedSpread = true;
      if (!detector.FitSpread()) break;
      if (round > 1 || !detector.Equalise()) detector.Detect(round < 2 ? 1 : 3);
    }
    ReadBytes(detector, form.stripLength, strip.raw, reliability.data());

    if (!headerRead) {
      // The header codeword: each byte from whichever of its copies in the block headers
      // reads surest. It is a constant of the form the address bars named: anything else
      // read there means the strip is not what the finder took it for.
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
      const CodewordResult result = Correct(header, kParityLength - kConfirmingParity);
      if (result.ok && std::memcmp(result.bytes, form.headerCodeword, kHeaderCodewordLength) == 0) {
        headerRead = true;
        strip.headerCorrected = result.changed;
        strip.headerErasures = result.erasures;
        strip.weakestMargin = result.margin;
        strip.weakestCodeword = -1;
      }
    }

    const int before = open;
    for (int c = 0; c < form.columns; ++c) {
      if (results[c].ok) continue;
      ReadCodeword codeword;
      codeword.length = kCodewordLength;
      for (int r = 0; r < kCodewordLength; ++r) {
        const int offset = streamOffset[r * form.columns + c];
        codeword.bytes[r] = strip.raw[offset];
        codeword.reliability[r] = reliability[offset];
      }
      // A first quick look settles only the codewords it reads nearly clean; the rest wait for
      // more passes among settled neighbours.
      results[c] =
          Correct(codeword, round == 0 ? kParityLength / 2 : kParityLength - kConfirmingParity);
      if (!results[c].ok) continue;
      --open;
      for (int r = 0; r < kCodewordLength; ++r)
        detector.Settle(streamOffset[r * form.columns + c], results[c].bytes[r]);
    }
    if (open == before && round > 1) break;
  }
  if (!headerRead) return fail(ScanFailure::NoHeader, -1);
  // The spare bytes after the last codeword judged once more among settled neighbours.
  // (A scan sharp enough to be read at the first look needs no second.)
  if (open == 0 && usedSpread && detector.FitSpread()) detector.Detect(2);
  ReadBytes(detector, form.stripLength, strip.raw, reliability.data());
  WriteBlockHeaders(form, form.headerCodeword, strip.raw);
  for (int c = 0; c < form.columns; ++c) {
    if (!results[c].ok) return fail(ScanFailure::Uncorrectable, c);
    for (int r = 0; r < kCodewordLength; ++r)
      strip.raw[streamOffset[r * form.columns + c]] = results[c].bytes[r];
    strip.corrected[c] = results[c].changed;
    strip.erasures[c] = results[c].erasures;
    if (results[c].margin < strip.weakestMargin) {
      strip.weakestMargin = results[c].margin;
      strip.weakestCodeword = c;
    }
  }
  // No parity covers the spare bytes: how sure a reading must be to be believed there is
  // learnt from the codewords, where the code shows which readings were wrong. A spare byte
  // read no surer than twice the surest wrong reading of any codeword is doubtful.
  float sure = kSureNibble;
  for (const CodewordResult& r : results) sure = std::max(sure, 2 * r.surestWrong);
  for (int offset = form.streamEnd; offset < form.stripLength; ++offset)
    strip.doubtfulSpareBytes += reliability[offset] < sure;

  // The corrector must find nothing left to do, and the card's own checks must pass: a
  // result that can be checked is checked.
  uint8_t check[kLongStripLength];
  std::memcpy(check, strip.raw, form.stripLength);
  CorrectionReport report;
  if (CorrectRawStrip(check, form.stripLength, &report) != 0 ||
      std::memcmp(check, strip.raw, form.stripLength) != 0) {
    return fail(ScanFailure::Uncorrectable, report.failedCodeword);
  }
  strip.cardCheck = CheckCardStrip(strip.raw, form.stripLength);
  if (!strip.cardCheck.passed()) strip.failure = ScanFailure::CardCheck;
  return strip;
}

}  // namespace

ScannedStrip ReadStrip(const GreyImage& image, const StripGrid& grid) {
  ScannedStrip strip = ReadAndCheck(image, grid);
  strip.print = MeasurePrint(image, strip);
  return strip;
}

}  // namespace varn
