// Page files and flatbed scans as 8-bit grey pages, page by page, for reading strips back:
// PNG, JPEG, TIFF, PNM/PBM, BMP and PDF. Every cost is bounded from what the file declares
// before anything is allocated; a file past a bound is refused with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "varnlib/strip/strip_scanner.h"

namespace platform {

// One page, 0 black .. 255 white, rows `stride` bytes apart.
struct GreyPage {
  int number = 0;  // 1.. within its file
  int dpi = 0;     // as the file says, or as rasterised; 0 unknown
  int width = 0;
  int height = 0;
  ptrdiff_t stride = 0;
  std::vector<uint8_t> pixels;

  varn::GreyImage View() const { return {pixels.data(), width, height, stride}; }
};

struct PageImageOptions {
  // The resolution a PDF page that is not one image is rasterised at; 0 uses the resolution of
  // the largest image on the page (600 without one).
  int pdfDpi = 0;
};

class PageImageFile {
 public:
  // Opens the file and reads what it declares: nullptr with the reason in error when it is not
  // a page image that can be read, or declares more than the bounds allow.
  static std::unique_ptr<PageImageFile> Open(const std::string& path,
                                             const PageImageOptions& options, std::string& error);
  virtual ~PageImageFile() = default;

  virtual int PageCount() const = 0;
  // Decodes page `number` (1..PageCount()): false with the reason in error.
  virtual bool ReadPage(int number, GreyPage& page, std::string& error) = 0;
};

// Every page of the file in order, each handed to `use` while it is alive: false with the
// reason in error when the file cannot be opened or a page cannot be read (the pages before it
// have been handed over).
bool ForEachPage(const std::string& path, const PageImageOptions& options,
                 const std::function<void(const GreyPage&)>& use, std::string& error);

}  // namespace platform
