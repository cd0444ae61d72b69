#include "cli/strip_png.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <vector>

#include "platform/print/atomic_file.h"

namespace kelvane::cli {
namespace {

uint32_t ReadLittleEndian32(const uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

void WriteToAtomicFile(png_structp png, png_bytep data, png_size_t length) {
  static_cast<platform::AtomicFile*>(png_get_io_ptr(png))->Write(data, length);
}

void Flush(png_structp) {}

}  // namespace

bool WriteStripPng(const varn::StripImage& image, int dpi, const std::string& path,
                   std::string& error) {
  const uint32_t width = ReadLittleEndian32(image.bitmapHeader + 18);
  const uint32_t height = ReadLittleEndian32(image.bitmapHeader + 22);
  const uint32_t stride = (width / 32) * 4 + 4;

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
    const uint8_t* row = image.bitmapRows + (height - 1 - line) * stride;
    png_write_row(png, const_cast<png_bytep>(row));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return file.Commit(error);
}

}  // namespace kelvane::cli
