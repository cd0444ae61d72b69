// The dots of a strip bitmap, and the one comparison the tests make with them: a strip drawn on
// a page (upright or turned by 180 degrees) against the strip rendered on its own, or a
// rendered strip against a committed golden picture. A difference names its first pixel and
// how many pixels differ, so a strip moved by one dot reads as such.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/captured_page.h"

namespace kelvane_test {

// A one-bit strip picture, line 0 at the top: true where a dot is printed.
struct StripPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> dots;  // row-major, one byte per pixel

  bool Dot(int column, int line) const {
    return dots[static_cast<size_t>(line) * static_cast<size_t>(width) + column];
  }
};

// Rows of a one-bit bitmap stored bottom-up `stride` bytes apart, first pixel in the top bit,
// as a bitmap file holds them; a pixel whose bit equals dotBit is a dot.
inline StripPixels StripPixelsOfRows(const uint8_t* rows, int stride, int width, int height,
                                     int dotBit) {
  StripPixels p;
  p.width = width;
  p.height = height;
  p.dots.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int line = 0; line < height; ++line) {
    const uint8_t* row = rows + static_cast<size_t>(height - 1 - line) * stride;
    for (int col = 0; col < width; ++col)
      p.dots[static_cast<size_t>(line) * width + col] =
          ((row[col / 8] >> (7 - col % 8)) & 1) == dotBit;
  }
  return p;
}

// A bitmap file image read through its own header: one bit per pixel, rows bottom-up from the
// pixel data offset, the dark palette entry the dot. nullopt when it is not such a bitmap or
// its rows run past size.
inline std::optional<StripPixels> StripPixelsOfBitmapFile(const uint8_t* file, size_t size) {
  auto field = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | file[at + static_cast<size_t>(i)];
    return v;
  };
  if (size < 62 || file[0] != 'B' || file[1] != 'M' || field(28, 2) != 1) return std::nullopt;
  const auto width = static_cast<int32_t>(field(18, 4));
  const auto height = static_cast<int32_t>(field(22, 4));
  if (width <= 0 || height <= 0 || width > 1 << 14 || height > 1 << 14) return std::nullopt;
  const uint32_t offset = field(10, 4);
  const int stride = (width + 31) / 32 * 4;
  if (offset < 62 || offset + static_cast<size_t>(stride) * static_cast<size_t>(height) > size)
    return std::nullopt;
  // Palette entry 0 at byte 54 (blue, green, red): dark means a 0 bit is the dot.
  const int grey0 = file[54] + file[55] + file[56];
  const int grey1 = file[58] + file[59] + file[60];
  return StripPixelsOfRows(file + offset, stride, width, height, grey0 < grey1 ? 0 : 1);
}

namespace strip_pixels_detail {

struct Difference {
  long count = 0;  // pixels that differ
  int x = 0;       // the first of them, in the strip's coordinates
  int y = 0;
  bool black = false;  // what was found there
};

// Compares each pixel of strip, in reading order, with blackAt(x, y).
template <class BlackAt>
Difference Compare(const StripPixels& strip, BlackAt blackAt) {
  Difference d;
  for (int y = 0; y < strip.height; ++y)
    for (int x = 0; x < strip.width; ++x) {
      const bool black = blackAt(x, y);
      if (black == strip.Dot(x, y)) continue;
      if (d.count++ == 0) d.x = x, d.y = y, d.black = black;
    }
  return d;
}

inline std::string Point(int x, int y) {
  return "(x " + std::to_string(x) + ", y " + std::to_string(y) + ")";
}

inline std::string Tail(const Difference& d, const StripPixels& strip) {
  return std::string(": ") + (d.black ? "black" : "white") + ", expected " +
         (d.black ? "white" : "black") + "; " + std::to_string(d.count) + " of " +
         std::to_string(strip.dots.size()) + " pixels differ";
}

}  // namespace strip_pixels_detail

// "" when the page shows exactly the strip's dots in the strip's box with its top-left corner
// at (x, y), turned by 180 degrees in that box when turned. Otherwise the first difference in
// the strip's own coordinates (x from the left, y from the top of the strip as rendered), the
// page pixel it fell on, and the count.
inline std::string StripDifference(const CapturedPage& page, const StripPixels& strip, int x, int y,
                                   bool turned = false) {
  using namespace strip_pixels_detail;
  const std::string box =
      "strip at (" + std::to_string(x) + ", " + std::to_string(y) + ")" + (turned ? " turned" : "");
  if (x < 0 || y < 0 || x + strip.width > page.width || y + strip.height > page.height)
    return box + " does not lie on the " + std::to_string(page.width) + " x " +
           std::to_string(page.height) + " page";
  auto pageX = [&](int col) { return turned ? x + strip.width - 1 - col : x + col; };
  auto pageY = [&](int line) { return turned ? y + strip.height - 1 - line : y + line; };
  const Difference d =
      Compare(strip, [&](int col, int line) { return page.Ink(pageX(col), pageY(line)); });
  if (d.count == 0) return {};
  return box + ": first difference at " + Point(d.x, d.y) + " = page " +
         Point(pageX(d.x), pageY(d.y)) + Tail(d, strip);
}

// "" when the two pictures are the same; otherwise their sizes, or the first pixel (x, y) at
// which got differs from expected and the count.
inline std::string StripDifference(const StripPixels& got, const StripPixels& expected) {
  using namespace strip_pixels_detail;
  if (got.width != expected.width || got.height != expected.height)
    return "size " + std::to_string(got.width) + " x " + std::to_string(got.height) +
           ", expected " + std::to_string(expected.width) + " x " + std::to_string(expected.height);
  const Difference d = Compare(expected, [&](int x, int y) { return got.Dot(x, y); });
  if (d.count == 0) return {};
  return "first difference at " + Point(d.x, d.y) + Tail(d, expected);
}

}  // namespace kelvane_test
