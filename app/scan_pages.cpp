/*
 * Reads a page file one page at a time and checks the strips it finds. Each page's grey pixels are
 * held inside a shared memory budget: the room is taken from a hook as soon as the file reports
 * the page's size, and given back once the pixels are dropped, when the read fails, or when the
 * function returns. The strips' median dot pitch decides whether the file's DPI is believed. Only
 * then do the per-strip scales and print measures mean anything; the Describe functions word all
 * this for the callers.
 */
#include "app/scan_pages.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "platform/page_images/page_images.h"
#include "varnlib/scan/print_measure.h"

namespace kelvane {
namespace {

// A printer's dot pitch lies near 1/300 inch (1/342 on a factory card); a resolution at which
// the dots measured would lie outside these bounds is not a scan of a printed strip.
constexpr double kNominalDpi = 300;
// Worked example: at 600 DPI a pitch of 2.0 px/dot gives a scale of 2.0 × 300 / 600 = 1.0, which
// is believed. A pitch of 4.0 gives 2.0, which is refused as dots 1/150 inch apart.
constexpr double kLeastPrintScale = 0.6, kMostPrintScale = 1.4;

// The vector is taken by value, so nth_element reorders only the copy. For an even count this
// returns the upper middle value, so {1, 2, 3, 4} gives 3. An empty vector gives 0, which callers
// read as unknown.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// "3:2 17:1": the codewords with a non-zero count, and the count.
std::string NonZero(const int* counts, int n) {
  std::ostringstream s;
  for (int i = 0; i < n; ++i)
    if (counts[i] != 0) s << (s.tellp() > 0 ? " " : "") << i << ":" << counts[i];
  return s.str();
}

// The figures of /proc/meminfo's line `key`, bytes; -1 when it is not there.
int64_t MemInfo(const char* key) {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return -1;
  char line[256];
  int64_t bytes = -1;
  const size_t length = std::char_traits<char>::length(key);
  while (std::fgets(line, sizeof line, f)) {
    long long kb = 0;
    // The key is matched as a prefix, and the colon and the kB unit are then parsed after it. The
    // kB figure is scaled to bytes.
    if (std::string(line).compare(0, length, key) == 0 &&
        std::sscanf(line + length, ": %lld kB", &kb) == 1) {
      bytes = static_cast<int64_t>(kb) * 1024;
      break;
    }
  }
  std::fclose(f);
  return bytes;
}

int64_t AddressSpaceInUse() {
  long long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    // The first figure of statm is the process's total size in pages, counted here at 4096 bytes
    // each. An unreadable file counts as 0.
    if (std::fscanf(f, "%lld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return static_cast<int64_t>(pages) * 4096;
}

}  // namespace

int PageScan::Read() const {
  return static_cast<int>(
      std::count_if(found.begin(), found.end(), [](const FoundStrip& f) { return f.read; }));
}

PageResolution JudgeResolution(int dpi, double pixelsPerDot) {
  PageResolution r;
  r.dpi = dpi;
  if (dpi <= 0) {
    r.why = "the file gives no resolution";
    return r;
  }
  // These checks run in order: a missing DPI first, then the screen and camera values, then the
  // pitch test. The first that fails gives the only reason.
  if (dpi == 72 || dpi == 96) {
    r.why =
        "the file's " + std::to_string(dpi) + " DPI is a screen's or a camera's, not a scanner's";
    return r;
  }
  const double scale = pixelsPerDot * kNominalDpi / dpi;
  // With no strip, pixelsPerDot is 0 and the pitch test is skipped, so the DPI alone decides.
  if (pixelsPerDot > 0 && (scale < kLeastPrintScale || scale > kMostPrintScale)) {
    char why[160];
    std::snprintf(why, sizeof why,
                  "at the file's %d DPI its dots would lie 1/%.0f inch apart, which no printer "
                  "draws",
                  dpi, dpi / pixelsPerDot);
    r.why = why;
    return r;
  }
  r.believed = true;
  return r;
}

void PageMemoryBudget::Acquire(int64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A page goes ahead once it fits or when nothing else is in flight. The second case lets a page
  // larger than the whole budget run alone. Example: with a budget of 1000, 700 in use and a
  // request of 400, the caller waits for a release.
  freed_.wait(lock, [&] { return inFlight_ == 0 || used_ + bytes <= bytes_; });
  used_ += bytes;
  ++inFlight_;
}

void PageMemoryBudget::Release(int64_t bytes) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    used_ -= bytes;
    --inFlight_;
  }
  // Every waiter is woken and re-checks its own size, since requests differ and any of them may
  // now fit.
  freed_.notify_all();
}

int64_t PageReadingBytes(int64_t pixels) {
  // The grey page; the finder holds a row of blobs and the reader a strip at a time, well
  // within half the page again (a 14000 x 14000 page of 24 strips peaked at 203 MB resident
  // with its 196 MB of pixels); and the decoder's rows and tables.
  return pixels + pixels / 2 + (48 << 20);
}

int64_t AvailablePageMemory() {
  int64_t room = MemInfo("MemAvailable");
  // Without MemAvailable, the budget assumes 1 GiB.
  if (room < 0) room = int64_t{1} << 30;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const int64_t left = static_cast<int64_t>(limit.rlim_cur) - AddressSpaceInUse();
    room = std::min(room, std::max<int64_t>(left, 0));
  }
  // Dividing before multiplying keeps the product from overflowing; 8 GiB gives 6 GiB.
  return room / 4 * 3;
}

