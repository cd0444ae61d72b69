/*
 * Checks a raw strip and recovers the card binary it encodes, as the inverse of the encoder's
 * steps. DecodeRawStrip runs the checks in CardCheck order and returns at the first failure. It
 * checks the length, compares every block header with the form's header codeword, and
 * de-interleaves the stream bytes into one area. It then takes each column's codeword, checks its
 * parity, and keeps column 0 as the header chunk. The remaining columns become card data. Finally
 * it rebuilds the header chunk with the encoder's BuildHeaderChunk and compares it byte by byte
 * with the strip's.
 */
#include "varnlib/coding/card_decoder.h"

#include <array>
#include <cstdio>

#include "varnlib/coding/card_encoder.h"
#include "varnlib/coding/card_format.h"
#include "varnlib/coding/rs_block_codec.h"
#include "varnlib/coding/strip_corrector.h"

namespace varn {
namespace {

// Whether the 64 bytes are a codeword: the native decoder finds every syndrome zero. It is
// asked on a copy, never to repair, and whatever codec the strip was corrected with.
bool IsCodeword(const uint8_t* codeword) {
  std::array<uint8_t, kCodewordLength> copy;
  std::copy(codeword, codeword + kCodewordLength, copy.begin());
  constexpr std::array<uint8_t, kCodewordLength> kNoErasures{};
  return NativeRsBlockCodec(copy.data(), kNoErasures.data(), kCodewordLength, kParityLength, 0) ==
         0;
}

// Only the three header chunk checks pass found and expected; the other checks leave both at 0.
CardCheckResult Failed(CardCheck check, int where, unsigned found = 0, unsigned expected = 0) {
  return {check, where, found, expected};
}

// These four chunk bytes are compared after the template pass, so that each mismatch is reported
// under its own checksum and not as a template byte.
bool IsComputedByte(int chunkByte) {
  return chunkByte == kDataChecksumByte || chunkByte == kDataChecksumByte + 1 ||
         chunkByte == kHeaderXorByte || chunkByte == kGlobalChecksumByte;
}

}  // namespace

CardCheckResult DecodeRawStrip(const uint8_t* strip, int stripLength, uint8_t* card) {
  if (stripLength != kLongStripLength && stripLength != kShortStripLength) {
    return Failed(CardCheck::StripLength, -1);
  }
  const CodewordLayout& form = stripLength == kLongStripLength ? kLongLayout : kShortLayout;

  for (int b = 0; b < form.blocks; ++b) {
    // Block b carries header codeword bytes 2b and 2b+1 modulo 24, so block 12 repeats bytes 0 and
    // 1.
    if (strip[kBlockBytes * b] != form.headerCodeword[(2 * b) % kHeaderCodewordLength] ||
        strip[kBlockBytes * b + 1] != form.headerCodeword[(2 * b + 1) % kHeaderCodewordLength]) {
      return Failed(CardCheck::BlockHeaders, b);
    }
  }

  // Sized for the long form's columns; a short strip fills only the leading part.
  std::array<uint8_t, kCodewordLength * kLongLayout.columns> area{};
  ForEachStreamByte(form, [&](int offset, int position) { area[position] = strip[offset]; });
  std::array<uint8_t, kCodewordLength> chunk{};
  std::array<uint8_t, kCodewordLength> codeword{};
  for (int column = 0; column < form.columns; ++column) {
    GatherCodeword(codeword.data(), area.data(), column, stripLength);
    // The parity check runs before any byte is trusted, because an uncorrected strip fails here
    // rather than decoding to wrong data.
    if (!IsCodeword(codeword.data())) return Failed(CardCheck::CodewordParity, column);
    if (column == 0) {
      chunk = codeword;
    } else {
      // Only the 48 message bytes are kept and the parity is dropped; column c fills card bytes 12
      // + 48(c - 1) onward, so column 1 gives bytes 12..59.
      std::copy(codeword.begin(), codeword.begin() + kMessageLength,
                card + kCardHeaderLength + kMessageLength * (column - 1));
    }
  }
  // The card header must be recovered before the rebuild, because BuildHeaderChunk reads card
  // bytes 0..11 (card byte 0 comes from chunk byte 13).
  for (int i = 0; i < kCardHeaderLength; ++i) card[i] = chunk[kCardHeaderInChunk[i]];

  // The encoder's header chunk for this card: every byte the strip's must equal.
  std::array<uint8_t, kMessageLength> rebuilt{};
  BuildHeaderChunk(card, rebuilt.data(), form.cardLength);
  for (int i = 0; i < kMessageLength; ++i) {
    // Bytes the card header fills match by construction, so this catches template bytes the strip
    // altered.
    if (!IsComputedByte(i) && chunk[i] != rebuilt[i]) {
      return Failed(CardCheck::HeaderTemplate, i, chunk[i], rebuilt[i]);
    }
  }
  // Reads two bytes big-endian: {0x12, 0x34} gives 0x1234.
  const auto word = [](const uint8_t* bytes) { return bytes[0] * 256u + bytes[1]; };
  if (word(&chunk[kDataChecksumByte]) != word(&rebuilt[kDataChecksumByte])) {
    return Failed(CardCheck::DataChecksum, -1, word(&chunk[kDataChecksumByte]),
                  word(&rebuilt[kDataChecksumByte]));
  }
  if (chunk[kHeaderXorByte] != rebuilt[kHeaderXorByte]) {
    return Failed(CardCheck::HeaderXor, -1, chunk[kHeaderXorByte], rebuilt[kHeaderXorByte]);
  }
  if (chunk[kGlobalChecksumByte] != rebuilt[kGlobalChecksumByte]) {
    return Failed(CardCheck::GlobalChecksum, -1, chunk[kGlobalChecksumByte],
                  rebuilt[kGlobalChecksumByte]);
  }
  return {};
}

CardCheckResult CheckCardStrip(const uint8_t* strip, int stripLength) {
  // The long length is enough for either form.
  std::array<uint8_t, kLongCardLength> card;
  return DecodeRawStrip(strip, stripLength, card.data());
}

const char* CardCheckName(CardCheck check) {
  switch (check) {
    case CardCheck::Passed:
      return "";
    case CardCheck::StripLength:
      return "strip length";
    case CardCheck::BlockHeaders:
      return "block headers";
    case CardCheck::CodewordParity:
      return "codeword parity";
    case CardCheck::HeaderTemplate:
      return "header chunk template";
    case CardCheck::DataChecksum:
      return "data checksum";
    case CardCheck::HeaderXor:
      return "header XOR";
    case CardCheck::GlobalChecksum:
      return "global checksum";
  }
  // Reached only for a value outside the enum.
  return "";
}

std::string DescribeCardCheck(const CardCheckResult& r) {
  // snprintf truncates any message longer than the buffer.
  char text[160];
  switch (r.failed) {
    case CardCheck::Passed:
      return "";
    case CardCheck::StripLength:
      std::snprintf(text, sizeof text, "is not %d or %d bytes long, the length of a raw strip",
                    kLongStripLength, kShortStripLength);
      break;
    case CardCheck::BlockHeaders:
      std::snprintf(text, sizeof text, "the header of block %d is not the strip's header codeword",
                    r.where);
      break;
    case CardCheck::CodewordParity:
      std::snprintf(text, sizeof text, "codeword %d fails its Reed-Solomon parity", r.where);
      break;
    case CardCheck::HeaderTemplate:
      std::snprintf(text, sizeof text,
                    "header chunk byte %d is 0x%02X where the header template has 0x%02X", r.where,
                    r.found, r.expected);
      break;
    case CardCheck::DataChecksum:
      std::snprintf(text, sizeof text,
                    "the data checksum (header chunk bytes %d-%d) is 0x%04X but the card data "
                    "gives 0x%04X",
                    kDataChecksumByte, kDataChecksumByte + 1, r.found, r.expected);
      break;
    case CardCheck::HeaderXor:
      std::snprintf(text, sizeof text,
                    "the header XOR (header chunk byte %d) is 0x%02X but the card header gives "
                    "0x%02X",
                    kHeaderXorByte, r.found, r.expected);
      break;
    case CardCheck::GlobalChecksum:
      std::snprintf(text, sizeof text,
                    "the global checksum (header chunk byte %d) is 0x%02X but the chunk and the "
                    "data give 0x%02X",
                    kGlobalChecksumByte, r.found, r.expected);
      break;
  }
  return text;
}

}  // namespace varn
