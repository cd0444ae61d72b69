/*
 * Builds the raw strip for a card binary. Codeword 0's message is the header chunk from
 * BuildHeaderChunk, and each later codeword takes the next 48 card bytes. RsBlockCodec adds the
 * parity to each codeword, with the parity positions marked as erased. ScatterCodeword interleaves
 * the codewords column by column into an area, and ForEachStreamByte then copies that area into
 * the strip between the 2-byte block headers.
 */
#include "varnlib/coding/card_encoder.h"

#include <array>
#include <cstring>

#include "varnlib/coding/card_format.h"
#include "varnlib/coding/rs_block_codec.h"

namespace varn {
namespace {

// The parity positions are declared erased: the decoder fills in the parity.
constexpr std::array<uint8_t, kCodewordLength> kEncodeErasureMap = [] {
  std::array<uint8_t, kCodewordLength> map{};
  // Positions 48..63, the 16 parity bytes, are marked erased.
  for (int i = kMessageLength; i < kCodewordLength; ++i) map[i] = 1;
  return map;
}();

}  // namespace

void BuildHeaderChunk(const uint8_t* card, uint8_t* chunk, int cardLength) {
  const bool isLong = cardLength == kLongCardLength;
  std::memcpy(chunk, isLong ? kLongHeaderTemplate.data() : kShortHeaderTemplate.data(),
              kMessageLength);

  uint8_t headerXor = 0;
  for (int i = 0; i < kCardHeaderLength; ++i) headerXor ^= card[i];
  chunk[kHeaderXorByte] = headerXor;

  for (int i = 0; i < kCardHeaderLength; ++i) chunk[kCardHeaderInChunk[i]] = card[i];
  // Fixed values are written over the template after the header bytes are placed, in both forms.
  chunk[18] = 0x10;
  chunk[2] = 0x01;

  // Data bytes summed as big-endian 16-bit words, complemented.
  const int dataEnd = isLong ? kLongCardLength : kShortCardLength;
  unsigned sum = 0;
  for (int offset = kCardHeaderLength; offset < dataEnd; ++offset) {
    // Even offsets count as high bytes, so card bytes 0x12, 0x34 at offsets 12 and 13 add 0x1234,
    // and the complement of 0x1234 is 0xEDCB.
    sum += (offset % 2 == 0) ? card[offset] * 256u : card[offset];
  }
  const unsigned dataChecksum = (sum & 0xFFFF) ^ 0xFFFF;
  chunk[kDataChecksumByte] = static_cast<uint8_t>(dataChecksum >> 8);
  chunk[kDataChecksumByte + 1] = static_cast<uint8_t>(dataChecksum & 0xFF);

  unsigned total = 0;
  // This must run last, because it sums chunk bytes 0..46, which already hold the header XOR and
  // the data checksum.
  for (int i = 0; i < kGlobalChecksumByte; ++i) total += chunk[i];
  const int chunks = (dataEnd - kCardHeaderLength) / kMessageLength;
  for (int c = 0; c < chunks; ++c) {
    uint8_t x = 0;
    for (int i = 0; i < kMessageLength; ++i) x ^= card[kCardHeaderLength + kMessageLength * c + i];
    // The XOR of each 48-byte data chunk is added in as one more byte.
    total += x;
  }
  chunk[kGlobalChecksumByte] = static_cast<uint8_t>((total & 0xFF) ^ 0xFF);
}

void ScatterCodeword(const uint8_t* codeword, uint8_t* area, int column, int cardLength) {
  const int columns = cardLength == kLongCardLength ? kLongLayout.columns : kShortLayout.columns;
  // In the long form (C = 44), byte 2 of codeword 1 goes to area[1 + 88] = area[89].
  for (int i = 0; i < kCodewordLength; ++i) area[column + i * columns] = codeword[i];
}

int EncodeCardBinary(const uint8_t* card, uint8_t* strip, int cardLength) {
  std::array<uint8_t, kCodewordLength> erasureMap = kEncodeErasureMap;
  // Returns before anything is written to the strip.
  if (cardLength != kLongCardLength && cardLength != kShortCardLength) return -2;
  const CodewordLayout& form = cardLength == kLongCardLength ? kLongLayout : kShortLayout;

  WriteBlockHeaders(form, form.headerCodeword, strip);

  std::array<uint8_t, kCodewordLength> codeword{};
  std::array<uint8_t, kCodewordLength * kLongLayout.columns> area{};
  for (int column = 0; column < form.columns; ++column) {
    if (column == 0) {
      BuildHeaderChunk(card, codeword.data(), cardLength);
    } else {
      std::memcpy(codeword.data(), card + kCardHeaderLength + kMessageLength * (column - 1),
                  kMessageLength);
    }
    // Mode 1 with the parity erased fills in the parity; on failure the strip is left partly
    // written.
    if (RsBlockCodec(codeword.data(), erasureMap.data(), kCodewordLength, kParityLength, 1) < 0) {
      return -3;
    }
    ScatterCodeword(codeword.data(), area.data(), column, cardLength);
  }

  ForEachStreamByte(form, [&](int offset, int position) { strip[offset] = area[position]; });
  return 0;
}

}  // namespace varn
