// The strip reader's envelope and a seeded sweep near its edge, on simulated flatbed scans.
//
// The crop: two cards' strips as they meet on a printed sheet (the first card's bottom strip,
// long, turned; the next row's top strip, short, upright; the edge line between them).
//
//   scan_margin envelope [SCAN_DPI...]   for each scan resolution (500 600 1200 2400) and print
//       resolution (300 600 1200): starting from a gentle scan, how far optics blur, toner
//       spread, toner thinning, skew and print scale each go with both strips still read
//   scan_margin one KEY=VALUE...        one scan of the crop, each strip's outcome: keys print,
//       scan (DPI), blur, spread (um), skew (degrees), turns, scale, lamp, noise, jpeg, seed
//       printer (its own grid, DPI, for "fit to page" with scale), and for a phone's photo of
//       one card photo=PIXELS_PER_DOT with tilt, pan (degrees), focus (um at the corners),
//       vignette, sharpen, colour (0 or 1)
//   scan_margin fit                     pages printed "fit to page" (97 %, 94 %) onto printer
//       grids: of 8 seeded scans, how many read both strips at blur 0, 20 and 42 um
//   scan_margin camera [PRINT_DPI...]   phone photos of one card: how far tilt, pan, fewer
//       pixels per dot, focus fall-off and JPEG quality each go with both strips read
//   scan_margin sweep-photo [N]         N (60) seeded photos and fit-to-page prints, every harm
//       at once: read, refused, wrong (must stay 0)
//   scan_margin sweep [N]               N (300) seeded scans drawn near that edge: strips read,
//       refused and wrong (read, with a codeword byte other than printed: must stay 0), and
//       spare-tail bytes wrong beyond those reported doubtful
//
// Figures in bench/README.md.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/printed_sheet.h"
#include "tests/support/scan_simulator.h"
#include "varnlib/coding/card_format.h"
#include "varnlib/scan/strip_scanner.h"

