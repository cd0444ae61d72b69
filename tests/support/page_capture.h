// A page sink for tests that keeps a copy of every finished page.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/print/page_sink.h"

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

struct CaptureLog {
  platform::PageGeometry geometry;
  std::vector<CapturedPage> pages;
  bool begun = false;
  bool ended = false;
  bool aborted = false;
};

class CapturingSink final : public platform::PageSink {
 public:
  explicit CapturingSink(CaptureLog& log, bool failPages = false)
      : log_(log), failPages_(failPages) {}
  bool BeginDocument(const platform::PageGeometry& geometry, std::string&) override {
    log_.geometry = geometry;
    log_.begun = true;
    return true;
  }
  bool WritePage(const platform::PageRaster& page, std::string& error) override {
    if (failPages_) {
      error = "device full";
      return false;
    }
    CapturedPage p;
    p.width = page.Width();
    p.height = page.Height();
    p.rowBytes = (p.width + 7) / 8;
    p.bits.resize(static_cast<size_t>(p.rowBytes) * p.height);
    for (int y = 0; y < p.height; ++y)
      page.CopyRowMsbFirst(y, p.bits.data() + static_cast<size_t>(y) * p.rowBytes, true);
    log_.pages.push_back(std::move(p));
    return true;
  }
  bool EndDocument(std::string&) override {
    log_.ended = true;
    return true;
  }
  void AbortDocument() override { log_.aborted = true; }

 private:
  CaptureLog& log_;
  bool failPages_;
};

}  // namespace kelvane_test
