// Reading every strip of a Letter page scanned at 600 DPI, beside decoding that scan alone.
//
// The page: the example layout's 24 strips drawn where the print job puts them at 600 DPI,
// then blurred a little and given paper and ink greys, saved as an 8-bit grey PNG. Peak memory
// of the whole `kelvane scan` run is measured outside (bench/README.md).
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/page_images/page_images.h"
#include "varnlib/strip/strip_loader.h"
#include "varnlib/strip/strip_scanner.h"

namespace {

const char* const kFiles[24] = {
    "card-long-1.bin",    "strip-short-1.raw",  "bitmap-long-1.bmp", "card-short-1.bin",
    "strip-long-1.raw",   "bitmap-short-1.bmp", "card-long-2.bin",   "card-short-2.bin",
    "bitmap-long-2.bmp",  "strip-short-2.raw",  "strip-long-2.raw",  "bitmap-short-2.bmp",
    "card-long-3.bin",    "strip-short-3.raw",  "strip-long-3.raw",  "card-short-3.bin",
    "card-short-1.bin",   "bitmap-long-1.bmp",  "strip-short-1.raw", "strip-long-1.raw",
    "bitmap-short-1.bmp", "card-long-1.bin",    "card-short-3.bin",  "bitmap-long-2.bmp"};

// The page at 600 DPI as the print job lays it out: 0.25-inch margins, rows of 1.75 inches,
// the right column 4.5 inches across, top strips upright and bottom strips turned.
std::string MakePage() {
  const std::string path =
      (std::filesystem::temp_directory_path() / "kelvane-scan-bench.png").string();
  if (std::filesystem::exists(path)) return path;
  const int w = 5100, h = 6600, margin = 150;
  std::vector<uint8_t> page(static_cast<size_t>(w) * h, 232);
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  for (int s = 0; s < 24; ++s) {
    const std::string file = std::string(KELVANE_SOURCE_DIR) + "/examples/" + kFiles[s];
    if (varn::LoadStrip(*image, file.c_str(), 600) != 0) continue;
    const int sw = (35 * image->blockCount + 9) * 2, sh = 88;
    const int x0 = margin + (s % 4 < 2 ? 0 : 2700);
    const int y0 = margin + (s / 4) * 1050 + (s % 2 == 0 ? 60 : 1050 - 60 - 88);
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) {
        if (!varn::DotCell(*image, x, y)) continue;
        const int px = s % 2 ? sw - 1 - x : x, py = s % 2 ? sh - 1 - y : y;
        // A 600-DPI dot as a scanner at 600 DPI sees it: a pixel, spread to its neighbours.
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            uint8_t& p = page[static_cast<size_t>(y0 + py + dy) * w + x0 + px + dx];
            p = static_cast<uint8_t>(p - (dx == 0 && dy == 0 ? 180 : 12) * p / 232);
          }
      }
  }
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = w;
  out.height = h;
  out.format = PNG_FORMAT_GRAY;
  png_image_write_to_file(&out, path.c_str(), 0, page.data(), 0, nullptr);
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
