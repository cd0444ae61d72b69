/*
 * Compares the strips a layout prints with the strips a scan found, and describes what was
 * measured. PrintedStrips loads each flagged card's strip files into raw form. CheckFoundStrip
 * decides whether a scanned strip counts as read and works out its scale. MatchPrintedStrips pairs
 * the two lists into one StripMatch per printed strip, and DescribeMatch turns each match into
 * text. The scale and toner helpers turn dot-based measures into percent and micrometres against a
 * 1/300-inch nominal dot.
 */
#include "app/scan_match.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/files/atomic_file.h"
#include "varnlib/coding/card_decoder.h"
#include "varnlib/coding/card_encoder.h"
#include "varnlib/coding/card_format.h"
#include "varnlib/strip/strip_loader.h"

namespace kelvane {
namespace {

// Two raw strips match when they have the same length and the same bytes up to UncheckedFrom, the
// end of the codewords; later bytes are ignored, and empty strips never match.
bool SameCodewords(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return a.size() == b.size() && !a.empty() &&
         std::equal(a.begin(), a.begin() + UncheckedFrom(a.size()), b.begin());
}

constexpr int kNominalDpi = 300;  // one dot of a strip printed at 100%: 1/300 inch
constexpr int kFactoryDpi = 342;  // the dot pitch of the card maker's own printed cards
// How far a scale may stray from 100% (or a factory card's) and still be called that: about
// what a flatbed's own scale error and the measurement leave.
constexpr double kScaleTolerance = 0.015;
// Toner spread, micrometres a side, past which the toner is named too thin or too heavy: well
// beyond what toner does on a printer in good order, and short of where strips stop reading.
constexpr double kThinToner = -8, kHeavyToner = 20;

// One dot's pitch on the sheet, micrometres.
double DotMicrons(double scale) {
  // At scale 1 a dot is 25400/300 = 84.67 micrometres; at 0.97 it is 82.13.
  return 25400.0 / kNominalDpi * scale;
}

}  // namespace

int UncheckedFrom(size_t rawLength) {
  // Only a length equal to the long layout's strip length gives the long stream end; any other
  // length gets the short layout's.
  return static_cast<int>(rawLength) == varn::kLongLayout.stripLength
             ? varn::kLongLayout.streamEnd
             : varn::kShortLayout.streamEnd;
}

std::vector<PrintedStrip> PrintedStrips(const PrintLayout& layout, varn::StripImage& image) {
  std::vector<PrintedStrip> printed;
  const StripFolder folder(layout);
  varn::InitStripImage(image);
  for (int slot = 0; slot < kCardCount; ++slot) {
    const CardSlot& card = layout.cards[slot];
    if (!card.printFlag) continue;
    for (const bool bottom : {false, true}) {
      const char* name = bottom ? card.bottomFile : card.topFile;
      // An empty file name adds no entry at all. A file that fails to load is still kept, with
      // loaded false, so matching can report it as not printed.
      if (name[0] == '\0') continue;
      PrintedStrip p;
      p.card = slot + 1;
      p.bottom = bottom;
      p.file = name;
      const StripFolder::Place place = folder.Locate(name);
      if (varn::LoadStripAt(image, place.folderFd, place.path.c_str(), kNominalDpi, nullptr) == 0) {
        p.loaded = true;
        // The raw length follows the block count just loaded: the long strip length when it has
        // the long layout's blocks, otherwise the short one.
        const int length = image.blockCount == varn::kLongLayout.blocks
                               ? varn::kLongLayout.stripLength
                               : varn::kShortLayout.stripLength;
        p.raw.assign(image.rawArea, image.rawArea + length);
      }
      printed.push_back(std::move(p));
    }
  }
  return printed;
}

std::string WhyNotRead(const varn::ScannedStrip& s) {
  // NoHeader, Uncorrectable and TooCoarse return their own reasons; None and CardCheck both go on
  // to the card's checks.
  switch (s.failure) {
    case varn::ScanFailure::None:
      break;
    case varn::ScanFailure::NoHeader:
      return "the header codeword is beyond repair";
    case varn::ScanFailure::Uncorrectable:
      return "codeword " + std::to_string(s.failedCodeword) + " is beyond repair";
    case varn::ScanFailure::TooCoarse:
      return "the scan has too few pixels per dot to tell the dots apart: scan at 600 DPI or "
             "more";
    case varn::ScanFailure::CardCheck:
      break;
  }
  // A corrected strip is still only believed once the card's own checks agree.
  const varn::CardCheckResult checked = varn::CheckCardStrip(s.raw, s.rawLength);
  if (!checked.passed()) {
    return "fails the card's " + std::string(varn::CardCheckName(checked.failed)) + ": " +
           varn::DescribeCardCheck(checked);
  }
  // Reached when the card checks pass but the scanner reported CardCheck, so a strip is read only
  // with no scanner failure and passing checks.
  if (s.failure != varn::ScanFailure::None) return "the reader could not read it";
  return "";
}

FoundStrip CheckFoundStrip(const varn::ScannedStrip& s, int pageDpi, std::string name) {
  FoundStrip f;
  f.name = std::move(name);
  f.isLong = s.grid.blocks == varn::kLongLayout.blocks;
  f.whyNot = WhyNotRead(s);
  f.read = f.whyNot.empty();
  if (f.read) f.raw.assign(s.raw, s.raw + s.rawLength);
  // The measured pitch in pixels, over the pixels a 1/300-inch dot spans: at 600 DPI a pitch of
  // 1.94 gives 1.94*300/600 = 0.97. With the DPI unknown the scale stays 0.
  if (pageDpi > 0) f.scale = s.grid.dotPitch * kNominalDpi / pageDpi;
  f.print = s.print;
  return f;
}

bool WriteFoundStrip(const FoundStrip& strip, const std::string& path, bool cardBinary,
                     std::string& error) {
  if (!strip.read) {
    error = "the strip was not read";
    return false;
  }
  const int rawLength = static_cast<int>(strip.raw.size());
  if (!cardBinary)
    return platform::WriteFileAtomically(path, strip.raw.data(), strip.raw.size(), error);
  // The buffer is sized for a long card; the length written follows the raw strip's length.
  uint8_t card[varn::kLongCardLength];
  const varn::CardCheckResult checked = varn::DecodeRawStrip(strip.raw.data(), rawLength, card);
  if (!checked.passed()) {
    error = varn::DescribeCardCheck(checked);
    return false;
  }
  const size_t cardLength =
      rawLength == varn::kLongLayout.stripLength ? varn::kLongCardLength : varn::kShortCardLength;
  return platform::WriteFileAtomically(path, card, cardLength, error);
}

std::string DescribeScale(double scale) {
  char text[32];
  std::snprintf(text, sizeof text, "scale %.1f%%", scale * 100);
  return text;
}

std::string ScaleAdvice(double scale) {
  // From 0.985 to 1.015 no advice is given; 0.88 lies within 0.015 of 300/342 = 0.877, so it is
  // named a factory card's pitch.
  if (std::fabs(scale - 1) <= kScaleTolerance) return "";
  if (std::fabs(scale - static_cast<double>(kNominalDpi) / kFactoryDpi) <= kScaleTolerance)
    return "the dot pitch of a factory-printed card (1/342 inch)";
  return "print at 100% scale (not fit to page) for strips the card reader reads";
}

std::string DescribePrint(const varn::PrintMeasure& print, double scale) {
  if (!print.marks || scale <= 0) return "";
  const double dot = DotMicrons(scale);
  // Whole micrometres, and a spread that rounds to nothing is +0, never "-0".
  const double spread = std::round(print.spread * dot) + 0.0;
  char text[96];
  if (print.dots) {
    std::snprintf(text, sizeof text,
                  "data dots %.0f um against %.0f um drawn (toner %+.0f um a side)",
                  print.dotSide * dot, print.drawnSide * dot, spread);
  } else {
    std::snprintf(text, sizeof text, "toner %+.0f um a side", spread);
  }
  return text;
}

std::string TonerAdvice(const varn::PrintMeasure& print, double scale) {
  if (!print.marks || scale <= 0) return "";
  // spread is in dots: at scale 1 a spread of -0.1 dot is -8.47 micrometres, past the -8 limit, so
  // the toner is called too thin; heavy needs more than 20, about 0.24 dot.
  const double spread = print.spread * DotMicrons(scale);
  if (spread < kThinToner)
    return "the toner is too thin (a worn cartridge or toner saving): print darker";
  if (spread > kHeavyToner) return "the toner is too heavy: print lighter";
  return "";
}

std::vector<StripMatch> MatchPrintedStrips(const std::vector<PrintedStrip>& printed,
                                           const std::vector<FoundStrip>& found) {
  std::vector<StripMatch> matches(printed.size());
  std::vector<bool> used(found.size());
  // First the strips that read back, whatever their place.
  for (size_t i = 0; i < printed.size(); ++i) {
    StripMatch& m = matches[i];
    if (!printed[i].loaded) {
      m.outcome = StripOutcome::NotPrinted;
      continue;
    }
    for (size_t f = 0; f < found.size(); ++f) {
      // Each found strip matches at most one printed strip, and the first unused read strip with
      // the same codewords wins, wherever it lies.
      if (used[f] || !found[f].read || !SameCodewords(found[f].raw, printed[i].raw)) continue;
      used[f] = true;
      m.outcome = StripOutcome::ReadsBack;
      m.found = static_cast<int>(f);
      const std::vector<uint8_t>& a = printed[i].raw;
      const std::vector<uint8_t>& b = found[f].raw;
      // SameCodewords has checked that the sizes are equal, so the trailing bytes of both strips
      // can be compared byte for byte.
      const int from = UncheckedFrom(a.size());
      m.uncheckedBytes = static_cast<int>(a.size()) - from;
      for (size_t k = from; k < a.size(); ++k) m.uncheckedDiffer += a[k] != b[k];
      break;
    }
  }
  // Then each strip left takes what lies in its place: between the strips found for its
  // neighbours in print order.
  for (size_t i = 0; i < printed.size(); ++i) {
    StripMatch& m = matches[i];
    if (m.outcome != StripOutcome::NotFound) continue;
    // The search window runs from the strip matched by the nearest earlier printed strip to the
    // next later one that reads back: with printed A, B, C, where A matched found 0 and C matched
    // found 2, B searches only found 1.
    int before = -1, after = static_cast<int>(found.size());
    for (size_t j = i; j-- > 0;) {
      if (matches[j].found >= 0) {
        before = matches[j].found;
        break;
      }
    }
    for (size_t j = i + 1; j < printed.size(); ++j) {
      if (matches[j].outcome == StripOutcome::ReadsBack) {
        after = matches[j].found;
        break;
      }
    }
    // If A matched found 2 and C matched found 0, the window would be empty, so B searches from
    // found 3 to the end instead.
    if (after <= before) after = static_cast<int>(found.size());  // pages in another order
    const bool isLong = static_cast<int>(printed[i].raw.size()) == varn::kLongLayout.stripLength;
    for (int f = before + 1; f < after; ++f) {
      // Only a strip of the same length can stand in this place; the first unused one is taken,
      // whether it was read or not.
      if (used[f] || found[f].isLong != isLong) continue;
      used[f] = true;
      m.outcome = found[f].read ? StripOutcome::Differs : StripOutcome::NotRead;
      m.found = f;
      if (found[f].read) {
        const std::vector<uint8_t>& a = printed[i].raw;
        const std::vector<uint8_t>& b = found[f].raw;
        // Only bytes within the codewords are counted.
        for (int k = 0; k < UncheckedFrom(a.size()); ++k) m.codewordBytesDiffer += a[k] != b[k];
      }
      break;
    }
  }
  return matches;
}

std::string DescribeMatch(const StripMatch& m, const std::vector<FoundStrip>& found) {
  switch (m.outcome) {
    case StripOutcome::ReadsBack: {
      std::string text = "reads back (" + found[m.found].name + "): codewords match; ";
      if (m.uncheckedDiffer == 0) {
        return text + "the " + std::to_string(m.uncheckedBytes) +
               " unchecked bytes after them match too";
      }
      return text + std::to_string(m.uncheckedDiffer) + " of the " +
             std::to_string(m.uncheckedBytes) +
             " unchecked bytes after them differ (no card data lies there)";
    }
    case StripOutcome::Differs: {
      const FoundStrip& f = found[m.found];
      return "NOT read back: differs: " + f.name + ", in its place, reads as another strip (" +
             std::to_string(m.codewordBytesDiffer) + " codeword bytes differ)";
    }
    case StripOutcome::NotRead: {
      const FoundStrip& f = found[m.found];
      return "NOT read back (" + f.name + ", in its place): found but not read: " + f.whyNot;
    }
    case StripOutcome::NotFound:
      return "NOT read back: not found";
    case StripOutcome::NotPrinted:
      return "not printed (the file does not load)";
  }
  return "";
}

std::string PrintedStripName(const PrintedStrip& strip) {
  return "card " + std::to_string(strip.card) + (strip.bottom ? " bottom" : " top") + " strip " +
         strip.file;
}

}  // namespace kelvane
