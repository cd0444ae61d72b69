// What `kelvane scan` says of each strip it finds on a page, and what it writes of it: a strip
// counts as read only once it is corrected and passes the card's own checks; the bytes after
// its last codeword, which nothing checks, are told apart. And the check of what was read
// against the layout printed on the page.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/scan_match.h"
#include "app/scan_pages.h"

namespace kelvane::cli {

using kelvane::FoundStrip;
using kelvane::PageScan;
using kelvane::PrintedStrip;

enum class ScanOutputForm { Raw, Card };

// Writes each strip of the page that reads to outputStem(N) plus its extension (".raw", or
// ".bin" for its card binary) and tells it on `out`; tells each that does not on `err`, with
// the reason, and the page's failure; then the page's summary on `out`. Every strip found goes
// into `found`. false when the page or any strip failed.
bool ReportPage(const PageScan& page, const std::function<std::string(int)>& outputStem,
                ScanOutputForm form, std::ostream& out, std::ostream& err,
                std::vector<FoundStrip>& found);

// The layout's strips as print would place them; false, with the message already given, when
// the layout cannot be loaded.
bool LoadExpected(const std::string& layoutPath, std::vector<PrintedStrip>& expected);

// Card by card: does each strip print would place read back as its source, differ from what
// lies in its place, or is it not found? Says separately whether the codewords match and
// whether the unchecked bytes after them do; true when every strip that loads reads back.
bool MatchExpected(const std::vector<PrintedStrip>& expected, const std::vector<FoundStrip>& found);

}  // namespace kelvane::cli
