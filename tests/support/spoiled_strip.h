// A card's raw strip with one header chunk byte changed and codeword 0 given valid parity
// again: what a decode that lands on a wrong codeword leaves, which only the card's own
// checks can catch. The test target links varn_coding.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "varnlib/coding/card_encoder.h"
#include "varnlib/coding/card_format.h"
#include "varnlib/coding/rs_block_codec.h"
#include "varnlib/coding/strip_corrector.h"

namespace kelvane_test {

inline std::vector<uint8_t> StripWithChangedHeaderChunk(const std::vector<uint8_t>& card,
                                                        int chunkByte, uint8_t xorMask) {
  const int cardLength = static_cast<int>(card.size());
  const varn::CodewordLayout& form =
      cardLength == varn::kLongCardLength ? varn::kLongLayout : varn::kShortLayout;
  std::vector<uint8_t> strip(form.stripLength, 0);
  if (varn::EncodeCardBinary(card.data(), strip.data(), cardLength) != 0) return {};
  std::array<uint8_t, varn::kCodewordLength * varn::kLongLayout.columns> area{};
  varn::ForEachStreamByte(form, [&](int offset, int position) { area[position] = strip[offset]; });
  std::array<uint8_t, varn::kCodewordLength> word{};
  varn::GatherCodeword(word.data(), area.data(), 0, form.stripLength);
  word[chunkByte] ^= xorMask;
  std::array<uint8_t, varn::kCodewordLength> parityErased{};
  for (int i = varn::kMessageLength; i < varn::kCodewordLength; ++i) parityErased[i] = 1;
  if (varn::RsBlockCodec(word.data(), parityErased.data(), varn::kCodewordLength,
                         varn::kParityLength, 1) < 0) {
    return {};
  }
  varn::ScatterCodeword(word.data(), area.data(), 0, cardLength);
  varn::ForEachStreamByte(form, [&](int offset, int position) { strip[offset] = area[position]; });
  return strip;
}

}  // namespace kelvane_test
