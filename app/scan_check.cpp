/*
 * Runs the window's scan check over page image files and turns the result into a report and saved
 * files. CheckScans loads the layout's printed strips and opens each file. It scans every page,
 * checks each strip found and keeps the page's scale and toner figures, then matches the printed
 * strips against everything found. DescribeScanCheck formats the ScanCheck as text.
 * ScannedStripFiles and SaveScannedStrips both walk check.found with the same read-only filter, so
 * file names and strips stay in step.
 */
#include "app/scan_check.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/page_images/page_images.h"
#include "varnlib/scan/print_measure.h"
#include "varnlib/scan/strip_scanner.h"

namespace kelvane {
namespace {

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// values is a copy, reordered by nth_element so that index size/2 holds what a full sort would put
// there: for {0.97, 0.98, 1.00, 1.01} that is 1.00. An empty list gives 0, which callers treat as
// an unknown scale.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace

int ScanCheck::Read() const {
  return static_cast<int>(
      std::count_if(found.begin(), found.end(), [](const FoundStrip& f) { return f.read; }));
}

ScanCheck CheckScans(const PrintLayout& layout, const std::vector<std::string>& images,
                     varn::StripImage& image) {
  ScanCheck check;
  // PrintedStrips resets image and loads each of the layout's strips into it in turn, copying the
  // raw bytes out before the next load.
  check.printed = PrintedStrips(layout, image);
  for (const std::string& path : images) {
    std::string error;
    const std::unique_ptr<platform::PageImageFile> file =
        platform::PageImageFile::Open(path, platform::PageImageOptions{}, error);
    // A file that does not open is recorded with its reason, and the loop goes on to the next
    // file.
    if (!file) {
      check.problems.push_back(BaseName(path) + ": " + error);
      continue;
    }
    for (int p = 1; p <= file->PageCount(); ++p) {
      ScannedPage page;
      // A single-page file is named by its file name alone; a three-page TIFF gives "scan.tif page
      // 1" to "scan.tif page 3".
      page.name = BaseName(path) + (file->PageCount() > 1 ? " page " + std::to_string(p) : "");
      platform::GreyPage grey;
      // A page that cannot be read is recorded and ends this file: its later pages are skipped,
      // but the next file is still read.
      if (!file->ReadPage(p, grey, error)) {
        check.problems.push_back(page.name + ": " + error);
        break;
      }
      std::string refusal;
      const std::vector<varn::ScannedStrip> strips = varn::ScanStrips(grey.View(), &refusal);
      // A refusal and an empty result are both reported, but strips returned alongside a refusal
      // are still checked below.
      if (!refusal.empty())
        check.problems.push_back(page.name + ": " + refusal);
      else if (strips.empty())
        check.problems.push_back(page.name + ": no strip found");
      std::vector<double> scales;
      std::vector<varn::PrintMeasure> prints;
      for (const varn::ScannedStrip& s : strips) {
        const std::string name = page.name + " strip " + std::to_string(++page.found);
        FoundStrip f = CheckFoundStrip(s, grey.dpi, name);
        if (f.read) ++page.read;
        // Only positive scales, from pages whose resolution is known, feed the page's median.
        if (f.scale > 0) scales.push_back(f.scale);
        prints.push_back(f.print);
        check.found.push_back(std::move(f));
      }
      page.scale = Median(scales);
      page.print = varn::PageMeasure(prints);
      check.pages.push_back(std::move(page));
    }
  }
  // Matching runs once over the strips of every file, so a card's strip may be found on any page.
  check.matches = MatchPrintedStrips(check.printed, check.found);
  return check;
}

std::string DescribeScanCheck(const ScanCheck& check) {
  int readBack = 0, printed = 0;
  // Strips whose file did not load are left out of the count: with five printed entries, one
  // NotPrinted and three ReadsBack, the summary reads "3 of the 4 strips".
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
                       BaseName(check.printed[i].file) + "): " + DescribeMatch(m, check.found);
    if (m.found >= 0) {
      const FoundStrip& f = check.found[m.found];
      if (f.scale > 0) line += "; " + DescribeScale(f.scale);
      if (!DescribePrint(f.print, f.scale).empty()) line += "; " + DescribePrint(f.print, f.scale);
    }
    text += "\n" + line;
  }
  if (check.printed.empty()) text += "\nThe layout prints no strip.";
  for (const ScannedPage& page : check.pages) {
    text += "\n\n" + page.name + ": " + std::to_string(page.found) + " strips found, " +
            std::to_string(page.read) + " read";
    if (page.scale > 0) {
      text += "; " + DescribeScale(page.scale);
      if (!ScaleAdvice(page.scale).empty()) text += ": " + ScaleAdvice(page.scale);
    } else if (page.found > 0) {
      text += "; scale unknown (the image does not say its resolution)";
    }
    if (!DescribePrint(page.print, page.scale).empty()) {
      text += "; " + DescribePrint(page.print, page.scale);
      if (!TonerAdvice(page.print, page.scale).empty())
        text += ": " + TonerAdvice(page.print, page.scale);
    }
  }
  for (const FoundStrip& f : check.found)
    if (!f.read) text += "\n" + f.name + ": not read: " + f.whyNot;
  for (const std::string& problem : check.problems) text += "\n" + problem;
  return text;
}

std::vector<std::string> ScannedStripFiles(const ScanCheck& check, const std::string& chosen,
                                           bool cardBinaries) {
  const std::filesystem::path path(chosen);
  // The chosen extension is dropped and replaced by the format's: "DIR/scan.raw" with cardBinaries
  // gives DIR/scan-01.bin, DIR/scan-02.bin.
  const std::string stem = (path.parent_path() / path.stem()).string();
  std::vector<std::string> files;
  int number = 0;
  for (const FoundStrip& f : check.found) {
    if (!f.read) continue;
    char suffix[24];
    // Only read strips are numbered, so the numbers run 01, 02, ... without gaps even when unread
    // strips lie between them.
    std::snprintf(suffix, sizeof suffix, "-%02d%s", ++number, cardBinaries ? ".bin" : ".raw");
    files.push_back(stem + suffix);
  }
  return files;
}

bool SaveScannedStrips(const ScanCheck& check, const std::string& chosen, bool cardBinaries,
                       std::string& error) {
  const std::vector<std::string> files = ScannedStripFiles(check, chosen, cardBinaries);
  // next advances only on read strips, the same filter ScannedStripFiles uses, so files[next] is
  // the name made for this strip; files written before a failure stay written.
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
