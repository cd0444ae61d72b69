// Reads a scale-1 strip bitmap's dots back into a raw strip: the reverse of the renderer,
// tolerant of the four ways a bitmap can reach us (as printed or as laid out, each possibly
// with black and white swapped).
#include <algorithm>
#include <cstring>

#include "varnlib/strip/dot_renderer.h"
#include "varnlib/strip/strip_loader.h"

namespace varn {
namespace {

constexpr int kGroups = 26;

uint8_t* BitmapRow(StripImage& image, int storedRow) {
  return image.blockCount == kLongStripForm.blockCount ? image.longBitmapArea[storedRow]
                                                       : image.shortBitmapArea[storedRow];
}

uint8_t ReverseFiveBits(uint8_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 5; ++i) r |= static_cast<uint8_t>(((v >> i) & 1) << (4 - i));
  return r;
}

// The eight 5-bit symbols of stream bytes 5g..5g+4 of a block, symbol 0 the top five bits.
void UnpackGroup(const StripImage& image, int block, int group, uint8_t* symbols) {
  const uint8_t* bytes = image.BlockStreams + kStreamBytes * block + 5 * group;
  uint64_t bits = 0;
  for (int i = 0; i < 5; ++i) bits = (bits << 8) | bytes[i];
  for (int s = 0; s < 8; ++s) symbols[s] = static_cast<uint8_t>((bits >> (35 - 5 * s)) & 0x1F);
}

void ReadGroupForward(StripImage& image, int block, int group, bool invert) {
  UnpackGroup(image, block, group, image.GroupSymbols);
  if (invert)
    for (uint8_t& s : image.GroupSymbols) s ^= 0x1F;
}

// The same group as it reads when the whole pattern is turned by 180 degrees.
void ReadGroupBackward(StripImage& image, int block, int group, bool invert) {
  uint8_t symbols[8];
  UnpackGroup(image, image.blockCount - 1 - block, kGroups - 1 - group, symbols);
  for (int s = 0; s < 8; ++s) {
    image.GroupSymbols[s] =
        static_cast<uint8_t>(ReverseFiveBits(symbols[7 - s]) ^ (invert ? 0x1F : 0));
  }
}

void ReadGroup(StripImage& image, ReadingOrder order, int block, int group) {
  const bool invert = order == ForwardInverted || order == BackwardInverted;
  if (order == Forward || order == ForwardInverted) {
    ReadGroupForward(image, block, group, invert);
  } else {
    ReadGroupBackward(image, block, group, invert);
  }
}

bool GroupStartsWith(const StripImage& image, const uint8_t (&quad)[4]) {
  return std::equal(quad, quad + 4, image.GroupSymbols);
}

}  // namespace

void ReadBitmapDots(StripImage& image) {
  const int width = StripDotWidth(image.blockCount);
  const int lastPixels = width - 8 * (image.rowBytes - 1);  // 5 long, 7 short
  for (int i = 0; i < image.rowBytes; ++i) {
    const int pixels = i == image.rowBytes - 1 ? lastPixels : 8;
    const uint8_t mask = static_cast<uint8_t>(0xFF00 >> pixels);
    for (int j = 0; j < kStripRows; ++j) {
      uint8_t& byte = BitmapRow(image, kStripRows - 1 - j)[i];
      byte ^= mask;  // a black (0) pixel becomes a dot (1)
      for (int k = 0; k < pixels; ++k) DotCell(image, 8 * i + k, j) = (byte >> (7 - k)) & 1;
    }
  }
  // As printed, every address bar has its fixed dot at row 34 and empty rows 26..33; turn
  // such a bitmap back to the layout the data positions are defined in.
  if (DotCell(image, 4, 34) == 1 && DotCell(image, 4, 33) == 0) {
    for (int y = 0; y < kStripRows / 2; ++y) {
      for (int x = 0; x < width; ++x)
        std::swap(DotCell(image, x, y), DotCell(image, width - 1 - x, kStripRows - 1 - y));
    }
  }
}

void CollectDataDots(StripImage& image) {
  std::memset(image.BlockStreams, 0, sizeof image.BlockStreams);
  for (int b = 0; b < image.blockCount; ++b) {
    uint8_t* stream = image.BlockStreams + kStreamBytes * b;
    for (int p = 0; p < 1040; ++p) {
      const DotPosition at = DataDotPosition(b, p);
      stream[p / 8] |= static_cast<uint8_t>(DotCell(image, at.x, at.y) << (7 - p % 8));
    }
  }
}

// The first reading in which blocks 0 and 1 begin with the strip header codeword's first four
// bytes (00 03 00 19 long, 00 02 00 01 short).
ReadingOrder FindReadingOrder(StripImage& image) {
  static constexpr uint8_t kBlock0[2][4] = {{0, 0, 0, 18}, {0, 0, 0, 2}};
  static constexpr uint8_t kBlock1[2][4] = {{0, 0, 1, 9}, {0, 0, 0, 1}};
  for (ReadingOrder order : {Forward, ForwardInverted, Backward, BackwardInverted}) {
    ReadGroup(image, order, 0, 0);
    for (int row = 0; row < 2; ++row) {
      if (!GroupStartsWith(image, kBlock0[row])) continue;
      ReadGroup(image, order, 1, 0);
      if (GroupStartsWith(image, kBlock1[row])) return order;
      break;
    }
  }
  return NoReadingOrder;
}

ReadingOrder DemodulateBlocks(StripImage& image) {
  const ReadingOrder order = FindReadingOrder(image);
  if (order != NoReadingOrder) DemodulateBlocksInOrder(image, order);
  return order;
}

void DemodulateBlocksInOrder(StripImage& image, ReadingOrder order) {
  for (int b = 0; b < image.blockCount; ++b) {
    uint8_t* raw = image.rawArea + kBlockBytes * b;
    for (int g = 0; g < kGroups; ++g) {
      ReadGroup(image, order, b, g);
      const uint8_t* s = image.GroupSymbols;
      for (int i = 0; i < 4; ++i) {
        raw[4 * g + i] = static_cast<uint8_t>(image.CodeToNibble[s[2 * i]] * 16 +
                                              image.CodeToNibble[s[2 * i + 1]]);
      }
    }
  }
}

}  // namespace varn
