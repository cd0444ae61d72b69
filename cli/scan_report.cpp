#include "cli/scan_report.h"

#include <iostream>
#include <sstream>

#include "app/print_layout.h"
#include "cli/layout_loading.h"
#include "cli/terminal_text.h"
#include "platform/print/atomic_file.h"
#include "varnlib/coding/card_decoder.h"
#include "varnlib/coding/card_encoder.h"
#include "varnlib/coding/card_format.h"
#include "varnlib/strip/strip_loader.h"

namespace kelvane::cli {
namespace {

// Strip offset of the first byte after the last codeword: what follows is in no codeword and
// under no checksum.
int UncheckedFrom(size_t rawLength) {
  return static_cast<int>(rawLength) == varn::kLongLayout.stripLength
             ? varn::kLongLayout.streamEnd
             : varn::kShortLayout.streamEnd;
}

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
  // The spare bytes are told apart from the checked ones, every time, doubtful or not.
  const int unchecked = s.rawLength - UncheckedFrom(static_cast<size_t>(s.rawLength));
  line << "; the " << unchecked
       << " bytes after the last codeword are unchecked (no parity or checksum covers them), "
       << s.doubtfulSpareBytes << " of them doubtful";
  return line.str();
}

// Why a strip found is not read, or "" when it is.
std::string WhyNotRead(const varn::ScannedStrip& s) {
  switch (s.failure) {
    case varn::ScanFailure::None:
      break;
    case varn::ScanFailure::NoHeader:
      return "the header codeword is beyond repair";
    case varn::ScanFailure::Uncorrectable:
      return "codeword " + std::to_string(s.failedCodeword) + " is beyond repair";
  }
  // A corrected strip is still only believed once the card's own checks agree.
  const varn::CardCheckResult checked = varn::CheckCardStrip(s.raw, s.rawLength);
  if (!checked.passed()) {
    return "fails the card's " + std::string(varn::CardCheckName(checked.failed)) + ": " +
           varn::DescribeCardCheck(checked);
  }
  return "";
}

bool WriteStrip(const varn::ScannedStrip& s, const std::string& path, ScanOutputForm form,
                std::string& error) {
  if (form == ScanOutputForm::Raw) {
    return platform::WriteFileAtomically(path, s.raw, static_cast<size_t>(s.rawLength), error);
  }
  uint8_t card[varn::kLongCardLength];
  if (!varn::DecodeRawStrip(s.raw, s.rawLength, card).passed()) {
    error = "the strip does not decode";  // not reached: the checks passed before
    return false;
  }
  const bool isLong = s.rawLength == varn::kLongLayout.stripLength;
  return platform::WriteFileAtomically(
      path, card, static_cast<size_t>(isLong ? varn::kLongCardLength : varn::kShortCardLength),
      error);
}

}  // namespace

bool ReportStrips(const std::string& where, const std::vector<varn::ScannedStrip>& strips,
                  const std::function<std::string(int)>& outputStem, ScanOutputForm form,
                  int& number, std::ostream& out, std::ostream& err, std::vector<ReadStrip>& read) {
  bool all = true;
  for (const varn::ScannedStrip& s : strips) {
    const std::string path = outputStem(++number) + (form == ScanOutputForm::Raw ? ".raw" : ".bin");
    const std::string strip = where + ": strip " + std::to_string(number) + " " + Describe(s);
    const std::string whyNot = WhyNotRead(s);
    if (!whyNot.empty()) {
      err << "kelvane: " << strip << ": not read: " << whyNot << "\n";
      all = false;
      continue;
    }
    std::string writeError;
    if (!WriteStrip(s, path, form, writeError)) {
      err << "kelvane: " << Printable(path) << ": could not write: " << writeError << "\n";
      all = false;
      continue;
    }
    out << strip << ": card checks pass; " << DescribeCoding(s) << " -> " << Printable(path)
        << "\n";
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
  // Strips are matched by their codewords; the bytes after them are compared apart.
  const auto sameCodewords = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.begin() + UncheckedFrom(a.size()), b.begin());
  };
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
      if (!used[i] && sameCodewords(read[i].raw, e.raw)) found = i;
    if (found == read.size()) {
      std::cout << "NOT read back\n";
      all = false;
      continue;
    }
    used[found] = true;
    const int from = UncheckedFrom(e.raw.size());
    int differ = 0;
    for (size_t i = from; i < e.raw.size(); ++i) differ += read[found].raw[i] != e.raw[i];
    std::cout << "reads back (" << Printable(read[found].name) << "): codewords match; ";
    if (differ == 0) {
      std::cout << "the " << e.raw.size() - from << " unchecked bytes after them match too\n";
    } else {
      std::cout << differ << " of the " << e.raw.size() - from
                << " unchecked bytes after them differ (no card data lies there)\n";
    }
  }
  for (size_t i = 0; i < read.size(); ++i)
    if (!used[i]) std::cout << Printable(read[i].name) << ": matches no strip of the layout\n";
  return all;
}

}  // namespace kelvane::cli
