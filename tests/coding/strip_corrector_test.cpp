/*
 * Checks CorrectRawStrip on strips that EncodeCardBinary builds from synthetic cards. Each test
 * damages chosen bytes, runs the corrector, and compares the strip with the undamaged encoding,
 * along with the return code and CorrectionReport fields. A success must restore every byte. A
 * refusal (-2 for a wrong length, -3 for an uncorrectable codeword) must leave the buffer exactly
 * as it was passed in.
 */
#include "varnlib/coding/strip_corrector.h"

#include <gtest/gtest.h>

#include <vector>

#include "examples/generator/synthetic_card.h"
#include "varnlib/coding/card_encoder.h"
#include "varnlib/coding/card_format.h"

namespace varn {
namespace {

using Bytes = std::vector<uint8_t>;

// Maps a stream index to its strip offset: each run of 102 stream bytes fills a 104-byte block
// after that block's first 2 bytes, so s = 102 gives 104 + 2 + 0 = 106.
int StripOffsetOfStream(int s) {
  return 104 * (s / 102) + 2 + s % 102;
}

// The vector always has the long raw strip's 2912 bytes whatever cardLength is, and the encoder
// must report 0.
Bytes EncodedStrip(int cardLength, uint32_t seed = 42) {
  const Bytes card = examples::MakeSyntheticCard(seed, cardLength);
  Bytes strip(2912, 0x77);
  EXPECT_EQ(EncodeCardBinary(card.data(), strip.data(), cardLength), 0);
  return strip;
}

TEST(CorrectRawStrip, RefusesOtherLengths) {
  for (int length : {2911, 2076, 1873, 0}) {
    Bytes strip = EncodedStrip(2076);
    strip[10] ^= 1;
    const Bytes before = strip;
    EXPECT_EQ(CorrectRawStrip(strip.data(), length), -2) << length;
    EXPECT_EQ(strip, before);
  }
}

TEST(CorrectRawStrip, RepairsEightBytesOfOneCodewordAndRefusesNine) {
  struct Case {
    int cardLength, stripLength, columns;
  };
  for (const Case c : {Case{2076, 2912, 44}, Case{1308, 1872, 28}}) {
    const Bytes good = EncodedStrip(c.cardLength);
    for (int column : {0, 7, c.columns - 1}) {
      Bytes strip = good;
      // Rows spread over message and parity.
      for (int r = 0; r < 8; ++r)
        strip[StripOffsetOfStream((r * 8 + 1) * c.columns + column)] ^= 0x5A;
      CorrectionReport report;
      EXPECT_EQ(CorrectRawStrip(strip.data(), c.stripLength, &report), 0);
      EXPECT_EQ(strip, good);
      EXPECT_EQ(report.codewordResults[column], 8);

      strip = good;
      // Rows 0, 7, …, 56 give nine bytes of the same codeword, one more than it can repair.
      for (int r = 0; r < 9; ++r) strip[StripOffsetOfStream((r * 7) * c.columns + column)] ^= 0x5A;
      const Bytes damaged = strip;
      EXPECT_EQ(CorrectRawStrip(strip.data(), c.stripLength, &report), -3);
      EXPECT_EQ(report.failedCodeword, column);
      EXPECT_EQ(strip, damaged) << "no data byte changes on failure";
    }
  }
}

TEST(CorrectRawStrip, RepairsABurstOfEightRows) {
  const Bytes good = EncodedStrip(2076);
  Bytes strip = good;
  // The 352 consecutive stream bytes are 8 rows of 44 columns, so each codeword of the long strip
  // loses at most 8 bytes; a zero may already be right.
  for (int s = 1000; s < 1000 + 352; ++s) strip[StripOffsetOfStream(s)] = 0;
  EXPECT_EQ(CorrectRawStrip(strip.data(), 2912), 0);
  EXPECT_EQ(strip, good);
}

TEST(CorrectRawStrip, HeaderCodewordDamage) {
  const Bytes good = EncodedStrip(2076);
  Bytes strip = good;
  for (int b = 0; b < 8; ++b) strip[104 * b + (b % 2)] ^= 0xFF;  // 8 of 24 header bytes
  for (int b = 12; b < 28; ++b) strip[104 * b] = 0x99;           // later copies: never read
  CorrectionReport report;
  EXPECT_EQ(CorrectRawStrip(strip.data(), 2912, &report), 0);
  EXPECT_EQ(report.headerResult, 8);
  EXPECT_EQ(strip, good);

  strip = good;
  for (int b = 0; b < 9; ++b) strip[104 * b + 1] ^= 0x0F;
  const Bytes damaged = strip;
  EXPECT_EQ(CorrectRawStrip(strip.data(), 2912, &report), -3);
  // A header failure is reported with failedCodeword -1 instead of a column index.
  EXPECT_EQ(report.failedCodeword, -1);
  EXPECT_EQ(strip, damaged);
}

TEST(CorrectRawStrip, LeavesSpareTailAndBytesPastTheStripAlone) {
  Bytes strip = EncodedStrip(1308);
  // Bytes from 1828, where the short layout's stream ends, up to 2912 get a pattern; correcting
  // with length 1872 must undo only the flip at byte 500.
  for (int i = 1828; i < 2912; ++i) strip[i] = static_cast<uint8_t>(i * 31);
  const Bytes before = strip;
  strip[500] ^= 0x11;
  EXPECT_EQ(CorrectRawStrip(strip.data(), 1872), 0);
  EXPECT_EQ(strip, before);
}

}  // namespace
}  // namespace varn
