/*
 * Builds, for each strip form, a flat table of every dot position's kind and printed value, and
 * where each raw byte's ten bits lie. The constructor writes sync marks, address bars, clock dots,
 * then header and data positions, and last flags positions with no mark cell within two dots. Of
 * builds the long and short maps on first use and returns the one matching the form's block count.
 */
#include "varnlib/scan/strip_dot_map.h"

#include "varnlib/strip/dot_renderer.h"
#include "varnlib/strip/strip_image.h"

namespace varn::scan {

StripDotMap::StripDotMap(const CodewordLayout& form)
    : blocks_(form.blocks),
      width_(StripDotWidth(form.blocks)),
      kind_(static_cast<size_t>(size()), DotKind::Blank),
      value_(kind_.size(), 0),
      clearOfMarks_(kind_.size(), 0),
      bytePositions_(static_cast<size_t>(form.blocks) * kBlockBytes * 10) {
  const bool isLong = form.blocks == kLongLayout.blocks;
  for (int k = 0; k <= blocks_; ++k) {
    const int x = 35 * k + 4;
    for (int centre : {4, 39}) {
      for (int dy = -2; dy <= 2; ++dy) {
        // Each mark is a 5 x 5 square with its corners cut: 3 cells wide on the outer rows, 5 on
        // the inner.
        const int half = dy == -2 || dy == 2 ? 1 : 2;
        for (int dx = -half; dx <= half; ++dx) kind_[Index(x + dx, centre + dy)] = DotKind::Mark;
      }
    }
    const uint16_t code = BlockAddressCode(isLong ? 25 + k : 1 + k);
    kind_[Index(x, 9)] = DotKind::Frame;
    value_[Index(x, 9)] = 1;
    // Bit 0 of the address code goes at row 33 and bit 15 at row 18, below the always printed dot
    // at row 9.
    for (int bit = 0; bit < 16; ++bit) {
      kind_[Index(x, 33 - bit)] = DotKind::Frame;
      value_[Index(x, 33 - bit)] = (code >> bit) & 1;
    }
  }
  for (int b = 0; b < blocks_; ++b) {
    for (int row : kClockRows) {
      for (int c : kClockColumns) {
        kind_[Index(35 * b + c, row)] = DotKind::Frame;
        value_[Index(35 * b + c, row)] = 1;
      }
    }
    // Every block repeats two bytes of the constant header codeword, taken cyclically: block b
    // holds bytes 2b and 2b+1 modulo its length.
    const uint8_t header[2] = {form.headerCodeword[(2 * b) % kHeaderCodewordLength],
                               form.headerCodeword[(2 * b + 1) % kHeaderCodewordLength]};
    for (int p = 0; p < 1040; ++p) {
      const DotPosition at = DataDotPosition(b, p);
      const int index = Index(at.x, at.y);
      const int byte = p / 10, bit = p % 10;
      bytePositions_[(kBlockBytes * b + byte) * 10 + bit] = index;
      if (byte < 2) {
        const uint8_t v = header[byte];
        // Bits 0..4 code the high nibble and 5..9 the low, most significant first: bit 7 reads bit
        // 2 of the low nibble's code.
        const uint8_t code = kNibbleToCode[bit < 5 ? v >> 4 : v & 15];
        kind_[index] = DotKind::Header;
        value_[index] = (code >> (4 - bit % 5)) & 1;
      } else {
        kind_[index] = DotKind::Data;
      }
    }
  }
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < width_; ++x) {
      bool clear = true;
      // The two-dot border keeps every offset within -2..2 inside the table, even at the strip's
      // edges.
      for (int dy = -2; dy <= 2 && clear; ++dy)
        for (int dx = -2; dx <= 2 && clear; ++dx)
          clear = kind_[Index(x, y) + dy * stride() + dx] != DotKind::Mark;
      clearOfMarks_[Index(x, y)] = clear;
    }
  }
}

const StripDotMap& StripDotMap::Of(const CodewordLayout& form) {
  static const StripDotMap longMap(kLongLayout), shortMap(kShortLayout);
  return form.blocks == kLongLayout.blocks ? longMap : shortMap;
}

}  // namespace varn::scan
