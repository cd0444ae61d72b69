// The forms a strip file comes in: a raw strip, a strip bitmap or a card binary, each long
// (28 blocks) or short (18 blocks). Every file length, block count and row width of the
// program is taken from the one table below; a file's form is told by its length alone.
#pragma once

#include <array>
#include <cstdint>

namespace varn {

enum class FileForm : int8_t { RawStrip, StripBitmap, CardBinary };

inline constexpr int kBlockBytes = 104;       // one raw block
inline constexpr int kStripRows = 44;         // dots across the strip, whatever its length
inline constexpr int kBitmapHeaderSize = 62;  // file header, information header, palette

struct StripForm {
  FileForm form;
  bool isLong;
  int fileLength;    // the length of a file of this form
  int blockCount;    // 28 long, 18 short
  int codewords;     // interleaved codewords of the strip, the header's not counted
  int dotWidth;      // strip width in dots
  int rowBytes;      // one scale-1 bitmap row, padded to 4 bytes
  int rawLength;     // the raw strip of the same length class
  int bitmapLength;  // the strip bitmap of the same length class
  int cardLength;    // the card binary of the same length class
};

// Strip width in dots for a block count: 35 per block plus 9.
constexpr int StripDotWidth(int blockCount) {
  return 35 * blockCount + 9;
}

namespace strip_form_detail {

// What sets a length class apart; everything else follows from it.
struct LengthClass {
  bool isLong;
  int blockCount;
  int codewords;
  int cardLength;
};
inline constexpr LengthClass kLong{true, 28, 44, 2076};
inline constexpr LengthClass kShort{false, 18, 28, 1308};

constexpr StripForm Make(FileForm form, LengthClass c) {
  StripForm f{};
  f.form = form;
  f.isLong = c.isLong;
  f.blockCount = c.blockCount;
  f.codewords = c.codewords;
  f.dotWidth = StripDotWidth(c.blockCount);
  f.rowBytes = (f.dotWidth + 31) / 32 * 4;
  f.rawLength = c.blockCount * kBlockBytes;
  f.bitmapLength = kBitmapHeaderSize + kStripRows * f.rowBytes;
  f.cardLength = c.cardLength;
  f.fileLength = form == FileForm::RawStrip      ? f.rawLength
                 : form == FileForm::StripBitmap ? f.bitmapLength
                                                 : f.cardLength;
  return f;
}

}  // namespace strip_form_detail

// The six accepted strip files, in the order messages name them.
inline constexpr std::array<StripForm, 6> kStripForms = {
    strip_form_detail::Make(FileForm::RawStrip, strip_form_detail::kLong),
    strip_form_detail::Make(FileForm::RawStrip, strip_form_detail::kShort),
    strip_form_detail::Make(FileForm::StripBitmap, strip_form_detail::kLong),
    strip_form_detail::Make(FileForm::StripBitmap, strip_form_detail::kShort),
    strip_form_detail::Make(FileForm::CardBinary, strip_form_detail::kLong),
    strip_form_detail::Make(FileForm::CardBinary, strip_form_detail::kShort),
};

// The form of a file of this length; nullptr for any other length.
constexpr const StripForm* StripFormForLength(long length) {
  for (const StripForm& f : kStripForms)
    if (f.fileLength == length) return &f;
  return nullptr;
}

constexpr const StripForm& StripFormOf(FileForm form, bool isLong) {
  for (const StripForm& f : kStripForms)
    if (f.form == form && f.isLong == isLong) return f;
  return kStripForms[0];  // not reached: every form has both lengths
}

// The longest file of any form (the long strip bitmap): a read stops one byte past it.
constexpr long LongestStripFile() {
  long longest = 0;
  for (const StripForm& f : kStripForms)
    if (f.fileLength > longest) longest = f.fileLength;
  return longest;
}

// The form's own name, as messages use it: "raw strip", "strip bitmap", "card binary".
constexpr const char* FileFormName(FileForm form) {
  switch (form) {
    case FileForm::RawStrip:
      return "raw strip";
    case FileForm::StripBitmap:
      return "strip bitmap";
    case FileForm::CardBinary:
      return "card binary";
  }
  return "";
}

}  // namespace varn
