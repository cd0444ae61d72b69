// Reading back the PNG files the tool and the file printer write: the one PNG reader of the
// tests (scan_simulator.h reads grey scans through libpng's simplified interface).
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/captured_page.h"

namespace kelvane_test {

// A PNG file as stored: its header's facts and its rows as they are (for 1-bit grey, a 0 bit
// is black).
struct PngFile {
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 0;
  int colourType = 0;
  uint32_t xPerMetre = 0;  // pHYs, 0 when the file has none
  uint32_t yPerMetre = 0;
  size_t rowBytes = 0;
  std::vector<uint8_t> rows;

  const uint8_t* Row(uint32_t y) const { return rows.data() + rowBytes * y; }
};

// False when path cannot be read as a PNG file.
inline bool ReadPngFile(const std::string& path, PngFile& out) {
  out = PngFile{};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool read = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    out.colourType = png_get_color_type(png, info);
    int unit = 0;
    png_get_pHYs(png, info, &out.xPerMetre, &out.yPerMetre, &unit);
    out.rowBytes = png_get_rowbytes(png, info);
    out.rows.resize(out.rowBytes * out.height);
    for (uint32_t y = 0; y < out.height; ++y)
      png_read_row(png, out.rows.data() + out.rowBytes * y, nullptr);
    png_read_end(png, nullptr);
    read = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return read;
}

// A 1-bit grey PNG file's rows as a page: grey 0 read as ink, the bits past the width clear.
inline CapturedPage PageOfPng(PngFile png) {
  CapturedPage page;
  page.width = static_cast<int>(png.width);
  page.height = static_cast<int>(png.height);
  page.rowBytes = static_cast<int>(png.rowBytes);
  page.bits = std::move(png.rows);
  const int tail = page.width % 8;
  for (size_t i = 0; i < page.bits.size(); ++i) {
    page.bits[i] = static_cast<uint8_t>(~page.bits[i]);
    if (tail != 0 && i % png.rowBytes == png.rowBytes - 1)
      page.bits[i] &= static_cast<uint8_t>(0xFF << (8 - tail));
  }
  return page;
}

// A 1-bit grey PNG file as a page (PageOfPng); an empty page when it cannot be read.
// pixelsPerMetre, when given, gets the file's horizontal resolution.
inline CapturedPage ReadPngPage(const std::string& path, uint32_t* pixelsPerMetre = nullptr) {
  PngFile png;
  if (!ReadPngFile(path, png)) return CapturedPage{};
  if (pixelsPerMetre != nullptr) *pixelsPerMetre = png.xPerMetre;
  return PageOfPng(std::move(png));
}

}  // namespace kelvane_test
