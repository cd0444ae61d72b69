#include "cli/scan_report.h"

#include <iostream>
#include <sstream>

#include "app/print_layout.h"
#include "cli/layout_loading.h"
#include "cli/terminal_text.h"
#include "platform/print/atomic_file.h"
#include "varnlib/strip/strip_loader.h"

namespace kelvane::cli {
namespace {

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

}  // namespace

bool ReportStrips(const std::string& where, const std::vector<varn::ScannedStrip>& strips,
                  const std::function<std::string(int)>& outputStem, int& number, std::ostream& out,
                  std::ostream& err, std::vector<ReadStrip>& read) {
  bool all = true;
  for (const varn::ScannedStrip& s : strips) {
    const std::string path = outputStem(++number) + ".raw";
    if (s.failure != varn::ScanFailure::None) {
      err << "kelvane: " << where << ": strip " << number << " " << Describe(s)
          << ": cannot be read: "
          << (s.failedCodeword == -1
                  ? std::string("the header codeword is beyond repair")
                  : "codeword " + std::to_string(s.failedCodeword) + " is beyond repair")
          << "\n";
      all = false;
      continue;
    }
    std::string writeError;
    if (!WriteRaw(path, s.raw, s.rawLength, writeError)) {
      err << "kelvane: " << Printable(path) << ": could not write: " << writeError << "\n";
      all = false;
      continue;
    }
    out << where << ": strip " << number << " " << Describe(s) << ": " << DescribeCoding(s)
        << " -> " << Printable(path) << "\n";
    read.push_back({path, std::vector<uint8_t>(s.raw, s.raw + s.rawLength)});
  }
  return all;
}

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

bool MatchExpected(const std::vector<ExpectedStrip>& expected, const std::vector<ReadStrip>& read) {
  bool all = true;
  std::vector<bool> used(read.size());
  for (const ExpectedStrip& e : expected) {
    std::cout << "card " << e.card << (e.bottom ? " bottom" : " top") << " strip "
              << Printable(e.file) << ": ";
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
      std::cout << "reads back (" << Printable(read[found].name) << ")\n";
    }
  }
  for (size_t i = 0; i < read.size(); ++i)
    if (!used[i]) std::cout << Printable(read[i].name) << ": matches no strip of the layout\n";
  return all;
}

}  // namespace kelvane::cli
