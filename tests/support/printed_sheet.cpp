/*
 * Draws test pages of encoded strips at the places the print job uses. PrintSheet renders each
 * strip with the library's strip image and dot renderer and stamps its dots, scaled to the DPI,
 * onto a white page cut to an area; StripPlace gives the same places in inches. Each crop helper
 * pairs with scan settings whose left and top count from that crop's corner.
 */
#include "tests/support/printed_sheet.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "examples/generator/synthetic_card.h"
#include "varnlib/coding/card_encoder.h"
#include "varnlib/strip/dot_renderer.h"
#include "varnlib/strip/strip_image.h"

namespace kelvane_test {
namespace {

constexpr double kRowPitch = 1.75, kStripMargin = 0.1, kRightColumn = 4.5, kLineLength = 3;
// 44 dots at 300 DPI: about 0.147 inch.
constexpr double kStripHeight = 44.0 / 300;

}  // namespace

std::vector<uint8_t> SyntheticRawStrip(uint32_t seed, bool isLong) {
  const std::vector<uint8_t> card = varn::examples::MakeSyntheticCard(seed, isLong ? 2076 : 1308);
  std::vector<uint8_t> raw(isLong ? 2912 : 1872, 0);
  varn::EncodeCardBinary(card.data(), raw.data(), static_cast<int>(card.size()));
  // The last 40 bytes get a pattern that changes with the seed, truncated to 8 bits, so they print
  // as dots.
  for (size_t i = raw.size() - 40; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 + seed);
  return raw;
}

SheetPlace StripPlace(int number) {
  const double x = number % 4 < 2 ? 0 : kRightColumn;
  const double row = (number / 4) * kRowPitch;
  // Even places sit the margin below their row's top, odd ones the margin and a strip height above
  // the next row's top: place 1 at 1.75 - 0.1 - 0.147 = 1.503 inches.
  return {x, number % 2 == 0 ? row + kStripMargin : row + kRowPitch - kStripMargin - kStripHeight};
}

Grey PrintSheet(const std::vector<SheetStrip>& strips, int dpi, const SheetArea& area,
                bool edgeLines) {
  const int x0 = static_cast<int>(area.left * dpi), y0 = static_cast<int>(area.top * dpi);
  Grey page{static_cast<int>(area.width * dpi), static_cast<int>(area.height * dpi), {}};
  page.pixels.assign(static_cast<size_t>(page.width) * page.height, 255);
  auto put = [&](int x, int y) {
    x -= x0;
    y -= y0;
    if (x >= 0 && y >= 0 && x < page.width && y < page.height) page.at(x, y) = 0;
  };
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  // One dot per 1/300 inch, so each dot is a block 1, 2 or 4 pixels square at 300, 600 or 1200
  // DPI.
  const int scale = dpi / 300;
  for (const SheetStrip& s : strips) {
    const bool isLong = s.raw.size() == 2912, turned = s.number % 2 == 1;
    image->blockCount = static_cast<int8_t>(isLong ? 28 : 18);
    image->rowBytes = static_cast<int8_t>(isLong ? 124 : 80);
    image->scale = scale;
    // The one strip image is reused, each strip overwriting the last one's settings and bytes.
    std::memcpy(image->rawArea, s.raw.data(), s.raw.size());
    varn::RenderStrip(*image);
    const int w = varn::StripDotWidth(image->blockCount) * scale, h = 44 * scale;
    // Integer places as the print job computes them.
    const int row = s.number / 4;
    const int x = s.number % 4 < 2 ? 0 : static_cast<int>(kRightColumn * dpi);
    // At 600 DPI place 1 starts at y = 1050 - (60 + 88) = 902.
    const int y =
        row * static_cast<int>(kRowPitch * dpi) +
        (turned ? static_cast<int>(kRowPitch * dpi) - (static_cast<int>(kStripMargin * dpi) + h)
                : static_cast<int>(kStripMargin * dpi));
    for (int dy = 0; dy < h; ++dy)
      for (int dx = 0; dx < w; ++dx)
        if (varn::DotCell(*image, dx, dy))
          put(x + (turned ? w - 1 - dx : dx), y + (turned ? h - 1 - dy : dy));
    if (edgeLines) {
      // A top strip's line runs along its row's top, a turned strip's along the next row's top.
      const int line = (row + (turned ? 1 : 0)) * static_cast<int>(kRowPitch * dpi);
      for (int dx = 0; dx < static_cast<int>(kLineLength * dpi); ++dx) put(x + dx, line);
    }
  }
  return page;
}

Grey PrintTwoCardCrop(const std::vector<uint8_t>& bottom, const std::vector<uint8_t>& top,
                      int printDpi) {
  return PrintSheet({{1, bottom}, {4, top}}, printDpi, kTwoCardArea);
}

ScanSettings GentleTwoCardScan(int printDpi, int scanDpi) {
  ScanSettings o;
  o.printDpi = printDpi;
  o.scanDpi = scanDpi;
  // Sheet inches minus the crop's origin: -0.15 + 0.5 = 0.35 and 1.25 - 0.9 = 0.35.
  o.left = -0.15 - kTwoCardArea.left;  // the sheet from -0.15 inch, 1.25 inch down
  o.top = 1.25 - kTwoCardArea.top;
  o.width = 3.7;
  o.height = 1.0;
  o.blurUm = 15;
  o.degrees = 0.3;
  o.noise = 3;
  o.seed = 5;
  return o;
}

Grey PrintCard(const std::vector<uint8_t>& top, const std::vector<uint8_t>& bottom, int printDpi) {
  return PrintSheet({{0, top}, {1, bottom}}, printDpi, kCardArea);
}

ScanSettings GentleCardPhoto(int printDpi, double pixelsPerDot) {
  ScanSettings o;
  o.printDpi = printDpi;
  // A dot is 1/300 inch, so 2.5 pixels per dot asks for 750 DPI.
  o.scanDpi = static_cast<int>(std::lround(300 * pixelsPerDot));
  o.left = 0.1;  // the sheet from -0.2 inch: the card and a little paper round it
  o.top = 0.1;
  o.width = 3.8;
  o.height = 2.05;
  o.blurUm = 12;
  o.noise = 4;
  o.camera.on = true;
  o.camera.focusFalloffUm = 20;
  o.camera.vignetting = 0.25;
  o.camera.sharpen = 0.8;
  o.camera.colourJpeg = true;
  o.jpegQuality = 90;
  o.seed = 7;
  return o;
}

}  // namespace kelvane_test
