// What `kelvane scan` says of each strip it finds on a page, and what it writes of it: a strip
// counts as read only once it is corrected and passes the card's own checks; the bytes after
// its last codeword, which nothing checks, are told apart. And the check of what was read
// against the layout printed on the page.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/scan_match.h"
#include "varnlib/scan/strip_scanner.h"

namespace kelvane::cli {

using kelvane::FoundStrip;
using kelvane::PrintedStrip;

enum class ScanOutputForm { Raw, Card };

// Writes each strip of a page that reads to outputStem(number) plus its extension (".raw", or
// ".bin" for its card binary) and tells it on `out`; tells each that does not on `err`, with
// the reason. `where` names the page, ready to print, and pageDpi is its resolution (0
// unknown); number counts the strips of the file on from page to page. Every strip found goes
// into `found`. false when any strip failed.
bool ReportStrips(const std::string& where, int pageDpi,
                  const std::vector<varn::ScannedStrip>& strips,
                  const std::function<std::string(int)>& outputStem, ScanOutputForm form,
                  int& number, std::ostream& out, std::ostream& err,
                  std::vector<FoundStrip>& found);

// The layout's strips as print would place them; false, with the message already given, when
// the layout cannot be loaded.
bool LoadExpected(const std::string& layoutPath, std::vector<PrintedStrip>& expected);

// Card by card: does each strip print would place read back as its source, differ from what
// lies in its place, or is it not found? Says separately whether the codewords match and
// whether the unchecked bytes after them do; true when every strip that loads reads back.
bool MatchExpected(const std::vector<PrintedStrip>& expected, const std::vector<FoundStrip>& found);

}  // namespace kelvane::cli
