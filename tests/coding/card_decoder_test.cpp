/*
 * Tests the raw-strip decoder and checker against the encoder: example and synthetic cards of both
 * forms must decode and re-encode unchanged, with the strip's spare tail ignored. The helpers find
 * codeword bytes in the strip from the block layout without using the library, and rewrite a byte
 * with parity recomputed by the libfec oracle. A spoiled strip therefore keeps valid codewords,
 * and only the card-level check under test fails. Each refusal is checked for the check it names,
 * its position and its description, and CheckCardStrip must agree with DecodeRawStrip.
 */
#include "varnlib/coding/card_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "examples/generator/synthetic_card.h"
#include "tests/coding/libfec_oracle.h"
#include "varnlib/coding/card_encoder.h"

namespace varn {
namespace {

using Bytes = std::vector<uint8_t>;

struct Form {
  int cardLength, stripLength, columns;
};
// For each form: the card binary's length, the raw strip's length, and how many 64-byte codewords
// are interleaved across the stream.
constexpr Form kLong{2076, 2912, 44}, kShort{1308, 1872, 28};

Bytes Encoded(const Bytes& card) {
  Bytes strip(2912, 0xA5);  // spare tail neither zero nor what the reader leaves
  EXPECT_EQ(EncodeCardBinary(card.data(), strip.data(), static_cast<int>(card.size())), 0);
  // The buffer has the long-strip size whatever the card; the cut follows the card's size, so 2076
  // keeps 2912 and any other length gives 1872.
  strip.resize(card.size() == 2076 ? 2912 : 1872);
  return strip;
}

// The strip offset of byte r of codeword c, worked out apart from the library: stream position
// r * C + c, at 104 (s / 102) + 2 + s % 102.
int OffsetOf(int r, int c, int columns) {
  // For example, row 9 of codeword 27 in a short strip gives s = 279, which is block 2, at 104 * 2
  // + 2 + 75 = 285.
  const int s = r * columns + c;
  return 104 * (s / 102) + 2 + s % 102;
}

// Sets byte r of codeword c and gives the codeword its parity again (libfec), as a decode that
// lands on a wrong codeword would: the code then has nothing to say against it.
void RewriteCodewordByte(Bytes& strip, int c, int r, uint8_t value) {
  const int columns = strip.size() == 2912 ? 44 : 28;
  Bytes word(64);
  // Gathers codeword c row by row, changes row r, then writes all 64 bytes back, parity included.
  for (int i = 0; i < 64; ++i) word[i] = strip[OffsetOf(i, c, columns)];
  word[r] = value;
  kelvane_test::LibfecCode(64, 16).Encode(word.data());
  for (int i = 0; i < 64; ++i) strip[OffsetOf(i, c, columns)] = word[i];
}

uint8_t CodewordByte(const Bytes& strip, int c, int r) {
  return strip[OffsetOf(r, c, strip.size() == 2912 ? 44 : 28)];
}

// encode(decode(strip)) is the strip again, spare tail aside, and the card is the one given.
void ExpectRoundTrip(const Bytes& strip, const Bytes& card, const std::string& what) {
  // The 0xEE fill marks bytes the decoder leaves unwritten; the buffer is cut to the card's length
  // before the comparison, so a short card is compared on its 1308 bytes.
  Bytes decoded(2076, 0xEE);
  const CardCheckResult r =
      DecodeRawStrip(strip.data(), static_cast<int>(strip.size()), decoded.data());
  // An ASSERT here returns only from this helper, so the calling loops go on to their next card.
  ASSERT_TRUE(r.passed()) << what << ": " << DescribeCardCheck(r);
  decoded.resize(card.size());
  EXPECT_EQ(decoded, card) << what;
  Bytes again = Encoded(decoded);
  // The stream ends where the codewords end: a long strip's 44 * 64 = 2816 stream bytes fill 27
  // blocks of 102 with 62 bytes left, ending at 104 * 27 + 2 + 62 = 2872; a short strip's 28 * 64
  // = 1792 bytes end at 104 * 17 + 2 + 58 = 1828.
  const int streamEnd = strip.size() == 2912 ? 2872 : 1828;
  EXPECT_EQ(Bytes(again.begin(), again.begin() + streamEnd),
            Bytes(strip.begin(), strip.begin() + streamEnd))
      << what;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(DecodeRawStrip, ExampleStripsGiveTheirCards) {
  const std::string dir = std::string(KELVANE_SOURCE_DIR) + "/examples/";
  for (const char* name : {"long-1", "long-2", "long-3", "short-1", "short-2", "short-3"}) {
    const Bytes strip = ReadFile(dir + "strip-" + name + ".raw");
    const Bytes card = ReadFile(dir + "card-" + name + ".bin");
    ASSERT_FALSE(strip.empty()) << name;
    ExpectRoundTrip(strip, card, name);
  }
}

TEST(DecodeRawStrip, EveryTestCardRoundTrips) {
  std::vector<std::pair<std::string, Bytes>> cards;
  for (const Form f : {kLong, kShort}) {
    for (uint32_t seed : {0u, 1u, 5u, 42u, 99u, 1234u})
      cards.emplace_back("seed " + std::to_string(seed),
                         examples::MakeSyntheticCard(seed, f.cardLength));
    cards.emplace_back("all zero", Bytes(f.cardLength, 0x00));
    cards.emplace_back("all 0xFF", Bytes(f.cardLength, 0xFF));
  }
  for (const auto& [what, card] : cards) ExpectRoundTrip(Encoded(card), card, what);
}

TEST(DecodeRawStrip, SpareTailIsNeitherReadNorChecked) {
  const Bytes card = examples::MakeSyntheticCard(7, 1308);
  Bytes strip = Encoded(card);
  // The short strip's tail, bytes 1828 to 1871, is filled with i * 37 cut to a byte, so any read
  // or check of it would change the result.
  for (size_t i = 1828; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(i * 37);
  ExpectRoundTrip(strip, card, "garbled tail");
}

// Each check, made to fail alone on a strip whose codewords are all valid.
TEST(DecodeRawStrip, RefusesNamingTheCheckThatFailed) {
  struct Case {
    const char* what;
    Form form;
    void (*spoil)(Bytes&);
    CardCheck failed;
    int where;
    const char* named;  // in the description
  };
  // Codeword 0's rows are the header chunk's bytes, as the descriptions show; where is the byte,
  // block or codeword index the result points at, or -1 for the checks over sums.
  const Case cases[] = {
      {"template byte 3 (form)", kLong, [](Bytes& s) { RewriteCodewordByte(s, 0, 3, 0x01); },
       CardCheck::HeaderTemplate, 3,
       "header chunk byte 3 is 0x01 where the header template has 0x02"},
      {"NINTENDO spelt wrong", kShort, [](Bytes& s) { RewriteCodewordByte(s, 0, 26, 'M'); },
       CardCheck::HeaderTemplate, 26, "header chunk byte 26"},
      {"data checksum high byte", kLong,
       [](Bytes& s) { RewriteCodewordByte(s, 0, 19, CodewordByte(s, 0, 19) ^ 0x40); },
       CardCheck::DataChecksum, -1, "data checksum (header chunk bytes 19-20)"},
      {"data checksum low byte", kShort,
       [](Bytes& s) { RewriteCodewordByte(s, 0, 20, CodewordByte(s, 0, 20) + 1); },
       CardCheck::DataChecksum, -1, "data checksum"},
      {"a data byte", kLong,
       [](Bytes& s) { RewriteCodewordByte(s, 17, 5, CodewordByte(s, 17, 5) ^ 0x01); },
       CardCheck::DataChecksum, -1, "but the card data gives"},
      {"header XOR", kLong,
       [](Bytes& s) { RewriteCodewordByte(s, 0, 46, CodewordByte(s, 0, 46) ^ 0x10); },
       CardCheck::HeaderXor, -1, "header XOR (header chunk byte 46)"},
      {"a card header byte", kShort,
       [](Bytes& s) { RewriteCodewordByte(s, 0, 40, CodewordByte(s, 0, 40) ^ 0x10); },
       CardCheck::HeaderXor, -1, "header XOR"},
      {"global checksum", kShort,
       [](Bytes& s) { RewriteCodewordByte(s, 0, 47, CodewordByte(s, 0, 47) ^ 0x80); },
       CardCheck::GlobalChecksum, -1, "global checksum (header chunk byte 47)"},
      // +1 on a high byte and -1 on the next high byte keep the word sum; the chunk XOR moves.
      {"data changed under the same sum", kLong,
       [](Bytes& s) {
         RewriteCodewordByte(s, 3, 0, CodewordByte(s, 3, 0) + 1);
         RewriteCodewordByte(s, 3, 2, CodewordByte(s, 3, 2) - 1);
       },
       CardCheck::GlobalChecksum, -1, "global checksum"},
      {"block header", kLong, [](Bytes& s) { s[104 * 12 + 1] ^= 0x01; }, CardCheck::BlockHeaders,
       12, "block 12"},
      {"a codeword byte, parity left", kShort, [](Bytes& s) { s[OffsetOf(9, 27, 28)] ^= 0x08; },
       CardCheck::CodewordParity, 27, "codeword 27"},
  };
  for (const Case& c : cases) {
    Bytes strip = Encoded(examples::MakeSyntheticCard(3, c.form.cardLength));
    c.spoil(strip);
    Bytes card(2076);
    const CardCheckResult r = DecodeRawStrip(strip.data(), c.form.stripLength, card.data());
    EXPECT_EQ(r.failed, c.failed) << c.what << ": " << DescribeCardCheck(r);
    EXPECT_EQ(r.where, c.where) << c.what;
    EXPECT_NE(DescribeCardCheck(r).find(c.named), std::string::npos)
        << c.what << ": " << DescribeCardCheck(r);
    EXPECT_EQ(CheckCardStrip(strip.data(), c.form.stripLength).failed, c.failed) << c.what;
  }
}

TEST(DecodeRawStrip, ChecksumValuesAreTheStripsAndTheCards) {
  const Bytes card = examples::MakeSyntheticCard(11, 2076);
  Bytes strip = Encoded(card);
  // Header bytes 19 and 20 hold the data checksum, high byte first; flipping bit 0x40 of the high
  // byte moves the stored value by 0x4000, for example from 0x1234 to 0x5234, while the expected
  // value, taken from the card data, stays.
  const unsigned written = CodewordByte(strip, 0, 19) * 256u + CodewordByte(strip, 0, 20);
  RewriteCodewordByte(strip, 0, 19, CodewordByte(strip, 0, 19) ^ 0x40);
  const CardCheckResult r = CheckCardStrip(strip.data(), 2912);
  EXPECT_EQ(r.found, written ^ 0x4000);
  EXPECT_EQ(r.expected, written);
}

TEST(DecodeRawStrip, RefusesLengthsThatAreNoRawStrip) {
  const Bytes strip = Encoded(examples::MakeSyntheticCard(1, 2076));
  // One byte short of a long strip, the two card lengths, one byte over a short strip, and zero.
  for (int length : {2911, 2076, 1308, 1873, 0}) {
    EXPECT_EQ(CheckCardStrip(strip.data(), length).failed, CardCheck::StripLength) << length;
  }
}

TEST(DecodeRawStrip, LongStripWithAShortHeaderChunkIsRefused) {
  // A short card's header chunk in a long strip: the template bytes of the form differ.
  const Bytes shortStrip = Encoded(examples::MakeSyntheticCard(2, 1308));
  Bytes strip = Encoded(examples::MakeSyntheticCard(2, 2076));
  // Rows 0 to 47 of codeword 0 are copied from the short strip, each with its parity renewed, so
  // the long strip carries the short form's template and must fail that check.
  for (int r = 0; r < 48; ++r) RewriteCodewordByte(strip, 0, r, CodewordByte(shortStrip, 0, r));
  EXPECT_EQ(CheckCardStrip(strip.data(), 2912).failed, CardCheck::HeaderTemplate);
}

}  // namespace
}  // namespace varn
