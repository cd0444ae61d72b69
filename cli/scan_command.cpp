// scan: reads the strips back from page files and flatbed scans, writes each that passes the
// card's checks as a corrected raw strip or its card binary and, with a layout, says whether
// every printed strip reads back as its source.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/scan_report.h"
#include "cli/terminal_text.h"
#include "platform/page_images/page_images.h"
#include "varnlib/strip/strip_scanner.h"

namespace kelvane::cli {
namespace {

struct ScanOptions {
  std::vector<std::string> images;
  std::string outputDir = ".";
  int dpi = 0;
  std::string expect;
  ScanOutputForm form = ScanOutputForm::Raw;
};

int Scan(const ScanOptions& o) {
  std::vector<PrintedStrip> expected;
  if (!o.expect.empty() && !LoadExpected(o.expect, expected)) return 1;
  std::error_code ec;
  if (!std::filesystem::is_directory(o.outputDir, ec)) {
    std::cerr << "kelvane: " << Printable(o.outputDir)
              << ": not a folder to write the strips into\n";
    return 1;
  }
  bool failed = false;
  std::vector<FoundStrip> found;
  for (const std::string& path : o.images) {
    const std::string stem = std::filesystem::path(path).stem().string();
    int number = 0;
    platform::PageImageOptions options;
    options.pdfDpi = o.dpi;
    std::string error;
    const std::unique_ptr<platform::PageImageFile> file =
        platform::PageImageFile::Open(path, options, error);
    if (!file) {
      std::cerr << "kelvane: " << Printable(path) << ": " << Printable(error) << "\n";
      failed = true;
      continue;
    }
    for (int p = 1; p <= file->PageCount(); ++p) {
      const std::string where =
          Printable(file->PageCount() > 1 ? path + " page " + std::to_string(p) : path);
      platform::GreyPage page;
      if (!file->ReadPage(p, page, error)) {
        std::cerr << "kelvane: " << where << ": " << Printable(error) << "\n";
        failed = true;
        break;
      }
      std::string refusal;
      const std::vector<varn::ScannedStrip> strips = varn::ScanStrips(page.View(), &refusal);
      if (!refusal.empty()) {
        std::cerr << "kelvane: " << where << ": " << refusal << "\n";
        failed = true;
      } else if (strips.empty()) {
        std::cerr << "kelvane: " << where << ": no strip found\n";
        failed = true;
      }
      const auto outputStem = [&](int k) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "-%02d", k);
        return (std::filesystem::path(o.outputDir) / (stem + suffix)).string();
      };
      if (!ReportStrips(where, page.dpi, strips, outputStem, o.form, number, std::cout, std::cerr,
                        found))
        failed = true;
    }
  }
  if (!o.expect.empty() && !MatchExpected(expected, found)) failed = true;
  return failed ? 1 : 0;
}

}  // namespace

void AddScanCommand(CLI::App& app, int& status) {
  auto* command = app.add_subcommand(
      "scan",
      "Read the strips back from page files and scans (PNG, JPEG, TIFF, PNM/PBM, BMP, PDF): "
      "each strip found is corrected, checked by the card's own checks and written as "
      "IMAGE-NN.raw (or the card binary IMAGE-NN.bin)");
  static ScanOptions o;
  command->add_option("IMAGE", o.images, "Page files or flatbed scans")->required();
  command->add_option("--output-dir", o.outputDir, "Folder for the raw strips")
      ->capture_default_str();
  command
      ->add_option("--dpi", o.dpi,
                   "Resolution to rasterise PDF pages at (default: that of the page's image)")
      ->check(CLI::Range(72, 4800));
  command
      ->add_option("--form", o.form,
                   "What to write of each strip read: raw (the raw strip, IMAGE-NN.raw) or bin "
                   "(its card binary, IMAGE-NN.bin)")
      ->transform(CLI::CheckedTransformer(std::map<std::string, ScanOutputForm>{
          {"raw", ScanOutputForm::Raw}, {"bin", ScanOutputForm::Card}}))
      ->default_str("raw");
  command->add_option("--expect", o.expect,
                      "Layout (.dcl) printed on the page: say, card by card, whether each strip "
                      "reads back as its source");
  command->callback([&status] { status = Scan(o); });
}

}  // namespace kelvane::cli
