#include "app/strip_drawer.h"

#include <array>
#include <cstring>

namespace varn {

namespace {

// Reverses the order of the pixels inside one byte at the given depth.
constexpr std::array<uint8_t, 256> MakeReversal(int bitsPerPixel) {
  std::array<uint8_t, 256> t{};
  const int perByte = 8 / bitsPerPixel;
  const int mask = (1 << bitsPerPixel) - 1;
  for (int v = 0; v < 256; ++v) {
    int r = 0;
    for (int i = 0; i < perByte; ++i) {
      const int field = (v >> (i * bitsPerPixel)) & mask;
      r |= field << ((perByte - 1 - i) * bitsPerPixel);
    }
    t[v] = static_cast<uint8_t>(r);
  }
  return t;
}

constexpr std::array<uint8_t, 256> kReverse1 = MakeReversal(1);
constexpr std::array<uint8_t, 256> kReverse2 = MakeReversal(2);
constexpr std::array<uint8_t, 256> kReverse4 = MakeReversal(4);

const std::array<uint8_t, 256>* ReversalFor(uint32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1:
      return &kReverse1;
    case 2:
      return &kReverse2;
    case 4:
      return &kReverse4;
    default:
      return nullptr;  // 8 bits: one pixel per byte, nothing to rearrange
  }
}

int DrawRows(const StripView& view, platform::HDC dc, int x, int y, const uint8_t* rows) {
  return platform::SetDIBitsToDevice(
      dc, x, y, static_cast<uint32_t>(view.width), static_cast<uint32_t>(view.height), 0, 0, 0,
      static_cast<uint32_t>(view.height), rows,
      reinterpret_cast<const platform::BITMAPINFO*>(view.info), platform::DIB_RGB_COLORS);
}

}  // namespace

std::vector<uint8_t> TurnedRows(const StripView& view) {
  const long stride = view.stride;
  const long height = view.height;
  std::vector<uint8_t> copy(static_cast<size_t>(stride * height), 0);
  const uint32_t bpp = view.bitsPerPixel;
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8) return copy;
  const auto* reversal = ReversalFor(bpp);
  const long q = 8 / static_cast<long>(bpp);  // pixels per byte
  const long width = view.width;
  for (long i = height - 1; i >= 0; --i) {
    const uint8_t* source = view.pixels + i * stride;
    uint8_t* target = copy.data() + (height - 1 - i) * stride;
    for (long j = width - 1; j >= 0; j -= q) {
      const uint8_t b = source[j / q];
      target[(width - 1 - j) / q] = reversal ? (*reversal)[b] : b;
    }
    // The reversal left the last source byte's padding at the start of the row: move the row
    // left by it so that the first pixel starts at the top bits of byte 0.
    if (const long r = width % q; r != 0) {
      const long k = (q - r) * static_cast<long>(bpp);
      for (long n = 0; n < width / q; ++n)
        target[n] = static_cast<uint8_t>((target[n] << k) | (target[n + 1] >> (8 - k)));
      target[width / q] = static_cast<uint8_t>(target[width / q] << k);
    }
  }
  return copy;
}

int DrawStrip(const StripView& view, platform::HDC dc, int x, int y, int turned) {
  if (!turned) return DrawRows(view, dc, x, y, view.pixels);
  const std::vector<uint8_t> copy = TurnedRows(view);
  return DrawRows(view, dc, x, y, copy.data());
}

}  // namespace varn
