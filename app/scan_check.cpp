#include "app/scan_check.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/files/paths.h"

namespace kelvane {

using platform::BaseName;

int ScanCheck::Read() const {
  return static_cast<int>(
      std::count_if(found.begin(), found.end(), [](const FoundStrip& f) { return f.read; }));
}

ScanCheck CheckScans(const PrintLayout& layout, const std::vector<std::string>& images,
                     varn::StripImage& image) {
  ScanCheck check;
  check.printed = PrintedStrips(layout, image);
  for (const std::string& path : images) {
    std::string error;
    const auto onPage = [&](PageScan& page) {
      for (const FoundStrip& f : page.found) check.found.push_back(f);
      check.pages.push_back(std::move(page));
    };
    if (!ScanPageFile(path, BaseName(path), ScanFileOptions{}, onPage, error))
      check.problems.push_back(BaseName(path) + ": " + error);
  }
  check.matches = MatchPrintedStrips(check.printed, check.found);
  return check;
}

std::string DescribeScanCheck(const ScanCheck& check) {
  int readBack = 0, printed = 0;
  for (size_t i = 0; i < check.printed.size(); ++i) {
    if (check.matches[i].outcome == StripOutcome::NotPrinted) continue;
    ++printed;
    readBack += check.matches[i].outcome == StripOutcome::ReadsBack;
  }
  std::string text = std::to_string(readBack) + " of the " + std::to_string(printed) +
                     " strips the layout prints read back as their source; " +
                     std::to_string(check.Read()) + " of " + std::to_string(check.found.size()) +
                     " strips found were read.\n";
  for (size_t i = 0; i < check.printed.size(); ++i) {
    const StripMatch& m = check.matches[i];
    std::string line = "Card " + std::to_string(check.printed[i].card) +
                       (check.printed[i].bottom ? " bottom" : " top") + " (" +
                       platform::BaseName(check.printed[i].file) +
                       "): " + DescribeMatch(m, check.found);
    if (m.found >= 0) {
      const FoundStrip& f = check.found[m.found];
      if (f.scale > 0) line += "; " + DescribeScale(f.scale);
      if (!DescribePrint(f.print, f.scale).empty()) line += "; " + DescribePrint(f.print, f.scale);
    }
    text += "\n" + line;
  }
  if (check.printed.empty()) text += "\nThe layout prints no strip.";
  // Each page in the words the tool uses, less its "kelvane: ".
  for (const PageScan& page : check.pages) {
    text += "\n";
    if (!page.strips.empty()) text += "\n" + page.where + ": " + DescribePageRead(page);
    for (size_t i = 0; i < page.found.size(); ++i)
      if (!page.found[i].read)
        text += "\n" + page.where + ": " + DescribeStripFound(page, i) +
                ": not read: " + page.found[i].whyNot;
    if (!page.failure.empty()) text += "\n" + page.where + ": " + page.failure;
  }
  for (const std::string& problem : check.problems) text += "\n" + problem;
  return text;
}

std::vector<std::string> ScannedStripFiles(const ScanCheck& check, const std::string& chosen,
                                           bool cardBinaries) {
  const std::filesystem::path path(chosen);
  const std::string stem = (path.parent_path() / path.stem()).string();
  std::vector<std::string> files;
  int number = 0;
  for (const FoundStrip& f : check.found) {
    if (!f.read) continue;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "-%02d%s", ++number, cardBinaries ? ".bin" : ".raw");
    files.push_back(stem + suffix);
  }
  return files;
}

bool SaveScannedStrips(const ScanCheck& check, const std::string& chosen, bool cardBinaries,
                       std::string& error) {
  const std::vector<std::string> files = ScannedStripFiles(check, chosen, cardBinaries);
  size_t next = 0;
  for (const FoundStrip& f : check.found) {
    if (!f.read) continue;
    std::string why;
    if (!WriteFoundStrip(f, files[next], cardBinaries, why)) {
      error = files[next] + ": " + why;
      return false;
    }
    ++next;
  }
  return true;
}

}  // namespace kelvane
