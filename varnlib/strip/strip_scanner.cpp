// Every strip on an image, read and put in the order a page is printed in.
#include "varnlib/strip/strip_scanner.h"

#include <algorithm>
#include <cmath>

namespace varn {
namespace {

constexpr double kDotsPerInch = 300;  // the dot pitch of every strip, whatever its print scale

struct Placed {
  size_t index;
  double left, right, centreY;  // sheet coordinates
  bool top;                     // upright on the sheet: a card's top strip
  double cardY = 0, cardX = 0;
};

}  // namespace

std::vector<ScannedStrip> ScanStrips(const GreyImage& image, std::string* refusal) {
  std::vector<ScannedStrip> strips;
  for (const StripGrid& grid : FindStripGrids(image, refusal))
    strips.push_back(ReadStrip(image, grid));
  if (strips.size() < 2) return strips;

  // Every card shows a strip above a turned one whichever way the sheet lies; but cards fill
  // a page from the top, so print that stands clearly nearer the image's bottom edge is taken
  // as a sheet upside down on the glass, and read as the sheet reads.
  double highest = 1e300, lowest = -1e300;
  for (const ScannedStrip& s : strips) {
    highest = std::min(highest, s.top);
    lowest = std::max(lowest, s.bottom);
  }
  double inchPixels = 0;
  for (const ScannedStrip& s : strips) inchPixels += s.grid.dotPitch * kDotsPerInch;
  inchPixels /= static_cast<double>(strips.size());
  const bool upsideDown = image.height - lowest + 0.5 * inchPixels < highest;
  std::vector<Placed> placed;
  double inch = 0;
  for (size_t i = 0; i < strips.size(); ++i) {
    const ScannedStrip& s = strips[i];
    const double sign = upsideDown ? -1 : 1;
    placed.push_back({i, std::min(sign * s.left, sign * s.right),
                      std::max(sign * s.left, sign * s.right), sign * (s.top + s.bottom) / 2,
                      s.grid.turned == upsideDown});
    inch += s.grid.dotPitch * kDotsPerInch / static_cast<double>(strips.size());
  }
  // A card: a top strip and the turned strip below it in the same column, within a card's
  // height; the card stands where its top strip stands.
  for (Placed& p : placed) {
    p.cardY = p.centreY;
    p.cardX = p.left;
    if (p.top) continue;
    double nearest = 1.75 * inch;
    for (const Placed& q : placed) {
      const double above = p.centreY - q.centreY;
      if (!q.top || above <= 0 || above >= nearest || q.right < p.left || q.left > p.right)
        continue;
      nearest = above;
      p.cardY = q.centreY;
      p.cardX = q.left;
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
    return p.centreY < q.centreY;
  });
  std::vector<ScannedStrip> ordered;
  ordered.reserve(strips.size());
  for (size_t i : order) ordered.push_back(strips[placed[i].index]);
  return ordered;
}

}  // namespace varn
