// LoadStrip of each input form of a long strip: read, encode or correct, render.
#include <benchmark/benchmark.h>

#include <string>

#include "varnlib/strip/strip_loader.h"

namespace {

// state.range(0) is the resolution handed to LoadStrip, so each file is timed at 300 and at 1200.
// One shared image is initialised once and reloaded on every iteration.
void Load(benchmark::State& state, const char* file) {
  const int dpi = static_cast<int>(state.range(0));
  const std::string path = std::string(KELVANE_SOURCE_DIR) + "/examples/" + file;
  varn::StripImage& image = varn::SharedStripImage();
  varn::InitStripImage(image);
  for (auto _ : state) {
    // A nonzero return marks the run as failed, so a load that fails is reported instead of being
    // timed as if it had worked.
    if (varn::LoadStrip(image, path.c_str(), dpi) != 0) state.SkipWithError("load failed");
  }
}

BENCHMARK_CAPTURE(Load, card_binary_long, "card-long-1.bin")
    ->Arg(300)
    ->Arg(1200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Load, raw_strip_long, "strip-long-1.raw")
    ->Arg(300)
    ->Arg(1200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Load, strip_bitmap_long, "bitmap-long-1.bmp")
    ->Arg(300)
    ->Arg(1200)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
