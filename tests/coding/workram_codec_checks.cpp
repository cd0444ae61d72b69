/*
 * Runs the codec checks shared by every backend, each call going through a CodecCall.
 * ExpectListedCases feeds fixed words through encode mode, correct mode and the erasure limits: a
 * counting codeword and two header codewords. ExpectAgreementWithLibfec draws damaged random words
 * from a fixed seed. It takes the expected result and bytes from the libfec oracle, adjusted to
 * the codec's erasure counting and distance bound. It can also require a reference backend to
 * match result and bytes exactly.
 */
#include "tests/coding/workram_codec_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>
#include <vector>

#include "tests/coding/libfec_oracle.h"

namespace kelvane_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Fixed 24-byte codewords that correct mode must accept unchanged at length 24 with 16 parity
// bytes.
const Bytes kLongHeader = {0x00, 0x03, 0x00, 0x19, 0x40, 0x10, 0x00, 0x2C, 0x0E, 0x88, 0xED, 0x82,
                           0x50, 0x67, 0xFB, 0xD1, 0x43, 0xEE, 0x03, 0xC6, 0xC6, 0x2B, 0x2C, 0x93};
const Bytes kShortHeader = {0x00, 0x02, 0x00, 0x01, 0x40, 0x10, 0x00, 0x1C, 0x10, 0x6F, 0x40, 0xDA,
                            0x39, 0x25, 0x8E, 0xE0, 0x7B, 0xB5, 0x98, 0xB6, 0x5B, 0xCF, 0x7F, 0x72};
// The parity that encode mode must produce for the counting message.
const Bytes kCountingParity = {0x68, 0xB9, 0x51, 0x63, 0xE4, 0xDF, 0x20, 0xE0,
                               0x06, 0x08, 0x25, 0xAE, 0x46, 0xB5, 0x04, 0xD8};

// A valid 64-byte codeword: message bytes 0 to 47 followed by the 16 bytes of kCountingParity.
Bytes CountingCodeword() {
  Bytes cw(64);
  std::iota(cw.begin(), cw.begin() + 48, 0);
  std::copy(kCountingParity.begin(), kCountingParity.end(), cw.begin() + 48);
  return cw;
}

}  // namespace

void ExpectListedCases(const CodecCall& codec) {
  const Bytes valid = CountingCodeword();
  Bytes parityErased(64, 0);
  std::fill(parityErased.begin() + 48, parityErased.end(), 1);
  const Bytes none(64, 0);

  // Encode: any starting parity gives the known parity; the right parity already gives 0.
  for (int fill : {0x00, 0xFF, 0x5A}) {
    Bytes cw = valid;
    std::fill(cw.begin() + 48, cw.end(), static_cast<uint8_t>(fill));
    // The result 16 counts every declared erasure, not only the parity bytes whose value changed.
    EXPECT_EQ(codec(cw.data(), parityErased.data(), 64, 16, 1), 16) << "fill " << fill;
    EXPECT_EQ(cw, valid);
  }
  {
    Bytes cw = valid;
    EXPECT_EQ(codec(cw.data(), parityErased.data(), 64, 16, 1), 0);
    EXPECT_EQ(cw, valid);
  }
  // An all-zero message has all-zero field parity, stored as 0xFF.
  {
    Bytes cw(64, 0);
    EXPECT_EQ(codec(cw.data(), parityErased.data(), 64, 16, 1), 16);
    EXPECT_TRUE(std::all_of(cw.begin() + 48, cw.end(), [](uint8_t b) { return b == 0xFF; }));
  }

  // Correct mode: k changed bytes anywhere, message and parity, 0..8 restored; 9 or 10 fail.
  std::mt19937 rng(7);
  for (int k = 0; k <= 10; ++k) {
    Bytes cw = valid;
    // Offsets (7i + 3) mod 64 stay distinct for i < 64 because 7 is odd, so k bytes really change,
    // and a nonzero XOR makes each one wrong; for k = 3 they are 3, 10 and 17.
    for (int i = 0; i < k; ++i) cw[(i * 7 + 3) % 64] ^= static_cast<uint8_t>(1 + rng() % 255);
    const int result = codec(cw.data(), none.data(), 64, 16, 0);
    if (k <= 8) {
      EXPECT_EQ(result, k);
      EXPECT_EQ(cw, valid);
    } else {
      EXPECT_EQ(result, -1) << k << " changed bytes";
    }
  }

  // Header codewords: valid as they stand; 8 of 24 bytes changed are restored.
  for (const Bytes& header : {kLongHeader, kShortHeader}) {
    Bytes cw = header;
    EXPECT_EQ(codec(cw.data(), none.data(), 24, 16, 0), 0);
    for (int i = 0; i < 8; ++i) cw[3 * i + 1] ^= 0xA5;
    EXPECT_EQ(codec(cw.data(), none.data(), 24, 16, 0), 8);
    EXPECT_EQ(cw, header);
  }

  // Erasures: limits in correct mode (fewer than 2t) and encode mode (at most 2t).
  struct ErasureCase {
    int erasures;
    int errors;
    int encodeMode;
    int expected;
  };
  // Each erasure costs one unit of the 2t = 16 budget and each error two. So 12 + 2·2 = 16 passes
  // with result 14, while 13 + 2·2 = 17 fails. Sixteen erasures alone pass only in encode mode,
  // and 17 fail even there.
  const ErasureCase cases[] = {
      {15, 0, 0, 15}, {16, 0, 0, -1}, {16, 0, 1, 16},
      {12, 2, 0, 14}, {13, 2, 0, -1}, {17, 0, 1, -1},
  };
  for (const ErasureCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.erasures << " erasures, " << c.errors << " errors, mode " << c.encodeMode);
    Bytes cw = valid, map(64, 0);
    for (int i = 0; i < c.erasures; ++i) {
      map[i * 3] = 1;
      // Erased bytes at 0, 3, 6, … are each made wrong by 0x33; errors at 1, 4, 7, … never land on
      // an erased position.
      cw[i * 3] ^= 0x33;
    }
    for (int i = 0; i < c.errors; ++i) cw[i * 3 + 1] ^= 0x0F;
    const int result = codec(cw.data(), map.data(), 64, 16, c.encodeMode);
    EXPECT_EQ(result, c.expected);
    if (c.expected >= 0) {
      EXPECT_EQ(cw, valid);
    }
  }
}

