// The one scan pipeline of the tool and the window: a page file opened, every page read in
// turn, its strips found, read and checked by the card's own checks, and what the page can
// tell of its print, in one wording. A page that cannot be read is named with why and the pages
// after it are still read. Each page's result is kept whole (the strips with their grids and
// boxes, the failure) for the callers that report it, write its strips or draw them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/scan_match.h"
#include "varnlib/scan/strip_scanner.h"

namespace kelvane {

// What a page's resolution tells: a scanner's resolution is believed, and the print's scale
// and dot sizes follow from it; a file that gives none, a screen's or a camera's (72, 96 DPI),
// or one at which the dots would lie further apart or closer than any printer draws them is a
// photo's, and nothing is said of the print from it.
struct PageResolution {
  int dpi = 0;            // as the file says; 0 none
  bool believed = false;  // a scan's own resolution
  std::string why;        // not believed: why, to follow "taken as a photo ("
};

// dpi as the file says (0 none), pixelsPerDot the strips' median dot pitch (0 no strip).
PageResolution JudgeResolution(int dpi, double pixelsPerDot);

struct PageScan {
  // The file as the caller names it, followed by " page P" in a file of several pages.
  std::string where;
  int number = 1;  // 1.. within its file
  int pages = 1;   // in its file
  // Why the page gave no strip: it could not be read, the finder refused it, or it holds none.
  std::string failure;
  PageResolution resolution;
  double pixelsPerDot = 0;                 // the median of its strips'
  std::vector<varn::ScannedStrip> strips;  // in page order: grids, boxes, codes, print
  // strips[i] checked, named "WHERE strip N"; its scale 0 when the resolution is not believed.
  std::vector<FoundStrip> found;
  double scale = 0;          // the median of the strips' scales; 0 unknown
  varn::PrintMeasure print;  // the median of the strips' print measures
  int Read() const;
};

// The memory the pages in flight take together: a page waits for room until pages before it
// are done with theirs; a page larger than the whole budget is read alone.
class PageMemoryBudget {
 public:
  explicit PageMemoryBudget(int64_t bytes) : bytes_(bytes) {}
  void Acquire(int64_t bytes);
  void Release(int64_t bytes);
  int64_t Bytes() const { return bytes_; }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  const int64_t bytes_;
  int64_t used_ = 0;
  int inFlight_ = 0;
};

// What reading a page of `pixels` takes at its peak: its grey pixels and the finder's and
// reader's work beside them.
int64_t PageReadingBytes(int64_t pixels);
// A budget for this process: three quarters of the memory the system has available and of
// the room its address-space limit (ulimit -v) leaves.
int64_t AvailablePageMemory();

struct ScanFileOptions {
  int pdfDpi = 0;  // the resolution a PDF page that is not one image is rasterised at; 0 its own
  PageMemoryBudget* memory = nullptr;  // pages wait for room in it before their pixels are held
  // Asked before each page, with the page's name: false stops the file there, unread.
  std::function<bool(const std::string& where)> mayRead;
};

// Reads every page of the file at `path`, called `name` in every message, handing each page
// to onPage as soon as it is read. false, with why in error, when the file cannot be opened.
bool ScanPageFile(const std::string& path, const std::string& name, const ScanFileOptions& options,
                  const std::function<void(PageScan&)>& onPage, std::string& error);

// "strip 2 at (120, 80)-(2400, 390) px, long, upright, skew 0.3 deg, 2.0 px/dot, scale
// 100.0%, data dots 85 um against 85 um drawn (toner +0 um a side)": the scale and print only
// where the page's resolution is believed.
std::string DescribeStripFound(const PageScan& page, size_t strip);
// "0 bytes corrected, 0 erasures; the weakest codeword (header) could take 8 more wrong bytes;
// the 40 bytes after the last codeword are unchecked ...": what the code did for a strip read.
std::string DescribeCoding(const varn::ScannedStrip& strip);
// The page's line after "WHERE: ": "3 of 4 strips read; the page's scale 97.0%: print at 100%
// ...; its data dots ...", or for a photo its pitch in pixels and that nothing is told of the
// print. "" for a page without strips.
std::string DescribePageRead(const PageScan& page);

}  // namespace kelvane
