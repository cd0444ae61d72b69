// Page files and flatbed scans as 8-bit grey pages, page by page, for reading strips back:
// PNG, JPEG, TIFF (every page), PNM/PBM, BMP and PDF (every page). Every cost is bounded from
// what the file declares before anything is allocated, and a page's pixels take memory only as
// they are decoded; a file past a bound is refused with the reason, naming the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "varnlib/scan/grey_image.h"

namespace platform {

// A page holds at most the pixels of an A4 sheet at 2400 DPI (the larger of A4 and Letter),
// and neither side is longer than 32767 pixels.
inline constexpr int64_t kMaxPagePixels = int64_t{19843} * 28063;
inline constexpr int kMaxPageSide = 32767;
// A file holds at most this many pages (TIFF directories, PDF pages).
inline constexpr int kMaxPages = 500;
// A PDF page draws at most this many images, of at most kMaxPagePixels pixels together, and
// paints at most this many times its own area.
inline constexpr int kMaxPdfImagesPerPage = 1000;
inline constexpr int kMaxPdfPaintedAreas = 64;
// The resolutions a PDF page is rasterised at.
inline constexpr int kMinPdfDpi = 72, kMaxPdfDpi = 2400;

// Bytes that are not set when the buffer grows: the pages of a large image cost memory only
// once its rows are decoded into them, so a file that stops short costs what it held.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using PixelBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

// One page, 0 black .. 255 white, rows `stride` bytes apart.
struct GreyPage {
  int number = 0;  // 1.. within its file
  int dpi = 0;     // as the file says, or as rasterised; 0 unknown
  int width = 0;
  int height = 0;
  ptrdiff_t stride = 0;
  PixelBuffer pixels;

  varn::GreyImage View() const { return {pixels.data(), width, height, stride}; }
};

struct PageImageOptions {
  // The resolution a PDF page that is not one image is rasterised at; 0 uses the resolution of
  // the largest image on the page (600 without one). A page that is one image is read from
  // that image at its own resolution.
  int pdfDpi = 0;
};

class PageImageFile {
 public:
  // Opens the file and reads what it declares: nullptr with the reason in error when it is not
  // a page image that can be read, holds no page, or declares more than the bounds allow.
  static std::unique_ptr<PageImageFile> Open(const std::string& path,
                                             const PageImageOptions& options, std::string& error);
  virtual ~PageImageFile() = default;

  virtual int PageCount() const = 0;
  // Decodes page `number` (1..PageCount()): false with the reason in error (one line, the
  // library's own words where it gave any).
  virtual bool ReadPage(int number, GreyPage& page, std::string& error) = 0;
};

// Every page of the file in order, each handed to `use` while it is alive: false with the
// reason in error when the file cannot be opened or a page cannot be read (the pages before it
// have been handed over).
bool ForEachPage(const std::string& path, const PageImageOptions& options,
                 const std::function<void(const GreyPage&)>& use, std::string& error);

}  // namespace platform
