/*
 * Tests the encoder that turns a card image into a strip. The encoder builds a 48-byte header
 * chunk from the card and interleaves 64-byte Reed-Solomon codewords over 104-byte blocks, each
 * block starting with two bytes of the header codeword. CodewordOf reads codewords back with its
 * own arithmetic, so the layout is checked apart from the library, and a libfec oracle and the
 * strip corrector check the parity. A long card of 2076 bytes fills 44 codewords of a 2912-byte
 * strip, and a short card of 1308 bytes fills 28 codewords of 1872 bytes.
 */
#include "varnlib/coding/card_encoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "examples/generator/synthetic_card.h"
#include "tests/coding/libfec_oracle.h"
#include "varnlib/coding/card_format.h"
#include "varnlib/coding/strip_corrector.h"

namespace varn {
namespace {

using Bytes = std::vector<uint8_t>;

// Codeword `column` of a strip, gathered independently of the library: byte r sits at stream
// position r * C + column, and stream position s at strip offset 104 (s / 102) + 2 + s % 102.
Bytes CodewordOf(const Bytes& strip, int column, int columns) {
  Bytes word(64);
  for (int r = 0; r < 64; ++r) {
    const int s = r * columns + column;
    // Example: column 5, r = 3, 44 columns gives s = 137, which is in block 1 at stream offset 35,
    // so strip offset 104 + 2 + 35 = 141.
    word[r] = strip[104 * (s / 102) + 2 + s % 102];
  }
  return word;
}

TEST(BuildHeaderChunk, AllZeroCards) {
  const Bytes expectedLong = {0x00, 0x30, 0x01, 0x02, 0x00, 0x01, 0x08, 0x10, 0x00, 0x00,
                              0x10, 0x12, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0xFF,
                              0xFF, 0x19, 0x00, 0x00, 0x00, 0x08, 'N',  'I',  'N',  'T',
                              'E',  'N',  'D',  'O',  0x00, 0x22, 0x00, 0x09, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD7};
  // The short card's header differs from the long one only in bytes 3, 6 and 14 and in the final
  // checksum byte 47.
  Bytes expectedShort = expectedLong;
  expectedShort[3] = 0x01;
  expectedShort[6] = 0x05;
  expectedShort[14] = 0x02;
  expectedShort[47] = 0xDA;

  Bytes chunk(48);
  BuildHeaderChunk(Bytes(2076, 0).data(), chunk.data(), 2076);
  EXPECT_EQ(chunk, expectedLong);
  BuildHeaderChunk(Bytes(1308, 0).data(), chunk.data(), 1308);
  EXPECT_EQ(chunk, expectedShort);
}

TEST(BuildHeaderChunk, PlacesHeaderWordsAndChecksums) {
  Bytes card(1308, 0);
  const Bytes header = {0x11, 0x22, 0x33, 0x44, 1, 2, 3, 4, 5, 6, 7, 8};
  std::copy(header.begin(), header.end(), card.begin());
  card[12] = 0x01;  // even offset: counts as 0x0100
  card[13] = 0x02;  // odd offset: counts as 0x02
  card[60] = 0x80;  // second data chunk
  Bytes chunk(48);
  BuildHeaderChunk(card.data(), chunk.data(), 1308);
  // Header bytes 0..3 land as two byte-swapped pairs: card bytes 1,0 go to chunk 12,13 and bytes
  // 3,2 go to 16,17. Bytes 4..11 are copied unchanged to chunk 38..45.
  EXPECT_EQ(chunk[12], 0x22);
  EXPECT_EQ(chunk[13], 0x11);
  EXPECT_EQ(chunk[16], 0x44);
  EXPECT_EQ(chunk[17], 0x33);
  EXPECT_EQ(Bytes(chunk.begin() + 38, chunk.begin() + 46), Bytes(header.begin() + 4, header.end()));
  // The checksum at chunk 19..20 is the complement of the card data summed as big-endian 16-bit
  // words. Here 0x0102 from bytes 12..13 plus 0x8000 from byte 60 gives 0x8102, complemented to
  // 0x7EFD.
  const unsigned checksum = (0x0102u + 0x8000u) ^ 0xFFFF;
  EXPECT_EQ(chunk[19], checksum >> 8);
  EXPECT_EQ(chunk[20], checksum & 0xFF);
  uint8_t headerXor = 0;
  for (uint8_t b : header) headerXor ^= b;
  EXPECT_EQ(chunk[46], headerXor);
  // The last byte adds the XOR of each 48-byte data chunk (card bytes 12..59, 60..107, ...) to the
  // sum of chunk bytes 0..46, then keeps the low byte and complements it.
  unsigned total = 0x01 ^ 0x02;  // XOR of chunk 0
  total += 0x80;                 // XOR of chunk 1
  for (int i = 0; i < 47; ++i) total += chunk[i];
  EXPECT_EQ(chunk[47], (total & 0xFF) ^ 0xFF);
}

TEST(EncodeCardBinary, RefusesLengthsThatAreNoCard) {
  // Lengths next to the long size, the short strip's length, zero and a negative are each refused
  // with -2 before any strip byte is written.
  for (int length : {2075, 2077, 1872, 0, -1}) {
    Bytes card(2100, 0), strip(2912, 0xEE);
    EXPECT_EQ(EncodeCardBinary(card.data(), strip.data(), length), -2) << length;
    EXPECT_EQ(strip, Bytes(2912, 0xEE)) << "nothing written";
  }
}

TEST(EncodeCardBinary, AllZeroLongCard) {
  Bytes strip(2912, 0xEE);
  ASSERT_EQ(EncodeCardBinary(Bytes(2076, 0).data(), strip.data(), 2076), 0);
  // Block b carries header-codeword bytes 2b and 2b+1 mod 24, so the 24-byte codeword repeats
  // every 12 blocks.
  for (int b = 0; b < 28; ++b) {
    EXPECT_EQ(strip[104 * b], kLongHeaderCodeword[(2 * b) % 24]);
    EXPECT_EQ(strip[104 * b + 1], kLongHeaderCodeword[(2 * b + 1) % 24]);
  }
  // This is the parity of codeword 0, whose message is the all-zero card's header chunk.
  const Bytes parity0 = {0x06, 0x57, 0xC6, 0x41, 0x70, 0x64, 0xAB, 0x02,
                         0xAB, 0x08, 0x12, 0xA4, 0x67, 0x21, 0xAC, 0x35};
  const Bytes word0 = CodewordOf(strip, 0, 44);
  EXPECT_EQ(Bytes(word0.begin() + 48, word0.end()), parity0);
  // Each data codeword of an all-zero card is 48 zero bytes and then 16 bytes of 0xFF, because the
  // zero parity is stored complemented.
  for (int c = 1; c < 44; ++c) {
    Bytes expected(48, 0);
    expected.resize(64, 0xFF);
    EXPECT_EQ(CodewordOf(strip, c, 44), expected) << "codeword " << c;
  }
  // 44 codewords make 2816 stream bytes. 27 full blocks hold 2754 of them, and the last 62 go into
  // block 27 after its two header bytes, ending at 2808 + 2 + 62 = 2872. The last 40 bytes are
  // never written.
  EXPECT_EQ(Bytes(strip.begin() + 2872, strip.end()), Bytes(40, 0xEE)) << "spare tail untouched";
}

TEST(EncodeCardBinary, EveryCodewordCarriesTheCardAndValidParity) {
  struct Form {
    int cardLength, stripLength, columns;
  };
  const kelvane_test::LibfecCode oracle(64, 16);
  for (const Form f : {Form{2076, 2912, 44}, Form{1308, 1872, 28}}) {
    const Bytes card = examples::MakeSyntheticCard(99, f.cardLength);
    Bytes strip(2912, 0);
    ASSERT_EQ(EncodeCardBinary(card.data(), strip.data(), f.cardLength), 0);
    Bytes chunk(48);
    BuildHeaderChunk(card.data(), chunk.data(), f.cardLength);
    // Codeword 0 carries the header chunk and codeword c carries card bytes 12 + 48(c-1) onward.
    // 43 × 48 + 12 = 2076 and 27 × 48 + 12 = 1308, so the codewords cover the whole card.
    for (int c = 0; c < f.columns; ++c) {
      const Bytes word = CodewordOf(strip, c, f.columns);
      const Bytes message(word.begin(), word.begin() + 48);
      EXPECT_EQ(message,
                c == 0 ? chunk
                       : Bytes(card.begin() + 12 + 48 * (c - 1), card.begin() + 60 + 48 * (c - 1)));
      EXPECT_TRUE(oracle.IsValid(word.data())) << "codeword " << c;
    }
    // The corrector finds nothing to do.
    const Bytes encoded = strip;
    // A freshly encoded strip must need no correction: the corrector returns 0 and leaves every
    // byte as it was.
    EXPECT_EQ(CorrectRawStrip(strip.data(), f.stripLength), 0);
    EXPECT_EQ(strip, encoded);
  }
}

TEST(EncodeCardBinary, SameCardSameStripWhateverTheBufferHeld) {
  const Bytes card = examples::MakeSyntheticCard(5, 2076);
  Bytes a(2912, 0x00), b(2912, 0xFF);
  ASSERT_EQ(EncodeCardBinary(card.data(), a.data(), 2076), 0);
  ASSERT_EQ(EncodeCardBinary(card.data(), b.data(), 2076), 0);
  // Buffers prefilled with 0x00 and 0xFF must agree over all 2872 written bytes, so the encoder
  // writes every byte it covers.
  EXPECT_EQ(Bytes(a.begin(), a.begin() + 2872), Bytes(b.begin(), b.begin() + 2872));
}

}  // namespace
}  // namespace varn
