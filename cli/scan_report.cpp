#include "cli/scan_report.h"

#include <iostream>

#include "app/print_layout.h"
#include "cli/layout_loading.h"
#include "cli/terminal_text.h"
#include "varnlib/strip/strip_loader.h"

namespace kelvane::cli {

bool ReportPage(const PageScan& page, const std::function<std::string(int)>& outputStem,
                ScanOutputForm form, std::ostream& out, std::ostream& err,
                std::vector<FoundStrip>& found) {
  const std::string where = Printable(page.where);
  bool all = page.failure.empty();
  if (!all) err << "kelvane: " << where << ": " << Printable(page.failure) << "\n";
  for (size_t i = 0; i < page.found.size(); ++i) {
    FoundStrip f = page.found[i];
    const std::string strip = where + ": " + Printable(DescribeStripFound(page, i));
    if (!f.read) {
      err << "kelvane: " << strip << ": not read: " << Printable(f.whyNot) << "\n";
      f.name = Printable(f.name);
      found.push_back(std::move(f));
      all = false;
      continue;
    }
    const std::string path =
        outputStem(static_cast<int>(i) + 1) + (form == ScanOutputForm::Raw ? ".raw" : ".bin");
    std::string writeError;
    if (!WriteFoundStrip(f, path, form == ScanOutputForm::Card, writeError)) {
      err << "kelvane: " << Printable(path) << ": could not write: " << writeError << "\n";
      f.read = false;
      f.whyNot = "could not be written";
      f.name = Printable(f.name);
      found.push_back(std::move(f));
      all = false;
      continue;
    }
    out << strip << ": card checks pass; " << DescribeCoding(page.strips[i]) << " -> "
        << Printable(path) << "\n";
    f.name = Printable(path);
    found.push_back(std::move(f));
  }
  if (!page.strips.empty()) out << where << ": " << Printable(DescribePageRead(page)) << "\n";
  return all;
}

bool LoadExpected(const std::string& layoutPath, std::vector<PrintedStrip>& expected) {
  PrintLayout layout;
  if (!LoadLayoutOrSay(layoutPath, layout)) return false;
  expected = PrintedStrips(layout, varn::SharedStripImage());
  return true;
}

bool MatchExpected(const std::vector<PrintedStrip>& expected,
                   const std::vector<FoundStrip>& found) {
  const std::vector<StripMatch> matches = MatchPrintedStrips(expected, found);
  bool all = true;
  std::vector<bool> used(found.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    std::cout << Printable(PrintedStripName(expected[i]) + ": " + DescribeMatch(matches[i], found))
              << "\n";
    if (matches[i].found >= 0) used[matches[i].found] = true;
    if (matches[i].outcome == StripOutcome::Differs ||
        matches[i].outcome == StripOutcome::NotRead || matches[i].outcome == StripOutcome::NotFound)
      all = false;
  }
  for (size_t i = 0; i < found.size(); ++i)
    if (!used[i] && found[i].read)
      std::cout << found[i].name << ": matches no strip of the layout\n";
  return all;
}

}  // namespace kelvane::cli