bool ScanPageFile(const std::string& path, const std::string& name, const ScanFileOptions& options,
                  const std::function<void(PageScan&)>& onPage, std::string& error) {
  platform::PageImageOptions imageOptions;
  imageOptions.pdfDpi = options.pdfDpi;
  const std::unique_ptr<platform::PageImageFile> file =
      platform::PageImageFile::Open(path, imageOptions, error);
  if (!file) return false;

  // The room a page holds in the budget, from its size as the file declares it until its
  // strips are read.
  int64_t held = 0;
  // Setting held to 0 makes a second call do nothing. The hook, the failure path, the normal path
  // and Releaser can therefore all call it.
  const auto release = [&] {
    if (held > 0) options.memory->Release(held);
    held = 0;
  };
  // The destructor gives back any room still held on every way out: the mayRead break, the loop's
  // end, or an exception thrown from onPage.
  struct Releaser {
    const std::function<void()> release;
    ~Releaser() { release(); }
  } releaser{release};
  // Any earlier hold is released before acquiring, so this file holds room for at most one page at
  // a time. held is set only after Acquire returns, so release never returns room that was not
  // taken.
  const platform::PagePixelsHook hook([&](int64_t pixels) {
    if (!options.memory) return;
    release();
    options.memory->Acquire(PageReadingBytes(pixels));
    held = PageReadingBytes(pixels);
  });

  const int pages = file->PageCount();
  for (int p = 1; p <= pages; ++p) {
    PageScan page;
    page.number = p;
    page.pages = pages;
    page.where = pages > 1 ? name + " page " + std::to_string(p) : name;
    // A refusal stops the file here; this page and the ones after it are not passed to onPage.
    if (options.mayRead && !options.mayRead(page.where)) break;
    platform::GreyPage grey;
    std::string why;
    if (!file->ReadPage(p, grey, why)) {
      // The hook may already have acquired room for this page before the read failed.
      release();
      page.failure = why;
      onPage(page);
      continue;
    }
    std::string refusal;
    page.strips = varn::ScanStrips(grey.View(), &refusal);
    const int dpi = grey.dpi;
    { const platform::GreyPage done = std::move(grey); }
    release();
    if (!refusal.empty())
      page.failure = refusal;
    else if (page.strips.empty())
      page.failure = "no strip found";
    std::vector<double> pitches;
    for (const varn::ScannedStrip& s : page.strips) pitches.push_back(s.grid.dotPitch);
    page.pixelsPerDot = Median(pitches);
    page.resolution = JudgeResolution(dpi, page.pixelsPerDot);
    // A DPI of 0 makes each strip's scale 0, so an unbelieved page has no scales and a page scale
    // of 0.
    const int believedDpi = page.resolution.believed ? dpi : 0;
    std::vector<double> scales;
    std::vector<varn::PrintMeasure> prints;
    for (size_t i = 0; i < page.strips.size(); ++i) {
      FoundStrip f = CheckFoundStrip(page.strips[i], believedDpi,
                                     page.where + " strip " + std::to_string(i + 1));
      // Only positive scales enter the median, so strips without a scale do not pull it down.
      if (f.scale > 0) scales.push_back(f.scale);
      prints.push_back(f.print);
      page.found.push_back(std::move(f));
    }
    page.scale = Median(scales);
    page.print = varn::PageMeasure(prints);
    onPage(page);
  }
  return true;
}

