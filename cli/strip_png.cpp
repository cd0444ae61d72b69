#include "cli/strip_png.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <vector>

#include "platform/files/atomic_file.h"
#include "varnlib/strip/strip_view.h"

namespace kelvane::cli {
namespace {

void WriteToAtomicFile(png_structp png, png_bytep data, png_size_t length) {
  static_cast<platform::AtomicFile*>(png_get_io_ptr(png))->Write(data, length);
}

void Flush(png_structp) {}

}  // namespace

bool WriteStripPng(const varn::StripImage& image, int dpi, const std::string& path,
                   std::string& error) {
  const varn::StripView view = varn::ViewOfStripBitmap(image);
  if (view.pixels == nullptr || view.bitsPerPixel != 1) {
    error = "no one-bit strip bitmap to write";
    return false;
  }
  const auto width = static_cast<uint32_t>(view.width);
  const auto height = static_cast<uint32_t>(view.height);
  const auto stride = static_cast<size_t>(view.stride);

  platform::AtomicFile file;
  if (!file.Open(path, error)) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "PNG encoding failed";
    return false;
  }
  png_set_write_fn(png, &file, WriteToAtomicFile, Flush);
  // Grey 0 is black, as palette entry 0 of the bitmap: its rows go in unchanged.
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const auto pixelsPerMetre = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
  png_set_pHYs(png, info, pixelsPerMetre, pixelsPerMetre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // Bitmap rows are stored bottom-up.
  for (uint32_t line = 0; line < height; ++line) {
    const uint8_t* row = view.pixels + (height - 1 - line) * stride;
    png_write_row(png, const_cast<png_bytep>(row));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return file.Commit(error);
}

}  // namespace kelvane::cli