void ExpectAgreementWithLibfec(const CodecCall& codec, int cases, const CodecCall& reference) {
  struct Shape {
    int length;
    int parityCount;
    int share;  // of 20
  };
  // The shares add up to 20, so cases = 20000 gives the shapes 12000, 6000, 1000 and 1000 trials.
  const Shape shapes[] = {{64, 16, 12}, {24, 16, 6}, {32, 16, 1}, {64, 8, 1}};
  std::mt19937 rng(20261214);
  long successes = 0, failures = 0;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(::testing::Message() << "n=" << shape.length << " 2t=" << shape.parityCount);
    const LibfecCode oracle(shape.length, shape.parityCount);
    const int n = shape.length;
    std::vector<int> positions(n);
    std::iota(positions.begin(), positions.end(), 0);
    const int trials = cases * shape.share / 20;
    for (int trial = 0; trial < trials; ++trial) {
      Bytes sent(n);
      for (auto& b : sent) b = static_cast<uint8_t>(rng());
      oracle.Encode(sent.data());

      const bool encodeMode = rng() % 2 == 0;
      // A quarter of trials draw 0 to 2t + 1 erasures, one past what encode mode accepts; the rest
      // draw 0 to 4.
      const int erasures = rng() % 4 == 0 ? static_cast<int>(rng() % (shape.parityCount + 2))
                                          : static_cast<int>(rng() % 5);
      const int errors = static_cast<int>(rng() % 11);
      std::shuffle(positions.begin(), positions.end(), rng);
      Bytes received = sent, erasureMap(n, 0);
      // The k < n guards cap the damage at the word length: with n = 24, 17 erasures and 10
      // errors, only 7 errors are placed.
      for (int k = 0; k < erasures && k < n; ++k) {
        // Flags take random nonzero values, so the codec is expected to treat any nonzero map byte
        // as an erasure; the replacement byte may equal the sent one.
        erasureMap[positions[k]] = static_cast<uint8_t>(1 + rng() % 255);
        received[positions[k]] = static_cast<uint8_t>(rng());
      }
      for (int k = erasures; k < erasures + errors && k < n; ++k) {
        received[positions[k]] ^= static_cast<uint8_t>(1 + rng() % 255);
      }

      Bytes ours = received, theirs = received;
      const bool receivedValid = oracle.IsValid(received.data());
      int expected = -1;
      if (receivedValid) {
        expected = 0;
      } else if (erasures < shape.parityCount || (encodeMode && erasures == shape.parityCount)) {
        expected = oracle.Decode(theirs.data(), erasureMap.data());
        // libfec counts only the bytes it changed, where the codec counts every erasure; and
        // libfec accepts a codeword beyond the bound 2 * errors + erasures <= 2t, the codec not.
        if (expected >= 0) {
          int changed = 0;
          for (int i = 0; i < n; ++i) changed += erasureMap[i] == 0 && theirs[i] != received[i];
          // For example, 4 erasures with 6 changed bytes give 2·6 + 4 = 16 ≤ 16 and a result of
          // 10, while 7 changed bytes give 18 and -1.
          expected = 2 * changed + erasures <= shape.parityCount ? erasures + changed : -1;
          if (expected < 0) theirs = received;
        }
      }
      const int result =
          codec(ours.data(), erasureMap.data(), n, shape.parityCount, encodeMode ? 1 : 0);
      ASSERT_EQ(result, expected) << "trial " << trial << " erasures " << erasures << " errors "
                                  << errors << " encode " << encodeMode;
      if (result >= 0) {
        ++successes;
        ASSERT_EQ(ours, expected == 0 ? received : theirs) << "trial " << trial;
        // Within the bound, the decoded word must be the sent one, not just some codeword.
        if (2 * errors + erasures <= shape.parityCount) {
          ASSERT_EQ(ours, sent);
        }
      } else {
        ++failures;
        ASSERT_EQ(ours, received) << "trial " << trial << ": a failed call leaves the word";
      }
      // The default empty CodecCall skips this step. Otherwise the reference decodes its own copy
      // of the received word and must match both result and bytes.
      if (reference) {
        Bytes native = received;
        ASSERT_EQ(
            reference(native.data(), erasureMap.data(), n, shape.parityCount, encodeMode ? 1 : 0),
            result)
            << "trial " << trial;
        ASSERT_EQ(native, ours) << "trial " << trial;
      }
    }
  }
  // Both classes must be well represented for the comparison to mean anything.
  EXPECT_GT(successes, cases / 3);
  // The thresholds scale with cases; for 20000 they need more than 6666 successes and more than
  // 2000 failures.
  EXPECT_GT(failures, cases / 10);
}

}  // namespace kelvane_test
