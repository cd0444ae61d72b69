// The window's scan check: page images read against the layout in the window, card by card
// whether each strip reads back as its source, with the print's scale and toner; the strips
// read are kept, and written only when the user saves them.
#pragma once

#include <string>
#include <vector>

#include "app/print_layout.h"
#include "app/scan_match.h"
#include "app/scan_pages.h"
#include "varnlib/strip/strip_image.h"

namespace kelvane {

struct ScanCheck {
  std::vector<std::string> problems;  // files that could not be opened, with why
  std::vector<PageScan> pages;        // every page, those that could not be read with why
  std::vector<FoundStrip> found;      // every strip found, in page order
  std::vector<PrintedStrip> printed;
  std::vector<StripMatch> matches;  // one per printed strip
  int Read() const;                 // strips found that were read
};

// Reads every page of every image through the scan pipeline (a page that cannot be read is
// named and the rest are read) and matches what it finds against the layout's strips,
// which are loaded into `image`. Writes nothing.
ScanCheck CheckScans(const PrintLayout& layout, const std::vector<std::string>& images,
                     varn::StripImage& image);

// The check as lines of text: a summary, card by card, then each page in the pipeline's words
// (what it read, the strips not read, why a page was not), and the files that could not be
// opened.
std::string DescribeScanCheck(const ScanCheck& check);

// The files SaveScannedStrips writes for the strips read, named after `chosen` (a path the
// user gave, "DIR/NAME.raw"): DIR/NAME-01.raw, DIR/NAME-02.raw... in page order, ".bin" with
// cardBinaries.
std::vector<std::string> ScannedStripFiles(const ScanCheck& check, const std::string& chosen,
                                           bool cardBinaries);

// Writes every strip read, atomically, as ScannedStripFiles names them; stops at the first
// that cannot be written, false with the file and the reason in error.
bool SaveScannedStrips(const ScanCheck& check, const std::string& chosen, bool cardBinaries,
                       std::string& error);

}  // namespace kelvane
