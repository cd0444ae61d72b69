// The page image reader on arbitrary files: PNG, JPEG, TIFF, PNM/PBM, BMP and PDF, chosen by the
// file's first bytes, with every bound in force.
//
// Input: the file's bytes.
// Properties: a file is opened with at least one page and at most kMaxPages, or refused with a
// one-line reason; every page read is within the pixel bounds, holds its rows, and is numbered
// as asked; a page refused says why on one line.
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/page_images/page_images.h"

namespace {

void CheckReason(const std::string& error) {
  FUZZ_CHECK(!error.empty());
  FUZZ_CHECK(error.find('\n') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kelvane::fuzz::ScratchFile scratch(".page");
  const std::string& path = scratch.Write(data, size);
  // A PDF page is rasterised at a low resolution, so that an input is quick.
  platform::PageImageOptions options;
  options.pdfDpi = 50;
  std::string error;
  const auto file = platform::PageImageFile::Open(path, options, error);
  if (!file) {
    CheckReason(error);
    return 0;
  }
  FUZZ_CHECK(file->PageCount() >= 1 && file->PageCount() <= platform::kMaxPages);
  // The first pages tell as much as all of them would.
  for (int n = 1; n <= file->PageCount() && n <= 3; ++n) {
    platform::GreyPage page;
    if (!file->ReadPage(n, page, error)) {
      CheckReason(error);
      continue;
    }
    FUZZ_CHECK(page.number == n);
    FUZZ_CHECK(page.width > 0 && page.height > 0);
    FUZZ_CHECK(page.width <= platform::kMaxPageSide && page.height <= platform::kMaxPageSide);
    FUZZ_CHECK(int64_t{page.width} * page.height <= platform::kMaxPagePixels);
    FUZZ_CHECK(page.stride >= page.width);
    FUZZ_CHECK(page.pixels.size() >= static_cast<size_t>(page.stride) * (page.height - 1) +
                                         static_cast<size_t>(page.width));
  }
  return 0;
}
