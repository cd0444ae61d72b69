// PNG through libpng, row by row into the grey page: palette, low depths, 16 bits, colour and
// transparency (laid on white paper) turned grey by libpng while it decodes.
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>

#include "platform/page_images/page_image_format.h"

namespace platform::page_images {
namespace {

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE* file = nullptr;
  std::string message;

  ~PngReader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (file) std::fclose(file);
  }
};

void OnError(png_structp png, png_const_charp text) {
  auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  reader->message = text;
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

class PngFile final : public PageImageFile {
 public:
  explicit PngFile(std::string path) : path_(std::move(path)) {}
  int PageCount() const override { return 1; }

  bool ReadPage(int number, GreyPage& page, std::string& error) override {
    PngReader r;
    r.file = std::fopen(path_.c_str(), "rb");
    if (!r.file) {
      error = "the PNG cannot be opened";
      return false;
    }
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnError, OnWarning);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) {
      error = "no memory to read the PNG";
      return false;
    }
    png_color_16 white{};
    white.red = white.green = white.blue = white.gray = 255;
    if (setjmp(png_jmpbuf(r.png))) {
      error = "the PNG cannot be decoded: " + r.message;
      return false;
    }
    // Text and other side chunks: no more than a little of memory each.
    png_set_chunk_malloc_max(r.png, 8u << 20);
    png_init_io(r.png, r.file);
    png_read_info(r.png, r.info);
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    // No object with a destructor lives between setjmp and a longjmp: the reason goes
    // straight into error.
    error = TakePage(width, height);
    if (!error.empty()) return false;
    const int colour = png_get_color_type(r.png, r.info);
    png_set_expand(r.png);
    png_set_strip_16(r.png);
    if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(r.png, 1, -1, -1);
    if ((colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(r.png, r.info, PNG_INFO_tRNS)) {
      png_set_background_fixed(r.png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, PNG_FP_1);
    }
    const int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    if (png_get_rowbytes(r.png, r.info) != width) {
      error = "the PNG's pixels cannot be turned grey";
      return false;
    }
    const png_uint_32 ppm = png_get_x_pixels_per_meter(r.png, r.info);
    StartPage(page, number, static_cast<int>(width), static_cast<int>(height),
              static_cast<int>(std::lround(ppm * 0.0254)));
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(r.png, page.pixels.data() + static_cast<size_t>(y) * width, nullptr);
    return true;
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<PageImageFile> OpenPng(const std::string& path, std::string&) {
  return std::make_unique<PngFile>(path);
}

}  // namespace platform::page_images
