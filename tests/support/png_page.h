// Reading back the PNG pages the file printer writes, as the tests look at a page.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/captured_page.h"

namespace kelvane_test {

// A 1-bit grey PNG file as a page, grey 0 read as ink; an empty page when it cannot be read.
// pixelsPerMetre, when given, gets the file's horizontal resolution.
inline CapturedPage ReadPngPage(const std::string& path, uint32_t* pixelsPerMetre = nullptr) {
  CapturedPage page;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return page;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_info(png, info);
    page.width = static_cast<int>(png_get_image_width(png, info));
    page.height = static_cast<int>(png_get_image_height(png, info));
    page.rowBytes = static_cast<int>(png_get_rowbytes(png, info));
    if (pixelsPerMetre != nullptr) *pixelsPerMetre = png_get_x_pixels_per_meter(png, info);
    page.bits.resize(static_cast<size_t>(page.rowBytes) * page.height);
    for (int y = 0; y < page.height; ++y)
      png_read_row(png, page.bits.data() + static_cast<size_t>(page.rowBytes) * y, nullptr);
    for (uint8_t& b : page.bits) b = static_cast<uint8_t>(~b);  // grey 0 is ink
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return page;
}

}  // namespace kelvane_test
