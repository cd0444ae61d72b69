// What scan does with each strip it finds: the card's own checks before the strip counts as
// read, the file it is written to (raw strip or card binary), its line in the report, and the
// comparison with the layout that was printed (--expect).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "varnlib/strip/strip_scanner.h"

namespace kelvane::cli {

enum class ScanOutputForm { Raw, Card };

// ".raw" or ".bin".
const char* ScanOutputExtension(ScanOutputForm form);

// A strip read, checked and written.
struct ReadStrip {
  std::string name;  // the file it was written to
  std::vector<uint8_t> raw;
};

// Checks the strip `number` found at `where` (the page, for messages), writes it to `out` in
// `form` when it reads and passes the card's checks, and prints its line: on standard output
// when read, else on standard error with the reason. true when read and written; the strip
// is then added to `read`.
bool ReportScannedStrip(const varn::ScannedStrip& strip, const std::string& where, int number,
                        const std::string& out, ScanOutputForm form, std::vector<ReadStrip>& read);

// The layout's strips as print would place them: for the k-th flagged card its top strip and
// its bottom strip, each as the raw strip the loader makes of its file.
struct ExpectedStrip {
  int card;
  bool bottom;
  std::string file;
  bool loaded;
  std::vector<uint8_t> raw;
};

// false, with the message already given, when the layout cannot be loaded.
bool LoadExpected(const std::string& layoutPath, std::vector<ExpectedStrip>& expected);

// Card by card: does each strip print would place read back as its source? Says separately
// whether the codewords match and whether the unchecked bytes after them do. true when every
// strip that loads was read back with the same codewords.
bool MatchExpected(const std::vector<ExpectedStrip>& expected, const std::vector<ReadStrip>& read);

}  // namespace kelvane::cli
