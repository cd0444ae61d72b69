// What `kelvane scan` says of each strip it finds on a page, and what it writes of it; and the
// check of what was read against the layout printed on the page.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "varnlib/strip/strip_scanner.h"

namespace kelvane::cli {

struct ReadStrip {
  std::string name;  // the file it was written to
  std::vector<uint8_t> raw;
};

// Writes each strip of a page that reads to outputStem(number) plus its extension and tells it
// on `out`; tells each that does not on `err`. `where` names the page, ready to print; number
// counts the strips of the file on from page to page. false when any strip failed.
bool ReportStrips(const std::string& where, const std::vector<varn::ScannedStrip>& strips,
                  const std::function<std::string(int)>& outputStem, int& number, std::ostream& out,
                  std::ostream& err, std::vector<ReadStrip>& read);

// The layout's strips as print would place them: for the k-th flagged card its top strip and
// its bottom strip, each as the raw strip the loader makes of its file.
struct ExpectedStrip {
  int card;
  bool bottom;
  std::string file;
  bool loaded;
  std::vector<uint8_t> raw;
};

bool LoadExpected(const std::string& layoutPath, std::vector<ExpectedStrip>& expected);

// Card by card: does each strip print would place read back as its source?
bool MatchExpected(const std::vector<ExpectedStrip>& expected, const std::vector<ReadStrip>& read);

}  // namespace kelvane::cli
