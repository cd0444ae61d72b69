/*
 * Tests RsBlockCodec, which checks sizes and then hands the block to the process-wide backend,
 * native by default. Mode 1 recomputes the bytes marked in the map from the others; mode 0
 * corrects errors plus marked erasures. A failure returns -1 and leaves the word as received.
 * Expected values come from the header codewords, a counting reference codeword and libfec. Parity
 * is stored complemented, so an all-zero message has all-0xFF parity.
 */
#include "varnlib/coding/rs_block_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>
#include <vector>

#include "tests/coding/libfec_oracle.h"
#include "varnlib/coding/card_format.h"

namespace varn {
namespace {

using Bytes = std::vector<uint8_t>;

// This is the expected parity of the message 0, 1, ..., 47; CountingCodeword joins the two into
// the reference codeword.
constexpr std::array<uint8_t, 16> kCountingMessageParity = {
    0x68, 0xB9, 0x51, 0x63, 0xE4, 0xDF, 0x20, 0xE0, 0x06, 0x08, 0x25, 0xAE, 0x46, 0xB5, 0x04, 0xD8};

Bytes CountingCodeword() {
  Bytes word(64);
  std::iota(word.begin(), word.begin() + 48, 0);
  std::copy(kCountingMessageParity.begin(), kCountingMessageParity.end(), word.begin() + 48);
  return word;
}

// Marking the last parityCount bytes makes mode 1 write the parity there.
Bytes EncodeErasures(int length, int parityCount) {
  Bytes map(length, 0);
  std::fill(map.end() - parityCount, map.end(), 1);
  return map;
}

// Mode 0 with an empty map, so every change the codec makes is an error correction.
int Correct(Bytes& word, int parityCount = 16) {
  const Bytes none(word.size(), 0);
  return RsBlockCodec(word.data(), none.data(), static_cast<int>(word.size()), parityCount, 0);
}

TEST(RsBlockCodec, KnownParities) {
  struct Case {
    const char* name;
    Bytes message;
    Bytes expectedParity;
  };
  const Bytes counting = CountingCodeword();
  const Case cases[] = {
      {"long header", Bytes(kLongHeaderCodeword.begin(), kLongHeaderCodeword.begin() + 8),
       Bytes(kLongHeaderCodeword.begin() + 8, kLongHeaderCodeword.end())},
      {"short header", Bytes(kShortHeaderCodeword.begin(), kShortHeaderCodeword.begin() + 8),
       Bytes(kShortHeaderCodeword.begin() + 8, kShortHeaderCodeword.end())},
      {"all zero message", Bytes(48, 0), Bytes(16, 0xFF)},
      {"counting message", Bytes(counting.begin(), counting.begin() + 48),
       Bytes(kCountingMessageParity.begin(), kCountingMessageParity.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.message.size()) + 16;
    Bytes word = c.message;
    // The 0x5A fill shows that the parity is overwritten whatever it held before.
    word.resize(n, 0x5A);  // any starting parity
    const Bytes map = EncodeErasures(n, 16);
    EXPECT_EQ(RsBlockCodec(word.data(), map.data(), n, 16, 1), 16);
    EXPECT_EQ(Bytes(word.begin() + n - 16, word.end()), c.expectedParity);
    // Repeating the encode reports 0 once the parity already matches.
    EXPECT_EQ(RsBlockCodec(word.data(), map.data(), n, 16, 1), 0) << "parity already right";
    EXPECT_EQ(Correct(word), 0);
  }
}

TEST(RsBlockCodec, RefusesOversizeAndNegativeSizesWithoutTouchingTheWord) {
  struct Case {
    int length, parityCount;
  };
  for (const Case c : {Case{65, 16}, Case{64, 17}, Case{-1, 16}, Case{64, -2}}) {
    Bytes word = CountingCodeword();
    // One byte is flipped so that any correction attempted despite the refusal would show as a
    // change.
    word[3] ^= 1;
    const Bytes before = word;
    const Bytes map(80, 0);
    EXPECT_EQ(RsBlockCodec(word.data(), map.data(), c.length, c.parityCount, 0), -1)
        << c.length << "/" << c.parityCount;
    EXPECT_EQ(word, before);
  }
}

TEST(RsBlockCodec, CorrectsUpToEightErrorsAnywhere) {
  std::mt19937 rng(7);
  const Bytes good = CountingCodeword();
  // For 1 to 8 errors, that is up to 16/2, at random distinct positions with nonzero XORs, the
  // result must equal the error count.
  for (int errors = 1; errors <= 8; ++errors) {
    for (int trial = 0; trial < 50; ++trial) {
      Bytes word = good;
      std::vector<int> positions(64);
      std::iota(positions.begin(), positions.end(), 0);
      std::shuffle(positions.begin(), positions.end(), rng);
      for (int k = 0; k < errors; ++k) word[positions[k]] ^= static_cast<uint8_t>(1 + rng() % 255);
      ASSERT_EQ(Correct(word), errors);
      ASSERT_EQ(word, good);
    }
  }
}

TEST(RsBlockCodec, BeyondEightErrorsFailsOrLandsOnAnotherCodeword) {
  std::mt19937 rng(11);
  const kelvane_test::LibfecCode oracle(64, 16);
  const Bytes good = CountingCodeword();
  int failures = 0;
  for (int trial = 0; trial < 400; ++trial) {
    Bytes word = good;
    // Nine or ten errors, past t = 8.
    const int errors = 9 + trial % 2;
    std::vector<int> positions(64);
    std::iota(positions.begin(), positions.end(), 0);
    std::shuffle(positions.begin(), positions.end(), rng);
    for (int k = 0; k < errors; ++k) word[positions[k]] ^= static_cast<uint8_t>(1 + rng() % 255);
    const Bytes received = word;
    const int result = Correct(word);
    if (result < 0) {
      ++failures;
      EXPECT_EQ(word, received) << "a failed call must leave the word as received";
    } else {
      EXPECT_TRUE(oracle.IsValid(word.data())) << "a success must be a true codeword";
      EXPECT_NE(word, good);
    }
  }
  // More than 390 of the 400 must fail. Each of the rest must be a valid codeword other than the
  // original.
  EXPECT_GT(failures, 390);
}

TEST(RsBlockCodec, HeaderCodewordWithEightBytesChanged) {
  for (const auto& header : {kLongHeaderCodeword, kShortHeaderCodeword}) {
    Bytes word(header.begin(), header.end());
    EXPECT_EQ(Correct(word), 0);
    // This changes bytes 0, 3, ..., 21 of the 24-byte header codeword, eight errors, which is the
    // most it can correct.
    for (int i = 0; i < 24; i += 3) word[i] ^= 0xA5;
    EXPECT_EQ(Correct(word), 8);
    EXPECT_EQ(word, Bytes(header.begin(), header.end()));
  }
}

TEST(RsBlockCodec, ErasureLimitsInBothModes) {
  struct Case {
    const char* name;
    int erasures;
    int errors;
    int encodeMode;
    int expected;
  };
  // Mode 1 accepts 16 erasures where mode 0 refuses them. Mixed cases succeed at 12 + 2 × 2 = 16
  // and at 4 + 2 × 6 = 16 but fail at 13 + 2 × 2 = 17. A success returns erasures plus errors.
  const Case cases[] = {
      {"15 erasures", 15, 0, 0, 15},
      {"16 erasures, correct mode", 16, 0, 0, -1},
      {"16 erasures, encode mode", 16, 0, 1, 16},
      {"17 erasures, encode mode", 17, 0, 1, -1},
      {"12 erasures and 2 errors", 12, 2, 0, 14},
      {"13 erasures and 2 errors", 13, 2, 0, -1},
      {"4 erasures and 6 errors", 4, 6, 0, 10},
  };
  const Bytes good = CountingCodeword();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes word = good;
    Bytes map(64, 0);
    // Erasures from position 5 on, every third byte; errors after them.
    for (int k = 0; k < c.erasures; ++k) {
      // Erasures sit at 5, 8, 11, ... (at most 53 for 17 erasures) and errors at 60, 59, ... (at
      // least 55), so the two never overlap. In mode 1 the erased message bytes are rebuilt too.
      map[5 + 3 * k] = 1;
      word[5 + 3 * k] ^= 0x3C;
    }
    for (int k = 0; k < c.errors; ++k) word[60 - k] ^= 0xC3;
    const Bytes received = word;
    EXPECT_EQ(RsBlockCodec(word.data(), map.data(), 64, 16, c.encodeMode), c.expected);
    EXPECT_EQ(word, c.expected >= 0 ? good : received);
  }
}

TEST(RsBlockCodec, OtherLengthsAndParityCounts) {
  struct Case {
    int length, parityCount;
  };
  std::mt19937 rng(3);
  // The shape 17/16 leaves a single message byte.
  for (const Case c : {Case{24, 16}, Case{32, 16}, Case{64, 8}, Case{40, 10}, Case{17, 16}}) {
    SCOPED_TRACE(::testing::Message() << c.length << "/" << c.parityCount);
    const kelvane_test::LibfecCode oracle(c.length, c.parityCount);
    Bytes word(c.length);
    for (auto& b : word) b = static_cast<uint8_t>(rng());
    const Bytes map = EncodeErasures(c.length, c.parityCount);
    ASSERT_EQ(RsBlockCodec(word.data(), map.data(), c.length, c.parityCount, 1), c.parityCount);
    ASSERT_TRUE(oracle.IsValid(word.data()));
    const Bytes good = word;
    const int t = c.parityCount / 2;
    // The positions (7k) mod length stay distinct for every shape here, giving exactly t errors;
    // for length 17 they are 0, 7, 14, 4, 11, 1, 8, 15.
    for (int k = 0; k < t; ++k) word[(k * 7) % c.length] ^= 0x81;
    EXPECT_EQ(Correct(word, c.parityCount), t);
    EXPECT_EQ(word, good);
  }
}

TEST(RsBlockCodecBackend, IsProcessWideAndDefaultsToNative) {
  EXPECT_EQ(GetRsCodecBackend(), &NativeRsBlockCodec);
  // calls is static so the lambda can count without a capture.
  static int calls = 0;
  SetRsCodecBackend([](uint8_t*, const uint8_t*, int, int, int) {
    ++calls;
    return 5;
  });
  Bytes word = CountingCodeword();
  EXPECT_EQ(Correct(word), 5);
  EXPECT_EQ(calls, 1);
  Bytes oversized(80);
  // The size check runs before the backend, so the oversized call never reaches the counting
  // lambda.
  EXPECT_EQ(RsBlockCodec(oversized.data(), oversized.data(), 65, 16, 0), -1);
  EXPECT_EQ(calls, 1) << "the limit test comes before any backend";
  // Passing nullptr restores the native default, so later tests are unaffected.
  SetRsCodecBackend(nullptr);
  EXPECT_EQ(GetRsCodecBackend(), &NativeRsBlockCodec);
}

}  // namespace
}  // namespace varn
