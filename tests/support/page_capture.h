// A page sink for tests that keeps a copy of every finished page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/print/page_raster.h"
#include "platform/print/page_sink.h"
#include "tests/support/captured_page.h"

namespace kelvane_test {

// A copy of a page being composed.
inline CapturedPage CapturePage(const platform::PageRaster& page) {
  // Each row is copied into its own byte-aligned slot of (width + 7) / 8 bytes, so a width of 10
  // gives 2 bytes per row and a 10 x 3 page 6 bytes in all.
  CapturedPage p;
  p.width = page.Width();
  p.height = page.Height();
  p.rowBytes = (p.width + 7) / 8;
  p.bits.resize(static_cast<size_t>(p.rowBytes) * p.height);
  for (int y = 0; y < p.height; ++y)
    page.CopyRowMsbFirst(y, p.bits.data() + static_cast<size_t>(y) * p.rowBytes, true);
  return p;
}

// The sink writes into a log the test owns, so the test reads the results after the sink is gone;
// the log must outlive the sink.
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
  // With failPages set, every page fails with "device full" and none is kept, so the caller's
  // error path can be tested.
  bool WritePage(const platform::PageRaster& page, std::string& error) override {
    if (failPages_) {
      error = "device full";
      return false;
    }
    log_.pages.push_back(CapturePage(page));
    return true;
  }
  bool EndDocument(std::string&) override {
    log_.ended = true;
    return true;
  }
  // Only aborted is set; begun, ended and the pages kept so far stay as they were.
  void AbortDocument() override { log_.aborted = true; }

 private:
  CaptureLog& log_;
  bool failPages_;
};

}  // namespace kelvane_test
