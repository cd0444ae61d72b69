// The native codec against libfec on random received words: the same result class, and the
// same bytes and count whenever both succeed.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "tests/coding/libfec_oracle.h"
#include "varnlib/coding/rs_block_codec.h"

namespace varn {
namespace {

struct Shape {
  int length;
  int parityCount;
  int cases;
};

// What our codec must answer, given libfec's answer on the same word and erasures.
int ExpectedResult(int libfecResult, int libfecErrors, int erasures, int parityCount,
                   bool encodeMode, bool receivedValid) {
  if (receivedValid) return 0;
  // libfec accepts 2t erasures in any call; we only do in encode mode.
  if (!encodeMode && erasures >= parityCount) return -1;
  // libfec does not hold the error locator to floor((2t - e) / 2): beyond that bound it may
  // still land on some codeword, where a bounded-distance decoder must refuse.
  if (libfecResult >= 0 && 2 * libfecErrors + erasures > parityCount) return -1;
  return libfecResult;
}

TEST(RsLibfecAgreement, RandomWordsErrorsAndErasures) {
  const Shape shapes[] = {{64, 16, 60000}, {24, 16, 40000}, {32, 16, 5000}, {64, 8, 5000}};
  std::mt19937 rng(20261214);
  long successes = 0, failures = 0;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(::testing::Message() << "n=" << shape.length << " 2t=" << shape.parityCount);
    const kelvane_test::LibfecCode oracle(shape.length, shape.parityCount);
    const int n = shape.length;
    std::vector<int> positions(n);
    std::iota(positions.begin(), positions.end(), 0);
    for (int trial = 0; trial < shape.cases; ++trial) {
      std::vector<uint8_t> sent(n);
      for (auto& b : sent) b = static_cast<uint8_t>(rng());
      oracle.Encode(sent.data());

      const bool encodeMode = rng() % 2 == 0;
      // Mostly few erasures, sometimes the whole parity budget.
      const int erasures = rng() % 4 == 0 ? static_cast<int>(rng() % (shape.parityCount + 1))
                                          : static_cast<int>(rng() % 5);
      const int errors = static_cast<int>(rng() % 11);
      std::shuffle(positions.begin(), positions.end(), rng);
      std::vector<uint8_t> received = sent, erasureMap(n, 0);
      for (int k = 0; k < erasures && k < n; ++k) {
        erasureMap[positions[k]] = 1;
        received[positions[k]] = static_cast<uint8_t>(rng());  // may happen to be right
      }
      for (int k = erasures; k < erasures + errors && k < n; ++k) {
        received[positions[k]] ^= static_cast<uint8_t>(1 + rng() % 255);
      }

      std::vector<uint8_t> ours = received, theirs = received;
      const int libfecResult = oracle.Decode(theirs.data(), erasureMap.data());
      int libfecErrors = 0;
      for (int i = 0; i < n; ++i) libfecErrors += erasureMap[i] == 0 && theirs[i] != received[i];
      const int expected = ExpectedResult(libfecResult, libfecErrors, erasures, shape.parityCount,
                                          encodeMode, oracle.IsValid(received.data()));
      const int result =
          RsBlockCodec(ours.data(), erasureMap.data(), n, shape.parityCount, encodeMode ? 1 : 0);
      ASSERT_EQ(result < 0, expected < 0)
          << "trial " << trial << " erasures " << erasures << " errors " << errors << " ours "
          << result << " libfec " << libfecResult;
      if (result >= 0) {
        ++successes;
        ASSERT_EQ(ours, expected == 0 ? received : theirs) << "trial " << trial;
        // Every declared erasure counts, plus each other byte the correction changed. libfec
        // leaves out an erased byte that already held its right value.
        int changedErrors = 0, rightErasures = 0;
        for (int i = 0; i < n; ++i) {
          if (erasureMap[i] == 0 && ours[i] != received[i]) ++changedErrors;
          if (erasureMap[i] != 0 && ours[i] == received[i]) ++rightErasures;
        }
        if (expected != 0) {
          ASSERT_EQ(result, erasures + changedErrors) << "trial " << trial;
          if (rightErasures == 0) {
            ASSERT_EQ(result, expected) << "trial " << trial;
          }
        }
        if (2 * errors + erasures <= shape.parityCount) {
          ASSERT_EQ(ours, sent);
        }
      } else {
        ++failures;
        ASSERT_EQ(ours, received) << "a failed call leaves the word as received";
      }
    }
  }
  // Both classes must be well represented for the comparison to mean anything.
  EXPECT_GT(successes, 50000);
  EXPECT_GT(failures, 10000);
}

}  // namespace
}  // namespace varn
