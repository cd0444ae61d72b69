// Strip files of every form for print tests, made from synthetic card binaries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane_test {

struct StripFiles {
  std::string longCard, shortCard;      // card binaries (2076, 1308 bytes)
  std::string longRaw, shortRaw;        // raw strips (2912, 1872)
  std::string longBitmap, shortBitmap;  // strip bitmaps (5518, 3582)
  std::string uncorrectable;            // a raw strip of noise
  std::string wrongSize;                // 1000 bytes
  std::string missing;                  // never written
};

// Writes the files into folder.
StripFiles MakeStripFiles(const std::string& folder);

// A strip as a load renders it on its own, read from the bitmap rows directly: what every
// strip on a page must equal.
struct ExpectedStrip {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> rows;
  ExpectedStrip(const std::string& path, int dpi);
  bool Ink(int line, int column) const {  // line 0 at the top; a 0 bit is a dot
    const uint8_t b = rows[static_cast<size_t>(height - 1 - line) * stride + column / 8];
    return ((b >> (7 - column % 8)) & 1) == 0;
  }
};

}  // namespace kelvane_test
