// scan: reads the strips back from page files and flatbed scans, writes each as a corrected
// raw strip and, with a layout, says whether every printed strip reads back as its source.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/print_layout.h"
#include "cli/commands.h"
#include "cli/layout_loading.h"
#include "cli/scan_images.h"
#include "platform/files/atomic_file.h"
#include "varnlib/strip/strip_loader.h"
#include "varnlib/strip/strip_scanner.h"

namespace kelvane::cli {
namespace {

struct ScanOptions {
  std::vector<std::string> images;
  std::string outputDir = ".";
  int dpi = 0;
  std::string expect;
};

struct ReadStrip {
  std::string name;  // the file it was written to
  std::vector<uint8_t> raw;
};

// "3:2 17:1": the codewords with a non-zero count, and the count.
std::string NonZero(const int* counts, int n) {
  std::ostringstream s;
  for (int i = 0; i < n; ++i)
    if (counts[i] != 0) s << (s.tellp() > 0 ? " " : "") << i << ":" << counts[i];
  return s.str();
}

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
  line << "; the weakest codeword ("
       << (s.weakestCodeword < 0 ? std::string("header") : std::to_string(s.weakestCodeword))
       << ") could take " << s.weakestMargin << " more wrong bytes";
  if (s.doubtfulSpareBytes > 0)
    line << "; " << s.doubtfulSpareBytes
         << " doubtful bytes after the last codeword, which no parity covers";
  return line.str();
}

bool WriteRaw(const std::string& path, const uint8_t* data, int size, std::string& error) {
  platform::AtomicFile file;
  if (!file.Open(path, error)) return false;
  file.Write(data, static_cast<size_t>(size));
  return file.Commit(error);
}

// The layout's strips as print would place them: for the k-th flagged card its top strip and
// its bottom strip, each as the raw strip the loader makes of its file.
struct ExpectedStrip {
  int card;
  bool bottom;
  std::string file;
  bool loaded;
  std::vector<uint8_t> raw;
};

bool LoadExpected(const std::string& layoutPath, std::vector<ExpectedStrip>& expected) {
  PrintLayout layout;
  if (!LoadLayoutOrSay(layoutPath, layout)) return false;
  varn::StripImage& image = varn::SharedStripImage();
  varn::InitStripImage(image);
  for (int slot = 0; slot < kCardCount; ++slot) {
    const CardSlot& card = layout.cards[slot];
    if (!card.printFlag) continue;
    for (bool bottom : {false, true}) {
      const char* name = bottom ? card.bottomFile : card.topFile;
      if (name[0] == '\0') continue;
      ExpectedStrip e{slot + 1, bottom, name, false, {}};
      const std::string path = ResolveStripPath(layout, name);
      if (varn::LoadStrip(image, path.c_str(), 300) == 0) {
        e.loaded = true;
        const int length = image.blockCount == varn::kLongStripForm.blockCount
                               ? varn::kLongStripForm.rawLength
                               : varn::kShortStripForm.rawLength;
        e.raw.assign(image.rawArea, image.rawArea + length);
      }
      expected.push_back(std::move(e));
    }
  }
  return true;
}

// Card by card: does each strip print would place read back as its source?
bool MatchExpected(const std::vector<ExpectedStrip>& expected, const std::vector<ReadStrip>& read) {
  bool all = true;
  std::vector<bool> used(read.size());
  for (const ExpectedStrip& e : expected) {
    std::cout << "card " << e.card << (e.bottom ? " bottom" : " top") << " strip " << e.file
              << ": ";
    if (!e.loaded) {
      std::cout << "not printed (the file does not load)\n";
      continue;
    }
    size_t found = read.size();
    for (size_t i = 0; i < read.size() && found == read.size(); ++i)
      if (!used[i] && read[i].raw == e.raw) found = i;
    if (found == read.size()) {
      std::cout << "NOT read back\n";
      all = false;
    } else {
      used[found] = true;
      std::cout << "reads back (" << read[found].name << ")\n";
    }
  }
  for (size_t i = 0; i < read.size(); ++i)
    if (!used[i]) std::cout << read[i].name << ": matches no strip of the layout\n";
  return all;
}

int Scan(const ScanOptions& o) {
  std::vector<ExpectedStrip> expected;
  if (!o.expect.empty() && !LoadExpected(o.expect, expected)) return 1;
  std::error_code ec;
  if (!std::filesystem::is_directory(o.outputDir, ec)) {
    std::cerr << "kelvane: " << o.outputDir << ": not a folder to write the strips into\n";
    return 1;
  }
  bool failed = false;
  std::vector<ReadStrip> read;
  for (const std::string& path : o.images) {
    const std::string stem = std::filesystem::path(path).stem().string();
    int number = 0;
    std::string error;
    const bool decoded = ForEachScanPage(
        path, o.dpi,
        [&](const ScanPage& page) {
          const std::string where =
              page.page > 0 ? path + " page " + std::to_string(page.page) : path;
          const std::vector<varn::ScannedStrip> strips = varn::ScanStrips(page.grey);
          if (strips.empty()) {
            std::cerr << "kelvane: " << where << ": no strip found\n";
            failed = true;
          }
          for (const varn::ScannedStrip& s : strips) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, "-%02d.raw", ++number);
            const std::string out = (std::filesystem::path(o.outputDir) / (stem + suffix)).string();
            if (s.failure != varn::ScanFailure::None) {
              std::cerr << "kelvane: " << where << ": strip " << number << " " << Describe(s)
                        << ": cannot be read: "
                        << (s.failedCodeword == -1
                                ? std::string("the header codeword is beyond repair")
                                : "codeword " + std::to_string(s.failedCodeword) +
                                      " is beyond repair")
                        << "\n";
              failed = true;
              continue;
            }
            std::string writeError;
            if (!WriteRaw(out, s.raw, s.rawLength, writeError)) {
              std::cerr << "kelvane: " << out << ": could not write: " << writeError << "\n";
              failed = true;
              continue;
            }
            std::cout << where << ": strip " << number << " " << Describe(s) << ": "
                      << DescribeCoding(s) << " -> " << out << "\n";
            read.push_back({out, std::vector<uint8_t>(s.raw, s.raw + s.rawLength)});
          }
        },
        error);
    if (!decoded) {
      std::cerr << "kelvane: " << path << ": " << error << "\n";
      failed = true;
    }
  }
  if (!o.expect.empty() && !MatchExpected(expected, read)) failed = true;
  return failed ? 1 : 0;
}

}  // namespace

void AddScanCommand(CLI::App& app, int& status) {
  auto* command = app.add_subcommand(
      "scan",
      "Read the strips back from page files and scans (PNG, JPEG, TIFF, PNM/PBM, BMP, PDF): "
      "each strip found is corrected and written as IMAGE-NN.raw");
  static ScanOptions o;
  command->add_option("IMAGE", o.images, "Page files or flatbed scans")->required();
  command->add_option("--output-dir", o.outputDir, "Folder for the raw strips")
      ->capture_default_str();
  command
      ->add_option("--dpi", o.dpi,
                   "Resolution to rasterise PDF pages at (default: that of the page's image)")
      ->check(CLI::Range(72, 4800));
  command->add_option("--expect", o.expect,
                      "Layout (.dcl) printed on the page: say, card by card, whether each strip "
                      "reads back as its source");
  command->callback([&status] { status = Scan(o); });
}

}  // namespace kelvane::cli
