#include "varnlib/scan/sheet_order.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "varnlib/scan/scan_sampling.h"

namespace varn::scan {
namespace {

// Print's layout, in dots of 1/300 inch.
constexpr double kDotsPerInch = 300;
constexpr double kLineGap = 30;      // from a strip's box to its card's edge line
constexpr double kLineLength = 900;  // the edge lines, from the card's left edge
constexpr double kMarkInset = 4.5;   // from a strip's box edge to its sync mark centres
// From a card's bottom strip to its top strip, centre to centre: the card's height (1.75 inch)
// less the two strips' margins (30 dots each) and one strip's height (44 dots).
constexpr double kTopToBottomStrip = 525 - 2 * 30 - 44;

// The sheet's axes on the image: x to the right of the sheet as printed, y down it.
struct Frame {
  Point ex, ey;
};

Frame FrameFrom(Point ex) {
  return {ex, {-ex.y, ex.x}};
}

// A strip's box in sheet coordinates, image pixels.
struct Box {
  double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
  double pitch = 0;
  bool topStrip = false;  // upright on the sheet: its card's top strip
};

Box SheetBox(const ScannedStrip& s, const Frame& f) {
  Box b;
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k <= s.grid.blocks; ++k) {
      const double x = s.grid.markX[r][k], y = s.grid.markY[r][k];
      const double u = x * f.ex.x + y * f.ex.y, v = x * f.ey.x + y * f.ey.y;
      b.left = std::min(b.left, u);
      b.right = std::max(b.right, u);
      b.top = std::min(b.top, v);
      b.bottom = std::max(b.bottom, v);
    }
  }
  b.pitch = s.grid.dotPitch;
  const double inset = kMarkInset * b.pitch;
  b.left -= inset;
  b.right += inset;
  b.top -= inset;
  b.bottom += inset;
  // An upright strip reads from block 0 on its right towards its left: against the sheet's x.
  const double a = s.grid.readingDegrees * std::numbers::pi / 180;
  b.topStrip = std::cos(a) * f.ex.x + std::sin(a) * f.ex.y < 0;
  return b;
}

// Darkness, summed with its square and counted, of an edge line along sheet row v between u0
// and u1: at each step along it, the darkest point within four dots either side of v (the
// line is thin, and where it lies is known to a dot or two).
struct Tally {
  double sum = 0, squares = 0;
  int count = 0;
  void Add(double v) {
    sum += v;
    squares += v * v;
    ++count;
  }
  double Mean() const { return count ? sum / count : 0; }
  double Variance() const {
    return count > 1 ? std::max(0.0, squares / count - Mean() * Mean()) : 0;
  }
};

void TallyLine(const GreyImage& image, const Frame& f, double u0, double u1, double v, double p,
               Tally& tally) {
  u0 += 10 * p;  // short of the ends, which the scale is not known well enough to place
  u1 -= 10 * p;
  for (double u = u0; u <= u1; u += 2 * p) {
    double lightest = 1, darkest = 1;
    for (double dv = -4 * p; dv <= 4 * p; dv += 0.5 * p) {
      const double x = u * f.ex.x + (v + dv) * f.ey.x, y = u * f.ex.y + (v + dv) * f.ey.y;
      if (x < 0 || y < 0 || x > image.width - 1 || y > image.height - 1) return;
      const double light = SampleLight(image, x, y);
      darkest = std::min(darkest, light);
      lightest = std::max(lightest, light);
    }
    tally.Add(lightest - darkest);
  }
}

// The edge lines' say: positive when frame f's reading of the sheet puts each strip's line
// where it lies (starting at the card's left edge), negative when the turned frame's does.
// Under either frame a strip's line lies on the same side of it; only its extent differs.
double LineEvidence(const GreyImage& image, const std::vector<ScannedStrip>& strips,
                    const Frame& f) {
  Tally forward, turned;
  for (const ScannedStrip& s : strips) {
    const Box b = SheetBox(s, f);
    const double p = b.pitch, length = kLineLength * p;
    const double v = b.topStrip ? b.top - kLineGap * p : b.bottom + kLineGap * p;
    // Where only this frame's line lies, and where only the turned frame's.
    if (b.right - length > b.left) TallyLine(image, f, b.left, b.right - length, v, p, forward);
    if (b.right < b.left + length) TallyLine(image, f, b.right, b.left + length, v, p, forward);
    if (b.right - length < b.left) TallyLine(image, f, b.right - length, b.left, v, p, turned);
    if (b.left + length < b.right) TallyLine(image, f, b.left + length, b.right, v, p, turned);
  }
  if (forward.count < 10 || turned.count < 10) return 0;
  const double difference = forward.Mean() - turned.Mean();
  const double error =
      std::sqrt(forward.Variance() / forward.count + turned.Variance() / turned.count);
  // A line stands clearly out of the paper, or there is no line to go by.
  return std::fabs(difference) > 4 * error && std::fabs(difference) > 0.03 ? difference : 0;
}

// Strips of one column and unlike length start together at the card's left edge: positive
// when they do under frame f, negative when they end together instead.
double AlignmentEvidence(const std::vector<Box>& boxes) {
  double evidence = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const Box& a = boxes[i];
      const Box& b = boxes[j];
      const double p = (a.pitch + b.pitch) / 2;
      if (a.right < b.left || b.right < a.left) continue;
      if (std::fabs((a.right - a.left) - (b.right - b.left)) < 100 * p) continue;
      const double lefts = std::fabs(a.left - b.left), rights = std::fabs(a.right - b.right);
      if (std::min(lefts, rights) < 15 * p) evidence += (rights - lefts) / p;
    }
  }
  return evidence;
}