namespace {

using kelvane_test::Grey;
using kelvane_test::ScanSettings;

struct Crop {
  std::vector<uint8_t> strips[2];  // the bottom strip of card 1, the top strip of card 3
  int printDpi = 0;
  Grey page;
};

Crop MakeCrop(int printDpi) {
  Crop c;
  c.strips[0] = kelvane_test::SyntheticRawStrip(31, true);
  c.strips[1] = kelvane_test::SyntheticRawStrip(32, false);
  c.printDpi = printDpi;
  c.page = kelvane_test::PrintTwoCardCrop(c.strips[0], c.strips[1], printDpi);
  return c;
}

// One card (long top strip, short bottom strip) for the camera.
Crop MakeCard(int printDpi) {
  Crop c;
  c.strips[0] = kelvane_test::SyntheticRawStrip(31, true);
  c.strips[1] = kelvane_test::SyntheticRawStrip(32, false);
  c.printDpi = printDpi;
  c.page = kelvane_test::PrintCard(c.strips[0], c.strips[1], printDpi);
  return c;
}

// A gentle scan of the crop, which each measurement makes harsher in one way.
ScanSettings Gentle(const Crop& c, int scanDpi) {
  return kelvane_test::GentleTwoCardScan(c.printDpi, scanDpi);
}

struct Outcome {
  int read = 0, refused = 0, wrong = 0;
  int tailWrong = 0, tailUnreported = 0;
};

// Which strip was read is told by its length; the codeword bytes must be the printed ones.
Outcome Score(const Crop& c, const Grey& scan) {
  Outcome out;
  const auto strips = varn::ScanStrips({scan.pixels.data(), scan.width, scan.height, scan.width});
  bool seen[2] = {};
  for (const varn::ScannedStrip& s : strips) {
    const int which = s.rawLength == 2912 ? 0 : 1;
    if (s.rawLength == 0 || seen[which]) continue;
    seen[which] = true;
    if (s.failure != varn::ScanFailure::None) {
      ++out.refused;
      continue;
    }
    const varn::CodewordLayout& form = which == 0 ? varn::kLongLayout : varn::kShortLayout;
    const std::vector<uint8_t>& want = c.strips[which];
    if (std::memcmp(s.raw, want.data(), form.streamEnd) != 0) {
      ++out.wrong;
      continue;
    }
    ++out.read;
    int tailWrong = 0;
    for (int i = form.streamEnd; i < form.stripLength; ++i) tailWrong += s.raw[i] != want[i];
    out.tailWrong += tailWrong;
    out.tailUnreported += std::max(0, tailWrong - s.doubtfulSpareBytes);
  }
  out.refused += 2 - seen[0] - seen[1];
  return out;
}

bool AllRead(const Crop& c, const ScanSettings& o) {
  const Outcome out = Score(c, kelvane_test::SimulateScan(c.page, o));
  if (out.wrong > 0) std::printf("  [WRONG strip read]");
  return out.read == 2;
}

// The furthest value from `start` by `step` (then half and quarter steps) at which every
// strip still reads; `limit` bounds the search. NaN when even the start fails.
template <typename Set>
double Furthest(const Crop& c, ScanSettings base, double start, double step, double limit,
                Set set) {
  set(base, start);
  if (!AllRead(c, base)) return std::nan("");
  double good = start;
  for (double s = step; std::fabs(s) >= std::fabs(step) / 4; s /= 2) {
    while ((s > 0 ? good + s <= limit + 1e-9 : good + s >= limit - 1e-9)) {
      ScanSettings o = base;
      set(o, good + s);
      if (!AllRead(c, o)) break;
      good += s;
    }
  }
  return good;
}

void Envelope(const std::vector<int>& scanDpis) {
  std::printf("scan  print  blur um  spread um  thin um  skew deg  scale min  scale max\n");
  for (int scanDpi : scanDpis) {
    for (int printDpi : {300, 600, 1200}) {
      const Crop c = MakeCrop(printDpi);
      const ScanSettings g = Gentle(c, scanDpi);
      const double blur =
          Furthest(c, g, 0, 10, 120, [](ScanSettings& o, double v) { o.blurUm = v; });
      const double spread =
          Furthest(c, g, 0, 10, 60, [](ScanSettings& o, double v) { o.inkSpreadUm = v; });
      const double thin =
          Furthest(c, g, 0, -6, -40, [](ScanSettings& o, double v) { o.inkSpreadUm = v; });
      const double skew =
          Furthest(c, g, 0, 2, 12, [](ScanSettings& o, double v) { o.degrees = v; });
      const double low =
          Furthest(c, g, 1, -0.04, 0.7, [](ScanSettings& o, double v) { o.printScale = v; });
      const double high =
          Furthest(c, g, 1, 0.04, 1.2, [](ScanSettings& o, double v) { o.printScale = v; });
      std::printf("%4d  %5d  %7.1f  %9.1f  %7.1f  %8.1f  %9.2f  %9.2f\n", scanDpi, printDpi, blur,
                  spread, thin, skew, low, high);
      std::fflush(stdout);
    }
  }
}

// Scans drawn at random around the edge of the envelope, every kind of harm at once.
void Sweep(int count) {
  const Crop crops[3] = {MakeCrop(300), MakeCrop(600), MakeCrop(1200)};
  std::mt19937 random(2024);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  Outcome total;
  for (int i = 0; i < count; ++i) {
    const Crop& c = crops[i % 3];
    const int scanDpi = i % 2 == 0 ? 600 : 1200;
    ScanSettings o = Gentle(c, scanDpi);
    o.blurUm = uniform(20, c.printDpi == 300 ? 70 : 50);
    o.inkSpreadUm = uniform(-18, 30);
    o.degrees = uniform(-5, 5);
    o.quarterTurns = static_cast<int>(random() % 4);
    o.printScale = uniform(0.85, 1.05);
    o.lampFalloff = uniform(0, 0.3);
    o.noise = uniform(2, 10);
    o.jpegQuality = random() % 2 ? 0 : static_cast<int>(uniform(70, 95));
    o.seed = static_cast<uint32_t>(1000 + i);
    const Outcome out = Score(c, kelvane_test::SimulateScan(c.page, o));
    total.read += out.read;
    total.refused += out.refused;
    total.wrong += out.wrong;
    total.tailWrong += out.tailWrong;
    total.tailUnreported += out.tailUnreported;
    if (out.wrong > 0)
      std::printf("scan %d: WRONG strip read (print %d, scan %d, blur %.0f, spread %.0f)\n", i,
                  c.printDpi, scanDpi, o.blurUm, o.inkSpreadUm);
  }
  std::printf(
      "%d scans, %d strips: %d read, %d refused, %d wrong; spare-tail bytes wrong %d, of them "
      "not reported doubtful %d\n",
      count, 2 * count, total.read, total.refused, total.wrong, total.tailWrong,
      total.tailUnreported);
}

// Pages printed "fit to page": for each page resolution on a printer grid and scale, how many
// of 8 seeded scans (600 DPI, 0.3 degree) read both strips at optics blur 0, 20 and 42 um.
void FitToPage() {
  struct Pair {
    int print, printer;
  };
  const Pair pairs[] = {{300, 600}, {600, 1200}, {1200, 1200}, {300, 300}, {600, 600}};
  std::printf("page  printer  scale  blur 0  blur 20  blur 42  wrong\n");
  for (const double scale : {0.97, 0.94}) {
    for (const Pair& p : pairs) {
      const Crop c = MakeCrop(p.print);
      int read[3] = {}, wrong = 0;
      for (int b = 0; b < 3; ++b) {
        for (int seed = 1; seed <= 8; ++seed) {
          ScanSettings o = Gentle(c, 600);
          o.printerDpi = p.printer;
          o.printScale = scale;
          o.blurUm = b == 0 ? 0 : b == 1 ? 20 : 42;
          o.seed = static_cast<uint32_t>(seed);
          const Outcome out = Score(c, kelvane_test::SimulateScan(c.page, o));
          read[b] += out.read == 2;
          wrong += out.wrong;
        }
      }
      std::printf("%4d  %7d  %5.2f  %4d/8  %5d/8  %5d/8  %5d\n", p.print, p.printer, scale, read[0],
                  read[1], read[2], wrong);
      std::fflush(stdout);
    }
  }
}

// Phone photos of one card: from a gentle photo (square on, 3.9 pixels per dot), how far tilt
// (either way), pan, fewer pixels per dot, focus fall-off toward the corners and JPEG quality
// each go with both strips read.
void Camera(const std::vector<int>& printDpis) {
  std::printf("print  tilt +  tilt -  pan  px/dot min  focus um  jpeg min\n");
  for (const int printDpi : printDpis) {
    const Crop c = MakeCard(printDpi);
    const ScanSettings g = kelvane_test::GentleCardPhoto(printDpi, 3.9);
    const double tilt =
        Furthest(c, g, 0, 10, 40, [](ScanSettings& o, double v) { o.camera.tiltDegrees = v; });
    const double tiltBack =
        Furthest(c, g, 0, -10, -40, [](ScanSettings& o, double v) { o.camera.tiltDegrees = v; });
    const double pan =
        Furthest(c, g, 0, 10, 40, [](ScanSettings& o, double v) { o.camera.panDegrees = v; });
    const double pitch = Furthest(c, g, 3.9, -0.8, 1.5, [](ScanSettings& o, double v) {
      o.scanDpi = static_cast<int>(std::lround(300 * v));
    });
    const double focus =
        Furthest(c, g, 20, 40, 200, [](ScanSettings& o, double v) { o.camera.focusFalloffUm = v; });
    const double jpeg = Furthest(c, g, 90, -20, 10, [](ScanSettings& o, double v) {
      o.jpegQuality = static_cast<int>(std::lround(v));
    });
    std::printf("%5d  %6.1f  %6.1f  %4.1f  %10.2f  %8.1f  %8.0f\n", printDpi, tilt, tiltBack, pan,
                pitch, focus, jpeg);
    std::fflush(stdout);
  }
}

// Photos and fit-to-page prints drawn at random, every kind of harm at once.
void SweepPhotosAndFits(int count) {
  const Crop cards[3] = {MakeCard(300), MakeCard(600), MakeCard(1200)};
  const Crop crops[3] = {MakeCrop(300), MakeCrop(600), MakeCrop(1200)};
  std::mt19937 random(2025);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  Outcome photos, fits;
  for (int i = 0; i < count; ++i) {
    const bool photo = i % 2 == 0;
    const Crop& c = photo ? cards[(i / 2) % 3] : crops[(i / 2) % 3];
    ScanSettings o;
    if (photo) {
      o = kelvane_test::GentleCardPhoto(c.printDpi, uniform(2.5, 4.5));
      o.camera.tiltDegrees = uniform(-30, 30);
      o.camera.panDegrees = uniform(-10, 10);
      o.degrees = uniform(-4, 4);
      o.quarterTurns = static_cast<int>(random() % 4);
      o.camera.focusFalloffUm = uniform(0, 40);
      o.camera.sharpen = uniform(0, 1.2);
      o.jpegQuality = static_cast<int>(uniform(60, 95));
    } else {
      o = Gentle(c, i % 4 == 1 ? 600 : 1200);
      o.printerDpi = c.printDpi == 300 ? (random() % 2 ? 600 : 300)
                     : random() % 2    ? 1200
                                       : c.printDpi;
      o.printScale = uniform(0.93, 0.98);
      o.blurUm = uniform(0, 40);
      o.inkSpreadUm = uniform(-10, 20);
      o.degrees = uniform(-3, 3);
      o.quarterTurns = static_cast<int>(random() % 4);
    }
    o.noise = uniform(2, 8);
    o.seed = static_cast<uint32_t>(3000 + i);
    const Outcome out = Score(c, kelvane_test::SimulateScan(c.page, o));
    Outcome& total = photo ? photos : fits;
    total.read += out.read;
    total.refused += out.refused;
    total.wrong += out.wrong;
    if (out.wrong > 0) std::printf("scan %d: WRONG strip read\n", i);
  }
  std::printf("photos: %d, %d strips: %d read, %d refused, %d wrong\n", (count + 1) / 2,
              2 * ((count + 1) / 2), photos.read, photos.refused, photos.wrong);
  std::printf("fit-to-page prints: %d, %d strips: %d read, %d refused, %d wrong\n", count / 2,
              2 * (count / 2), fits.read, fits.refused, fits.wrong);
}

void One(int argc, char** argv) {
  int printDpi = 600, scanDpi = 600;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("print=", 0) == 0) printDpi = std::atoi(a.c_str() + 6);
    if (a.rfind("scan=", 0) == 0) scanDpi = std::atoi(a.c_str() + 5);
  }
  double pixelsPerDot = 0;
  for (int i = 2; i < argc; ++i)
    if (std::string(argv[i]).rfind("photo=", 0) == 0) pixelsPerDot = std::atof(argv[i] + 6);
  const Crop c = pixelsPerDot > 0 ? MakeCard(printDpi) : MakeCrop(printDpi);
  ScanSettings o =
      pixelsPerDot > 0 ? kelvane_test::GentleCardPhoto(printDpi, pixelsPerDot) : Gentle(c, scanDpi);
  if (pixelsPerDot > 0) scanDpi = o.scanDpi;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const size_t eq = a.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = a.substr(0, eq);
    const double v = std::atof(a.c_str() + eq + 1);
    if (key == "blur") o.blurUm = v;
    if (key == "spread") o.inkSpreadUm = v;
    if (key == "skew") o.degrees = v;
    if (key == "turns") o.quarterTurns = static_cast<int>(v);
    if (key == "scale") o.printScale = v;
    if (key == "lamp") o.lampFalloff = v;
    if (key == "noise") o.noise = v;
    if (key == "jpeg") o.jpegQuality = static_cast<int>(v);
    if (key == "seed") o.seed = static_cast<uint32_t>(v);
    if (key == "printer") o.printerDpi = static_cast<int>(v);
    if (key == "tilt") o.camera.tiltDegrees = v;
    if (key == "pan") o.camera.panDegrees = v;
    if (key == "focus") o.camera.focusFalloffUm = v;
    if (key == "vignette") o.camera.vignetting = v;
    if (key == "sharpen") o.camera.sharpen = v;
    if (key == "colour") o.camera.colourJpeg = v != 0;
  }
  const Grey scan = kelvane_test::SimulateScan(c.page, o);
  if (const char* path = std::getenv("SCAN_MARGIN_PNG")) kelvane_test::WritePngGrey(path, scan);
  const auto strips = varn::ScanStrips({scan.pixels.data(), scan.width, scan.height, scan.width});
  for (const varn::ScannedStrip& s : strips) {
    const int which = s.rawLength == 2912 ? 0 : 1;
    const varn::CodewordLayout& form = which == 0 ? varn::kLongLayout : varn::kShortLayout;
    const double dotMicrons = s.grid.dotPitch * 25400 / scanDpi;  // the dot pitch on the sheet
    int wrong = 0, tailWrong = 0, corrected = 0, erased = 0;
    for (int i = 0; i < form.streamEnd; ++i) wrong += s.raw[i] != c.strips[which][i];
    for (int i = form.streamEnd; i < form.stripLength; ++i)
      tailWrong += s.raw[i] != c.strips[which][i];
    for (int k = 0; k < s.codewordCount; ++k) {
      corrected += s.corrected[k];
      erased += s.erasures[k];
    }
    std::printf(
        "%s: failure %d at %d, %.3f px/dot, skew %.2f, corrected %d erased %d, margin %d; "
        "wrong bytes %d, tail wrong %d doubtful %d; toner spread %+.1f um, dots %.1f um "
        "(drawn %.1f um)\n",
        which == 0 ? "long" : "short", static_cast<int>(s.failure), s.failedCodeword,
        s.grid.dotPitch, s.grid.angleDegrees, corrected, erased, s.weakestMargin, wrong, tailWrong,
        s.doubtfulSpareBytes, s.print.spread * dotMicrons, s.print.dotSide * dotMicrons,
        s.print.drawnSide * dotMicrons);
  }
  if (strips.empty()) std::printf("no strip found\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "envelope";
  if (mode == "one") {
    One(argc, argv);
    return 0;
  }
  if (mode == "fit") {
    FitToPage();
    return 0;
  }
  if (mode == "camera") {
    std::vector<int> prints;
    for (int i = 2; i < argc; ++i) prints.push_back(std::atoi(argv[i]));
    Camera(prints.empty() ? std::vector<int>{300, 600, 1200} : prints);
    return 0;
  }
  if (mode == "sweep-photo") {
    SweepPhotosAndFits(argc > 2 ? std::atoi(argv[2]) : 60);
    return 0;
  }
  if (mode == "sweep") {
    Sweep(argc > 2 ? std::atoi(argv[2]) : 300);
    return 0;
  }
  std::vector<int> dpis;
  for (int i = 2; i < argc; ++i) dpis.push_back(std::atoi(argv[i]));
  if (dpis.empty()) dpis = {500, 600, 1200, 2400};
  Envelope(dpis);
  return 0;
}
