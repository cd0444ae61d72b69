// What was read back from a printed page, held against the layout that was printed: the
// strips print would place, the strips found on the page (believed only once the card's own
// checks pass), and card by card whether each printed strip reads back as its source, differs
// from it, or is not found. Shared by `kelvane scan --expect` and the window's scan check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/print_layout.h"
#include "varnlib/strip/strip_image.h"
#include "varnlib/scan/strip_scanner.h"

namespace kelvane {

// A strip print would place: the top or bottom strip of a flagged card, as the raw strip the
// loader makes of its file.
struct PrintedStrip {
  int card = 0;  // 1..12
  bool bottom = false;
  std::string file;     // as the layout names it
  bool loaded = false;  // false: the file does not load, and print leaves the strip off
  std::vector<uint8_t> raw;
};

// In print order: card by card in slot order, the top strip before the bottom one.
std::vector<PrintedStrip> PrintedStrips(const PrintLayout& layout, varn::StripImage& image);

// One strip found on a page image.
struct FoundStrip {
  std::string name;  // what reports call it: the file it was written to, or where it lies
  bool isLong = false;
  bool read = false;         // corrected, and the card's checks pass
  std::string whyNot;        // when not read: why
  std::vector<uint8_t> raw;  // when read: the corrected raw strip
  // The dot pitch against 1/300 inch (1.0 printed at 100%); 0 when the page's resolution is
  // not known.
  double scale = 0;
  // The toner's spread and, when read, the data dots' size.
  varn::PrintMeasure print;
};

// The strip as found on a page of `pageDpi` (0 unknown): read only when it was corrected and
// passes the card's checks.
FoundStrip CheckFoundStrip(const varn::ScannedStrip& strip, int pageDpi, std::string name);

// Why a strip found is not read ("codeword 5 is beyond repair", "fails the card's data
// checksum: ..."), or "" when it is read.
std::string WhyNotRead(const varn::ScannedStrip& strip);

// Writes a strip read to path, atomically: its raw strip, or with cardBinary the card binary
// it carries. false with the reason in error.
bool WriteFoundStrip(const FoundStrip& strip, const std::string& path, bool cardBinary,
                     std::string& error);

// "scale 97.0%": the dot pitch against 1/300 inch.
std::string DescribeScale(double scale);
// What a page's scale says about its print: "" at 100%, the advice to print at 100% scale,
// or that the pitch is that of a factory-printed card (1/342 inch).
std::string ScaleAdvice(double scale);

// "data dots 80 um against 85 um drawn (toner -3 um a side)", or only "toner -3 um a side"
// when the dots were not measured; "" when nothing was. Micrometres on a sheet at `scale` (0,
// unknown: taken as 100%).
std::string DescribePrint(const varn::PrintMeasure& print, double scale);
// What the toner's spread says about the print: "" within bounds, or that the toner is too thin
// or too heavy, with what to do.
std::string TonerAdvice(const varn::PrintMeasure& print, double scale);

// Strip offset of the first byte after the last codeword of a raw strip of this length: what
// follows lies in no codeword and under no checksum.
int UncheckedFrom(size_t rawLength);

enum class StripOutcome {
  ReadsBack,   // a strip read with the same codewords
  Differs,     // a strip found in its place on the page, not read or read as another strip
  NotFound,    // nothing found in its place
  NotPrinted,  // the file does not load: print leaves it off
};

struct StripMatch {
  StripOutcome outcome = StripOutcome::NotFound;
  int found = -1;  // ReadsBack, Differs: the found strip
  // ReadsBack: the bytes after the codewords, and how many of them differ from the source's.
  int uncheckedBytes = 0;
  int uncheckedDiffer = 0;
  // Differs, with a strip that was read: its codeword bytes that differ from the source's.
  int codewordBytesDiffer = 0;
};

// One match per printed strip. A strip reads back when a strip read has the same codewords;
// a printed strip that none matches takes, as "differs", the first strip of its length that
// was found between the strips matched before and after it (the page keeps print order), and
// is "not found" when there is none.
std::vector<StripMatch> MatchPrintedStrips(const std::vector<PrintedStrip>& printed,
                                           const std::vector<FoundStrip>& found);

// "reads back (NAME): codewords match; ...", "differs: ...", "NOT found", "not printed (...)":
// the end of a line that names the printed strip.
std::string DescribeMatch(const StripMatch& match, const std::vector<FoundStrip>& found);

// "card 3 bottom strip NAME".
std::string PrintedStripName(const PrintedStrip& strip);

}  // namespace kelvane
