/*
 * Turns the strips found on one page into report lines and output files, and later checks what was
 * found against a printed layout. ReportStrips takes the page's strips in order and gives each the
 * next number from the caller's running count. It checks each with CheckFoundStrip and writes it
 * with WriteFoundStrip only when that check reads it; Describe and DescribeCoding build the text
 * of its line. Every strip, read or not, is added to `found`, which MatchExpected later pairs with
 * the strips LoadExpected builds from the layout.
 */
#include "cli/scan_report.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "app/print_layout.h"
#include "cli/layout_loading.h"
#include "cli/terminal_text.h"
#include "varnlib/scan/print_measure.h"
#include "varnlib/strip/strip_loader.h"

namespace kelvane::cli {
namespace {

// "3:2 17:1": the codewords with a non-zero count, and the count.
std::string NonZero(const int* counts, int n) {
  // tellp() is still 0 only before the first entry, so a space goes between entries and never
  // before the first; counts {0,3,0,1} give "1:3 3:1", and all zeros give an empty string.
  std::ostringstream s;
  for (int i = 0; i < n; ++i)
    if (counts[i] != 0) s << (s.tellp() > 0 ? " " : "") << i << ":" << counts[i];
  return s.str();
}

// A strip whose block count equals the long form's is called long and any other block count short;
// coordinates print with no decimals, skew and pitch with one.
std::string Describe(const varn::ScannedStrip& s) {
  std::ostringstream line;
  line.setf(std::ios::fixed);
  line.precision(0);
  line << "at (" << s.left << ", " << s.top << ")-(" << s.right << ", " << s.bottom << ") px, "
       << (s.grid.blocks == varn::kLongStripForm.blockCount ? "long" : "short") << ", "
       << (s.grid.turned ? "turned" : "upright");
  line.precision(1);
  line << ", skew " << s.grid.angleDegrees << " deg, " << s.grid.dotPitch << " px/dot";
  return line.str();
}

std::string DescribeCoding(const varn::ScannedStrip& s) {
  // Totals are the header's count plus every codeword's; the bracketed detail shows only when a
  // total is above zero, and then always gives the header's count, even if that is 0.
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
  // A negative weakestCodeword stands for the header codeword.
  line << "; the weakest codeword ("
       << (s.weakestCodeword < 0 ? std::string("header") : std::to_string(s.weakestCodeword))
       << ") could take " << s.weakestMargin << " more wrong bytes";
  // The spare bytes are told apart from the checked ones, every time, doubtful or not.
  const int unchecked = s.rawLength - UncheckedFrom(static_cast<size_t>(s.rawLength));
  // The difference between the strip's raw length and the offset UncheckedFrom returns is the
  // count printed here as the unchecked tail.
  line << "; the " << unchecked
       << " bytes after the last codeword are unchecked (no parity or checksum covers them), "
       << s.doubtfulSpareBytes << " of them doubtful";
  return line.str();
}

}  // namespace

bool ReportStrips(const std::string& where, int pageDpi,
                  const std::vector<varn::ScannedStrip>& strips,
                  const std::function<std::string(int)>& outputStem, ScanOutputForm form,
                  int& number, std::ostream& out, std::ostream& err,
                  std::vector<FoundStrip>& found) {
  bool all = true;
  std::vector<double> scales;
  std::vector<varn::PrintMeasure> prints;
  int read = 0;
  for (const varn::ScannedStrip& s : strips) {
    // number is raised before use and is held by the caller, so numbering starts at 1 and carries
    // on across pages; Raw gives ".raw", every other form ".bin".
    const std::string path = outputStem(++number) + (form == ScanOutputForm::Raw ? ".raw" : ".bin");
    const std::string strip = where + ": strip " + std::to_string(number) + " " + Describe(s);
    FoundStrip f = CheckFoundStrip(s, pageDpi, path);
    // A scale of 0 or less counts as unknown: it adds no text and is left out of the page's
    // median.
    std::string scale = f.scale > 0 ? ", " + DescribeScale(f.scale) : "";
    if (!DescribePrint(f.print, f.scale).empty()) scale += ", " + DescribePrint(f.print, f.scale);
    if (f.scale > 0) scales.push_back(f.scale);
    // The print measure of every strip, read or not, goes into the page measure below.
    prints.push_back(f.print);
    // An unread strip has no file, so it is named by page and number for the later match; the line
    // goes to err and the page's result turns false.
    if (!f.read) {
      err << "kelvane: " << strip << scale << ": not read: " << Printable(f.whyNot) << "\n";
      f.name = where + " strip " + std::to_string(number);
      found.push_back(std::move(f));
      all = false;
      continue;
    }
    std::string writeError;
    // A strip that cannot be written is treated like one that was not read, so MatchExpected will
    // not count it as found.
    if (!WriteFoundStrip(f, path, form == ScanOutputForm::Card, writeError)) {
      err << "kelvane: " << Printable(path) << ": could not write: " << writeError << "\n";
      f.read = false;
      f.whyNot = "could not be written";
      f.name = where + " strip " + std::to_string(number);
      found.push_back(std::move(f));
      all = false;
      continue;
    }
    ++read;
    out << strip << scale << ": card checks pass; " << DescribeCoding(s) << " -> "
        << Printable(path) << "\n";
    // A read strip is named by its printable output path, which MatchExpected prints as it stands.
    f.name = Printable(path);
    found.push_back(std::move(f));
  }
  // The summary line is printed only for a page that had strips.
  if (!strips.empty()) {
    out << where << ": " << read << " of " << strips.size() << " strips read";
    double scale = 0;
    if (!scales.empty()) {
      // nth_element puts the median, or the upper of the two middle values, at size/2: scales
      // {1.02, 0.98, 1.00, 0.99} give index 2, which is 1.00; only this local copy is reordered.
      std::nth_element(scales.begin(), scales.begin() + scales.size() / 2, scales.end());
      scale = scales[scales.size() / 2];
      out << "; the page's " << DescribeScale(scale);
      if (!ScaleAdvice(scale).empty()) out << ": " << ScaleAdvice(scale);
    }
    // With no known scale the page measure is described with scale 0.
    const varn::PrintMeasure print = varn::PageMeasure(prints);
    if (!DescribePrint(print, scale).empty()) {
      out << "; its " << DescribePrint(print, scale);
      if (!TonerAdvice(print, scale).empty()) out << ": " << TonerAdvice(print, scale);
    }
    out << "\n";
  }
  return all;
}

bool LoadExpected(const std::string& layoutPath, std::vector<PrintedStrip>& expected) {
  PrintLayout layout;
  // On failure expected is left unchanged and LoadLayoutOrSay has already told why.
  if (!LoadLayoutOrSay(layoutPath, layout)) return false;
  expected = PrintedStrips(layout, varn::SharedStripImage());
  return true;
}

bool MatchExpected(const std::vector<PrintedStrip>& expected,
                   const std::vector<FoundStrip>& found) {
  // matches[i] belongs to expected[i]; its found field is an index into found, or negative when
  // nothing matched.
  const std::vector<StripMatch> matches = MatchPrintedStrips(expected, found);
  bool all = true;
  // Marks the found strips some expected strip claimed, so the rest can be reported after.
  std::vector<bool> used(found.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    std::cout << Printable(PrintedStripName(expected[i]) + ": " + DescribeMatch(matches[i], found))
              << "\n";
    if (matches[i].found >= 0) used[matches[i].found] = true;
    // Only Differs and NotFound make the result false; any other outcome keeps it true.
    if (matches[i].outcome == StripOutcome::Differs || matches[i].outcome == StripOutcome::NotFound)
      all = false;
  }
  // Only unclaimed strips that were read are listed; unread ones were already reported on the
  // error stream.
  for (size_t i = 0; i < found.size(); ++i)
    if (!used[i] && found[i].read)
      std::cout << found[i].name << ": matches no strip of the layout\n";
  return all;
}

}  // namespace kelvane::cli
