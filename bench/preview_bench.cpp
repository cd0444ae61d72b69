// The window's page preview for the example layout (twelve cards, 24 strips): composing the
// page with the print job and scaling it to the preview's 425 x 585 picture, at 300, 600 and
// 1200 DPI on Letter. A refresh after a change to the cards is one ComposePreview and one
// PreviewPicture.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/layout_file.h"
#include "app/page_preview.h"

namespace {

const char kLayout[] = KELVANE_SOURCE_DIR "/examples/example.dcl";

kelvane::PrintLayout ExampleLayout(int dpi) {
  kelvane::PrintLayout layout;
  if (kelvane::LoadLayoutFile(layout, kLayout) != kelvane::LayoutLoadResult::Loaded) return {};
  layout.printDpi = dpi;
  return layout;
}

void PreviewRefresh(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  const kelvane::PrintLayout layout = ExampleLayout(dpi);
  const platform::PageGeometry geometry = platform::MakePageGeometry(platform::Paper::Letter, dpi);
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  for (auto _ : state) {
    const kelvane::PagePreview page = kelvane::ComposePreview(layout, geometry, *image);
    if (page.report.stripsDrawn != 24) state.SkipWithError("not all 24 strips were drawn");
    benchmark::DoNotOptimize(kelvane::PreviewPicture(page, 425, 585));
  }
}
BENCHMARK(PreviewRefresh)->Arg(300)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);

// The scaling alone, on the composed 1200 DPI page.
void PreviewPictureOnly(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  const kelvane::PagePreview page = kelvane::ComposePreview(
      ExampleLayout(dpi), platform::MakePageGeometry(platform::Paper::Letter, dpi), *image);
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::PreviewPicture(page, 425, 585));
}
BENCHMARK(PreviewPictureOnly)->Arg(1200)->Unit(benchmark::kMillisecond);

}  // namespace
