// Reading every strip of a Letter page scanned at 600 DPI, beside decoding that scan alone.
//
// The page: the example layout's 24 strips printed at 600 DPI where the print job puts them,
// with the cards' edge lines, scanned at 600 DPI by the scan simulator (optics blur 25 um,
// lamp 10% darker to the right, noise of 3 grey levels, 0.2 degree of skew), saved as an
// 8-bit grey PNG. Peak memory of the whole `kelvane scan` run is measured outside
// (bench/README.md).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/page_images/page_images.h"
#include "tests/support/printed_sheet.h"
#include "tests/support/scan_simulator.h"
#include "varnlib/strip/strip_loader.h"
#include "varnlib/scan/strip_scanner.h"

namespace {

const char* const kFiles[24] = {
    "card-long-1.bin",    "strip-short-1.raw",  "bitmap-long-1.bmp", "card-short-1.bin",
    "strip-long-1.raw",   "bitmap-short-1.bmp", "card-long-2.bin",   "card-short-2.bin",
    "bitmap-long-2.bmp",  "strip-short-2.raw",  "strip-long-2.raw",  "bitmap-short-2.bmp",
    "card-long-3.bin",    "strip-short-3.raw",  "strip-long-3.raw",  "card-short-3.bin",
    "card-short-1.bin",   "bitmap-long-1.bmp",  "strip-short-1.raw", "strip-long-1.raw",
    "bitmap-short-1.bmp", "card-long-1.bin",    "card-short-3.bin",  "bitmap-long-2.bmp"};

// Made once and kept in the temporary folder: the simulation takes a while.
std::string MakePage() {
  const std::string path =
      (std::filesystem::temp_directory_path() / "kelvane-scan-bench-600.png").string();
  if (std::filesystem::exists(path)) return path;
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  std::vector<kelvane_test::SheetStrip> strips;
  for (int s = 0; s < 24; ++s) {
    const std::string file = std::string(KELVANE_SOURCE_DIR) + "/examples/" + kFiles[s];
    if (varn::LoadStrip(*image, file.c_str(), 300) != 0) continue;
    strips.push_back(
        {s, std::vector<uint8_t>(image->rawArea, image->rawArea + 104 * image->blockCount)});
  }
  // The printable area a quarter inch in from the sheet's edges.
  const kelvane_test::Grey page = kelvane_test::PrintSheet(strips, 600, {-0.25, -0.25, 8.5, 11});
  kelvane_test::ScanSettings o;
  o.printDpi = 600;
  o.scanDpi = 600;
  o.blurUm = 25;
  o.lampFalloff = 0.1;
  o.noise = 3;
  o.degrees = 0.2;
  kelvane_test::WritePngGrey(path.c_str(), kelvane_test::SimulateScan(page, o));
  return path;
}

void BM_DecodeScan(benchmark::State& state) {
  const std::string path = MakePage();
  for (auto _ : state) {
    std::string error;
    benchmark::DoNotOptimize(platform::ForEachPage(
        path, {}, [](const platform::GreyPage&) {}, error));
  }
}
BENCHMARK(BM_DecodeScan)->Unit(benchmark::kMillisecond);

void BM_FindStrips(benchmark::State& state) {
  const std::string path = MakePage();
  std::string error;
  platform::ForEachPage(
      path, {},
      [&](const platform::GreyPage& page) {
        size_t found = 0;
        for (auto _ : state) found = varn::FindStripGrids(page.View()).size();
        state.counters["strips_found"] = static_cast<double>(found);
      },
      error);
}
BENCHMARK(BM_FindStrips)->Unit(benchmark::kMillisecond);

void BM_FindAndReadAllStrips(benchmark::State& state) {
  const std::string path = MakePage();
  std::string error;
  platform::ForEachPage(
      path, {},
      [&](const platform::GreyPage& page) {
        size_t found = 0, read = 0;
        for (auto _ : state) {
          const auto strips = varn::ScanStrips(page.View());
          found = strips.size();
          read = 0;
          for (const auto& s : strips) read += s.failure == varn::ScanFailure::None;
        }
        state.counters["strips_found"] = static_cast<double>(found);
        state.counters["strips_read"] = static_cast<double>(read);
      },
      error);
}
BENCHMARK(BM_FindAndReadAllStrips)->Unit(benchmark::kMillisecond);

}  // namespace