std::string DescribeStripFound(const PageScan& page, size_t strip) {
  // strips and found are filled in step by ScanPageFile, so one index serves both.
  const varn::ScannedStrip& s = page.strips[strip];
  const FoundStrip& f = page.found[strip];
  std::ostringstream line;
  line.setf(std::ios::fixed);
  line.precision(0);
  line << "strip " << strip + 1 << " at (" << s.left << ", " << s.top << ")-(" << s.right << ", "
       << s.bottom << ") px, " << (f.isLong ? "long" : "short") << ", "
       << (s.grid.turned ? "turned" : "upright");
  line.precision(1);
  line << ", skew " << s.grid.angleDegrees << " deg, " << s.grid.dotPitch << " px/dot";
  if (f.scale > 0) line << ", " << DescribeScale(f.scale);
  const std::string print = DescribePrint(f.print, f.scale);
  if (!print.empty()) line << ", " << print;
  return line.str();
}

std::string DescribeCoding(const varn::ScannedStrip& s) {
  int corrected = s.headerCorrected, erasures = s.headerErasures;
  for (int c = 0; c < s.codewordCount; ++c) {
    corrected += s.corrected[c];
    erasures += s.erasures[c];
  }
  std::ostringstream line;
  line << corrected << " bytes corrected";
  if (corrected > 0) {
    line << " (header " << s.headerCorrected;
    const std::string list = NonZero(s.corrected, s.codewordCount);
    if (!list.empty()) line << ", codewords " << list;
    line << ")";
  }
  line << ", " << erasures << " erasures";
  if (erasures > 0) {
    line << " (header " << s.headerErasures;
    const std::string list = NonZero(s.erasures, s.codewordCount);
    if (!list.empty()) line << ", codewords " << list;
    line << ")";
  }
  line << "; the weakest codeword ("
       << (s.weakestCodeword < 0 ? std::string("header") : std::to_string(s.weakestCodeword))
       << ") could take " << s.weakestMargin << " more wrong bytes";
  // The spare bytes are told apart from the checked ones, every time, doubtful or not.
  const int unchecked = s.rawLength - UncheckedFrom(static_cast<size_t>(s.rawLength));
  line << "; the " << unchecked
       << " bytes after the last codeword are unchecked (no parity or checksum covers them), "
       << s.doubtfulSpareBytes << " of them doubtful";
  return line.str();
}

std::string DescribePageRead(const PageScan& page) {
  if (page.strips.empty()) return "";
  std::string text =
      std::to_string(page.Read()) + " of " + std::to_string(page.strips.size()) + " strips read";
  // For a photo the text stops here: only the pitch is given, with no scale or toner advice.
  if (!page.resolution.believed) {
    char pitch[32];
    std::snprintf(pitch, sizeof pitch, "%.1f px/dot", page.pixelsPerDot);
    return text + "; taken as a photo (" + page.resolution.why + "): " + pitch +
           "; a photo tells nothing of the print's scale or toner";
  }
  if (page.scale > 0) {
    text += "; the page's " + DescribeScale(page.scale);
    if (!ScaleAdvice(page.scale).empty()) text += ": " + ScaleAdvice(page.scale);
  }
  const std::string print = DescribePrint(page.print, page.scale);
  if (!print.empty()) {
    text += "; its " + print;
    if (!TonerAdvice(page.print, page.scale).empty())
      text += ": " + TonerAdvice(page.print, page.scale);
  }
  return text;
}

}  // namespace kelvane