// Cards fill a sheet from the top: positive when frame f finds the print clearly nearer the
// sheet's top edge than its bottom edge, negative for the other way round.
double FillEvidence(const GreyImage& image, const std::vector<Box>& boxes, const Frame& f) {
  double first = 1e300, last = -1e300, edgeTop = 1e300, edgeBottom = -1e300;
  for (const Box& b : boxes) {
    first = std::min(first, b.top);
    last = std::max(last, b.bottom);
  }
  for (const double x : {0.0, static_cast<double>(image.width)}) {
    for (const double y : {0.0, static_cast<double>(image.height)}) {
      const double v = x * f.ey.x + y * f.ey.y;
      edgeTop = std::min(edgeTop, v);
      edgeBottom = std::max(edgeBottom, v);
    }
  }
  const double inch = kDotsPerInch * boxes.front().pitch;
  const double above = first - edgeTop, below = edgeBottom - last;
  if (above + 0.5 * inch < below) return 1;
  if (below + 0.5 * inch < above) return -1;
  return 0;
}

struct Placed {
  size_t index;
  Box box;
  double cardY = 0, cardX = 0;
};

}  // namespace

void PutInSheetOrder(const GreyImage& image, std::vector<ScannedStrip>& strips) {
  if (strips.empty()) return;
  // The strips' common axis: their reading directions, doubled so that opposite ones agree.
  double c2 = 0, s2 = 0;
  for (const ScannedStrip& s : strips) {
    const double a = 2 * s.grid.readingDegrees * std::numbers::pi / 180;
    c2 += std::cos(a);
    s2 += std::sin(a);
  }
  const double axis = 0.5 * std::atan2(s2, c2);
  // Of the two ways the sheet can lie along that axis, the one nearer upright first.
  Point ex{std::cos(axis), std::sin(axis)};
  if (ex.x < -1e-9 || (std::fabs(ex.x) <= 1e-9 && ex.y > 0)) ex = {-ex.x, -ex.y};
  Frame frame = FrameFrom(ex);
  const Frame turnedFrame = FrameFrom({-ex.x, -ex.y});

  std::vector<Box> boxes;
  for (const ScannedStrip& s : strips) boxes.push_back(SheetBox(s, frame));
  double evidence = LineEvidence(image, strips, frame);
  if (evidence == 0) evidence = AlignmentEvidence(boxes);
  if (evidence == 0) evidence = FillEvidence(image, boxes, frame);
  if (evidence < 0) {
    frame = turnedFrame;
    boxes.clear();
    for (const ScannedStrip& s : strips) boxes.push_back(SheetBox(s, frame));
  }

  // The sheet's turn, anticlockwise as the image shows it (image y runs down).
  const double turn = -std::atan2(frame.ex.y, frame.ex.x) * 180 / std::numbers::pi;
  const int quarterTurns = ((static_cast<int>(std::lround(turn / 90)) % 4) + 4) % 4;
  double inch = 0;
  std::vector<Placed> placed;
  for (size_t i = 0; i < strips.size(); ++i) {
    strips[i].sheetQuarterTurns = quarterTurns;
    strips[i].cardBottom = !boxes[i].topStrip;
    placed.push_back({i, boxes[i]});
    inch += boxes[i].pitch * kDotsPerInch / static_cast<double>(strips.size());
  }
  // A card: a top strip and the turned strip below it in the same column, within a card's
  // height; the card stands where its top strip stands. A bottom strip with no top strip above
  // (none printed, or the crop cut it off) stands for its card where that top strip would be.
  for (Placed& p : placed) {
    const double centre = (p.box.top + p.box.bottom) / 2;
    p.cardY = centre;
    p.cardX = p.box.left;
    if (p.box.topStrip) continue;
    p.cardY = centre - kTopToBottomStrip * p.box.pitch;
    double nearest = 1.75 * inch;
    for (const Placed& q : placed) {
      const double above = centre - (q.box.top + q.box.bottom) / 2;
      if (!q.box.topStrip || above <= 0 || above >= nearest || q.box.right < p.box.left ||
          q.box.left > p.box.right)
        continue;
      nearest = above;
      p.cardY = (q.box.top + q.box.bottom) / 2;
      p.cardX = q.box.left;
    }
  }
  std::sort(placed.begin(), placed.end(),
            [](const Placed& a, const Placed& b) { return a.cardY < b.cardY; });
  // Cards whose tops lie within half an inch stand in one row.
  std::vector<int> row(placed.size());
  for (size_t i = 1; i < placed.size(); ++i) {
    row[i] = row[i - 1];
    if (placed[i].cardY - placed[i - 1].cardY > 0.5 * inch) ++row[i];
  }
  std::vector<size_t> order(placed.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Placed& p = placed[a];
    const Placed& q = placed[b];
    if (row[a] != row[b]) return row[a] < row[b];
    if (std::fabs(p.cardX - q.cardX) > 0.5 * inch) return p.cardX < q.cardX;
    return p.box.top < q.box.top;
  });
  std::vector<ScannedStrip> ordered;
  ordered.reserve(strips.size());
  for (size_t i : order) ordered.push_back(std::move(strips[placed[i].index]));
  strips = std::move(ordered);
}

}  // namespace varn::scan
