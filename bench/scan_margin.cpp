// Margin of the strip reader: a seeded series of ever harsher scans (more blur, noise and skew
// at each step) of a long and a short strip printed at 600 DPI; prints the step at which the
// first strip fails, for each scan resolution. Figures in bench/README.md.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "examples/generator/synthetic_card.h"
#include "tests/support/scan_simulator.h"
#include "varnlib/coding/card_encoder.h"
#include "varnlib/strip/dot_renderer.h"
#include "varnlib/strip/strip_scanner.h"

namespace {

std::vector<uint8_t> RawStrip(uint32_t seed, bool isLong) {
  const auto card = varn::examples::MakeSyntheticCard(seed, isLong ? 2076 : 1308);
  std::vector<uint8_t> raw(isLong ? 2912 : 1872, 0);
  varn::EncodeCardBinary(card.data(), raw.data(), static_cast<int>(card.size()));
  return raw;
}

// The two strips of a card at 600 DPI: the long one upright, the short one turned below it.
kelvane_test::Grey Page(const std::vector<uint8_t>& top, const std::vector<uint8_t>& bottom) {
  const int s = 2, w = 1100 * s, h = 400 * s;
  kelvane_test::Grey page{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 255)};
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  int y0 = 30 * s;
  for (const auto* raw : {&top, &bottom}) {
    const bool turned = raw == &bottom, isLong = raw->size() == 2912;
    image->blockCount = static_cast<int8_t>(isLong ? 28 : 18);
    image->rowBytes = static_cast<int8_t>(isLong ? 124 : 80);
    image->scale = s;
    std::memcpy(image->rawArea, raw->data(), raw->size());
    varn::RenderStrip(*image);
    const int sw = varn::StripDotWidth(image->blockCount) * s, sh = 44 * s;
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x)
        if (varn::DotCell(*image, x, y))
          page.at(30 * s + (turned ? sw - 1 - x : x), y0 + (turned ? sh - 1 - y : y)) = 0;
    y0 += 90 * s;
  }
  return page;
}

}  // namespace

int main() {
  const auto top = RawStrip(31, true), bottom = RawStrip(32, false);
  const kelvane_test::Grey page = Page(top, bottom);
  std::printf("step  blur  noise  skew  dotgain  scan600  scan1200\n");
  for (int step = 0; step <= 12; ++step) {
    std::printf("%4d  %4.2f  %5.1f  %4.1f  %7.2f", step, 0.3 + 0.1 * step, 3.0 + step, 0.25 * step,
                0.05 * step);
    for (int dpi : {600, 1200}) {
      kelvane_test::ScanSettings o;
      o.printDpi = 600;
      o.scanDpi = dpi;
      o.width = 1100.0 / 300;
      o.height = 400.0 / 300;
      o.blur = (0.3 + 0.1 * step) * dpi / 600;  // the same optical blur in inches
      o.noise = 3.0 + step;
      o.degrees = 0.25 * step;
      o.dotGain = 0.05 * step;
      o.seed = static_cast<uint32_t>(100 + step);
      const kelvane_test::Grey scan = kelvane_test::SimulateScan(page, o);
      const auto strips =
          varn::ScanStrips({scan.pixels.data(), scan.width, scan.height, scan.width});
      int good = 0;
      for (const auto& s : strips) {
        const auto& want = s.rawLength == 2912 ? top : bottom;
        good += s.failure == varn::ScanFailure::None &&
                std::memcmp(s.raw, want.data(), want.size()) == 0;
      }
      std::printf("  %7s", good == 2 ? "read" : (good == 1 ? "1 fails" : "both fail"));
    }
    std::printf("\n");
  }
  return 0;
}
