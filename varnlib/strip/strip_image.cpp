#include "varnlib/strip/strip_image.h"

#include <array>
#include <cstring>

namespace varn {
namespace {

// A long strip at scale 1: 989 x 44, one bit per pixel, black and white palette.
constexpr std::array<uint8_t, kBitmapHeaderSize> kBitmapHeaderTemplate = {
    'B',  'M',               // signature
    0x8E, 0x15, 0x00, 0x00,  // file size 5518
    0x00, 0x00, 0x00, 0x00,  // reserved
    0x3E, 0x00, 0x00, 0x00,  // pixel rows at 62
    0x28, 0x00, 0x00, 0x00,  // information header size 40
    0xDD, 0x03, 0x00, 0x00,  // width 989
    0x2C, 0x00, 0x00, 0x00,  // height 44, rows bottom-up
    0x01, 0x00,              // planes
    0x01, 0x00,              // bits per pixel
    0x00, 0x00, 0x00, 0x00,  // no compression
    0x50, 0x15, 0x00, 0x00,  // image size 5456
    0xC2, 0x1E, 0x00, 0x00,  // 7874 pixels per metre (200 DPI) across
    0xC2, 0x1E, 0x00, 0x00,  // and down
    0x02, 0x00, 0x00, 0x00,  // colours used
    0x00, 0x00, 0x00, 0x00,  // important colours
    0x00, 0x00, 0x00, 0x00,  // palette 0: black
    0xFF, 0xFF, 0xFF, 0x00,  // palette 1: white
};

constexpr std::array<uint8_t, 32> MakeCodeToNibble() {
  std::array<uint8_t, 32> table{};  // codes outside the sixteen read as 0
  for (int v = 0; v < 16; ++v) table[kNibbleToCode[v]] = static_cast<uint8_t>(v);
  return table;
}

constexpr std::array<uint16_t, 54> MakeAddressCodes() {
  std::array<uint16_t, 54> a{};
  unsigned value = 0x03FF;
  a[0] = static_cast<uint16_t>(value);
  for (int n = 1; n < 54; ++n) {
    value = (value ^ static_cast<unsigned>(n & -n) * 0x769u) & 0xFFFF;
    if (n % 8 == 0) value ^= 0x769;
    if (n % 16 == 0) value ^= 0xED2;
    if (n % 32 == 0) value ^= 0x1ACD;
    a[n] = static_cast<uint16_t>(value);
  }
  return a;
}

constexpr std::array<uint16_t, 54> kAddressCodes = MakeAddressCodes();
static_assert(kAddressCodes[1] == 0x0496 && kAddressCodes[2] == 0x0A44);
static_assert(kAddressCodes[19] == 0x4E27 && kAddressCodes[25] == 0x6619);
static_assert(kAddressCodes[53] == 0xD597);

StripImage sharedImage;

}  // namespace

uint16_t BlockAddressCode(int n) {
  return kAddressCodes[n];
}

StripImage& SharedStripImage() {
  return sharedImage;
}

void InitStripImage(StripImage& image) {
  std::memcpy(image.bitmapHeader, kBitmapHeaderTemplate.data(), kBitmapHeaderSize);
  std::memcpy(image.NibbleToCode, kNibbleToCode.data(), sizeof image.NibbleToCode);
  const std::array<uint8_t, 32> codeToNibble = MakeCodeToNibble();
  std::memcpy(image.CodeToNibble, codeToNibble.data(), sizeof image.CodeToNibble);
  for (int i = 0; i < 19; ++i) image.ShortAddressCodes[i] = kAddressCodes[1 + i];
  for (int i = 0; i < 29; ++i) image.LongAddressCodes[i] = kAddressCodes[25 + i];
  image.wholeCell = 0;
  image.scale = 1;
}

}  // namespace varn
