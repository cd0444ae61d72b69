// What every dot position of a strip holds, as the reader sees it before reading a byte: the
// frame it knows (sync marks, clock dots, address bars, blank paper, and the block headers,
// which repeat the form's constant header codeword) and the data positions it must read, each
// tied to its nibble and byte. Strip layout coordinates: x along the strip from block 0's end,
// y across it, 44 rows.
#pragma once

#include <cstdint>
#include <vector>

#include "varnlib/coding/card_format.h"

namespace varn::scan {

enum class DotKind : uint8_t {
  Blank,   // paper, always
  Frame,   // a reduced dot of the frame: clock dot or address bar dot, always printed
  Mark,    // a whole cell of a sync mark
  Header,  // a data position of a block header: its value is the form's constant
  Data,    // a data position to be read
};

class StripDotMap {
 public:
  explicit StripDotMap(const CodewordLayout& form);
  // The map of each form, made once.
  static const StripDotMap& Of(const CodewordLayout& form);

  int blocks() const { return blocks_; }
  int width() const { return width_; }
  static constexpr int kRows = 44;
  // Positions are kept with a border of two blank dots all round, so that every position of
  // the strip has its 5 x 5 neighbourhood: Index(-2, -2) is 0.
  static constexpr int kBorder = 2;
  int stride() const { return width_ + 2 * kBorder; }
  int size() const { return stride() * (kRows + 2 * kBorder); }
  int Index(int x, int y) const { return (y + kBorder) * stride() + x + kBorder; }
  DotKind Kind(int index) const { return kind_[index]; }
  // No sync mark cell lies within two dots either way of the position.
  bool ClearOfMarks(int index) const { return clearOfMarks_[index] != 0; }

  // The printed value of a Blank, Frame or Header position (1 printed); 0 for the others.
  uint8_t KnownValue(int index) const { return value_[index]; }

  // The 10 positions of raw byte `offset` (block offset / 104, byte offset % 104): the high
  // nibble's five code bits first, most significant first.
  const int* BytePositions(int offset) const { return &bytePositions_[offset * 10]; }
  int ByteCount() const { return blocks_ * kBlockBytes; }

 private:
  int blocks_;
  int width_;
  std::vector<DotKind> kind_;
  std::vector<uint8_t> value_;
  std::vector<uint8_t> clearOfMarks_;
  std::vector<int> bytePositions_;
};

// The columns of a block's clock dots (rows 4 and 39) and the paper between them, block 0.
inline constexpr int kClockColumns[12] = {10, 12, 14, 16, 18, 20, 23, 25, 27, 29, 31, 33};
inline constexpr int kClockGaps[12] = {11, 13, 15, 17, 19, 21, 22, 24, 26, 28, 30, 32};
inline constexpr int kClockRows[2] = {4, 39};

}  // namespace varn::scan
