// Strip files of every form for print tests, made from synthetic card binaries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/strip_pixels.h"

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

// A strip as a load renders it on its own at dpi, read through its bitmap's header: what every
// strip on a page must equal (tests/support/strip_pixels.h compares them).
StripPixels RenderedStrip(const std::string& path, int dpi);

}  // namespace kelvane_test
