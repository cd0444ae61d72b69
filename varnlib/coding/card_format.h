// Byte layouts shared by the encoder and the corrector: where the codewords of a long and a
// short strip lie, the fixed header codewords, the header chunk templates and the walk over a
// strip's data stream.
#pragma once

#include <array>
#include <cstdint>

#include "varnlib/coding/strip_form.h"

namespace varn {

inline constexpr int kCodewordLength = 64;
inline constexpr int kMessageLength = 48;
inline constexpr int kParityLength = 16;
inline constexpr int kHeaderCodewordLength = 24;

struct CodewordLayout {
  int blocks;       // raw blocks of the strip
  int columns;      // data codewords of the strip
  int stripLength;  // the raw strip
  int cardLength;   // the card binary it encodes
  int streamEnd;    // strip offset just past the last codeword byte
  const uint8_t* headerCodeword;
  const uint8_t* headerTemplate;
};

inline constexpr std::array<uint8_t, kHeaderCodewordLength> kLongHeaderCodeword = {
    0x00, 0x03, 0x00, 0x19, 0x40, 0x10, 0x00, 0x2C, 0x0E, 0x88, 0xED, 0x82,
    0x50, 0x67, 0xFB, 0xD1, 0x43, 0xEE, 0x03, 0xC6, 0xC6, 0x2B, 0x2C, 0x93};
inline constexpr std::array<uint8_t, kHeaderCodewordLength> kShortHeaderCodeword = {
    0x00, 0x02, 0x00, 0x01, 0x40, 0x10, 0x00, 0x1C, 0x10, 0x6F, 0x40, 0xDA,
    0x39, 0x25, 0x8E, 0xE0, 0x7B, 0xB5, 0x98, 0xB6, 0x5B, 0xCF, 0x7F, 0x72};

// Header chunk templates; bytes 19..20, 46 and 47 are always overwritten.
inline constexpr std::array<uint8_t, kMessageLength> kLongHeaderTemplate = {
    0x00, 0x30, 0x01, 0x02, 0x00, 0x01, 0x08, 0x10, 0x00, 0x00, 0x10, 0x12, 0x00, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00, 0x08, 'N',  'I',  'N',  'T',  'E',  'N',
    'D',  'O',  0x00, 0x22, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x57};
inline constexpr std::array<uint8_t, kMessageLength> kShortHeaderTemplate = {
    0x00, 0x30, 0x01, 0x01, 0x00, 0x01, 0x05, 0x10, 0x00, 0x00, 0x10, 0x12, 0x00, 0x00, 0x02, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00, 0x08, 'N',  'I',  'N',  'T',  'E',  'N',
    'D',  'O',  0x00, 0x22, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x57};

// Where a card binary's 12-byte header goes in the header chunk: card byte i becomes chunk
// byte kCardHeaderInChunk[i] (the two leading 16-bit words byte-swapped, the tail in order).
inline constexpr int kCardHeaderLength = 12;
inline constexpr std::array<uint8_t, kCardHeaderLength> kCardHeaderInChunk = {
    13, 12, 17, 16, 38, 39, 40, 41, 42, 43, 44, 45};

// The header chunk bytes the encoder computes from the card: the data checksum (high byte
// first), the XOR of the card header and the global checksum over the rest.
inline constexpr int kDataChecksumByte = 19;
inline constexpr int kHeaderXorByte = 46;
inline constexpr int kGlobalChecksumByte = 47;

// The codewords follow one another through the blocks, each block's first 2 bytes aside.
constexpr CodewordLayout LayoutOf(const StripForm& f, const uint8_t* headerCodeword,
                                  const uint8_t* headerTemplate) {
  return {f.blockCount,
          f.codewords,
          f.rawLength,
          f.cardLength,
          f.codewords * kCodewordLength + 2 * f.blockCount,
          headerCodeword,
          headerTemplate};
}

inline constexpr CodewordLayout kLongLayout = LayoutOf(
    StripFormOf(FileForm::RawStrip, true), kLongHeaderCodeword.data(), kLongHeaderTemplate.data());
inline constexpr CodewordLayout kShortLayout =
    LayoutOf(StripFormOf(FileForm::RawStrip, false), kShortHeaderCodeword.data(),
             kShortHeaderTemplate.data());

// Calls visit(stripOffset, streamPosition) for every byte of the interleaved codewords, in
// stream order, stepping over the 2-byte header at the start of each block.
template <typename Visit>
void ForEachStreamByte(const CodewordLayout& form, Visit visit) {
  int position = 0;
  for (int offset = 2; offset < form.streamEnd; ++offset) {
    if (offset % kBlockBytes == 0) offset += 2;
    visit(offset, position++);
  }
}

// Writes header codeword bytes (2b) mod 24 and (2b+1) mod 24 at the start of every block b.
inline void WriteBlockHeaders(const CodewordLayout& form, const uint8_t* headerCodeword,
                              uint8_t* strip) {
  for (int b = 0; b < form.blocks; ++b) {
    strip[kBlockBytes * b] = headerCodeword[(2 * b) % kHeaderCodewordLength];
    strip[kBlockBytes * b + 1] = headerCodeword[(2 * b + 1) % kHeaderCodewordLength];
  }
}

}  // namespace varn
