// A one-bit page as the tests look at it: a copy of a composed page, or a page read back from
// the PBM files the file printer writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kelvane_test {

struct CapturedPage {
  int width = 0;
  int height = 0;
  int rowBytes = 0;
  std::vector<uint8_t> bits;  // rows first-pixel-in-top-bit, 1 = ink

  bool Ink(int x, int y) const {
    return (bits[static_cast<size_t>(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1;
  }
  // Number of ink pixels in [x0, x1) x [y0, y1), cut to the page.
  long InkIn(int x0, int y0, int x1, int y1) const {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    long n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += Ink(x, y);
    return n;
  }
};

// A binary PBM (P4) file: 1 is ink, as in the page. An empty page when it is not one.
inline CapturedPage ReadPbmPage(const std::string& path) {
  CapturedPage p;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0;
  in >> magic >> width >> height;
  in.get();
  if (!in || magic != "P4" || width <= 0 || height <= 0) return p;
  const int rowBytes = (width + 7) / 8;
  std::vector<uint8_t> bits(static_cast<size_t>(rowBytes) * height);
  if (!in.read(reinterpret_cast<char*>(bits.data()), static_cast<std::streamsize>(bits.size())))
    return p;
  p.width = width;
  p.height = height;
  p.rowBytes = rowBytes;
  p.bits = std::move(bits);
  return p;
}

}  // namespace kelvane_test
