// LoadStrip on strip files of each of the six accepted lengths and of any other length.
//
// Input: one selector byte, then the file's content.
//   selector bits 0..2: 0..5 cut or zero-pad the content to 2912, 1872, 5518, 3582, 2076 or
//                       1308 bytes; 6 and 7 take it at its own length.
//   selector bits 3..4: resolution 300, 600, 1200, or 72 (keeps the previous scale).
// Properties: the result is 0 or 1; a length outside the six changes nothing in the image;
// a loaded strip is rendered at the resolution's size and its raw blocks form a strip that
// the corrector finds intact (nothing left to correct).
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "varnlib/coding/strip_corrector.h"
#include "varnlib/strip/dot_renderer.h"
#include "varnlib/strip/strip_loader.h"
#include "varnlib/strip/strip_view.h"

namespace {

constexpr long kSizes[6] = {2912, 1872, 5518, 3582, 2076, 1308};
constexpr int kDpis[4] = {300, 600, 1200, 72};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelvane::fuzz::ScratchFile;
  static ScratchFile file(".strip");
  static varn::StripImage& image = []() -> varn::StripImage& {
    varn::StripImage& shared = varn::SharedStripImage();
    varn::InitStripImage(shared);
    return shared;
  }();
  static auto before = std::make_unique<varn::StripImage>();

  if (size < 1) return 0;
  const int form = data[0] & 7;
  const int dpi = kDpis[(data[0] >> 3) & 3];
  std::vector<uint8_t> content(data + 1, data + size);
  if (form < 6) content.resize(static_cast<size_t>(kSizes[form]), 0);
  const long length = static_cast<long>(content.size());
  const bool accepted = std::find(std::begin(kSizes), std::end(kSizes), length) != std::end(kSizes);

  if (!accepted) std::memcpy(before.get(), &image, sizeof image);
  const int previousScale = image.scale;
  varn::LoadReport report;
  const int result =
      varn::LoadStrip(image, file.Write(content.data(), content.size()).c_str(), dpi, &report);

  FUZZ_CHECK(result == 0 || result == 1);
  FUZZ_CHECK(report.fileSize == length);
  if (!accepted) {
    FUZZ_CHECK(result == 1 && report.failure == varn::LoadFailure::UnknownLength);
    FUZZ_CHECK(std::memcmp(before.get(), &image, sizeof image) == 0);
    return 0;
  }
  FUZZ_CHECK((result == 0) == (report.failure == varn::LoadFailure::None));
  const int expectedScale = dpi == 300 ? 1 : dpi == 600 ? 2 : dpi == 1200 ? 4 : previousScale;
  FUZZ_CHECK(image.scale == expectedScale);
  if (result != 0) return 0;

  // The bitmap header describes the strip just rendered.
  const bool isLong = length == 2912 || length == 5518 || length == 2076;
  FUZZ_CHECK(image.blockCount == (isLong ? 28 : 18));
  const varn::StripView view = varn::ViewOfStripBitmap(image);
  FUZZ_CHECK(view.pixels != nullptr && view.bitsPerPixel == 1);
  FUZZ_CHECK(view.width == varn::StripDotWidth(image.blockCount) * image.scale);
  FUZZ_CHECK(view.height == 44 * image.scale);

  // Whatever was accepted is a strip of valid codewords.
  std::vector<uint8_t> strip(image.rawArea, image.rawArea + sizeof image.rawArea);
  const int stripLength = isLong ? varn::kLongStripLength : varn::kShortStripLength;
  varn::CorrectionReport again;
  FUZZ_CHECK(varn::CorrectRawStrip(strip.data(), stripLength, &again) == 0);
  FUZZ_CHECK(again.headerResult == 0);
  for (int c = 0; c < again.codewordCount; ++c) FUZZ_CHECK(again.codewordResults[c] == 0);
  FUZZ_CHECK(std::memcmp(strip.data(), image.rawArea, static_cast<size_t>(stripLength)) == 0);
  return 0;
}
