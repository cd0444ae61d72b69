// Work-memory images whose routine claims what it did not do: the emulated codec must not pass
// the claim on, or a strip no reader can scan is printed as a good one.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/workram_entry.h"
#include "varnlib/coding/emulated_codec.h"
#include "varnlib/coding/rs_block_codec.h"
#include "varnlib/coding/workram/workram_image.h"

namespace varn {
namespace {

namespace wr = workram;
using kelvane_test::ImageWithEntry;

// B from the word at entry + 4 * index to the routine's final return.
uint32_t BranchToReturnFrom(uint32_t index) {
  return 0xEA000000u | ((wr::kReturn - (wr::kEntry + 4 * index + 8)) / 4);
}

// The built-in image whose routine sets r0 to `claim` and branches straight to its return.
std::vector<uint8_t> ClaimingImage(uint32_t claim) {
  return ImageWithEntry({0xE3A00000u | claim,  // MOV r0, #claim
                         BranchToReturnFrom(1)});
}

// A routine that writes log(0) over all 64 codeword bytes and returns 0: the word read back is
// one value throughout (the zero codeword), which a syndrome check alone takes for corrected.
std::vector<uint8_t> ZappingImage() {
  return ImageWithEntry({
      0xE3A01403,  // MOV r1, #0x03000000
      0xE3811B03,  // ORR r1, r1, #0xC00
      0xE381106C,  // ORR r1, r1, #0x6C      r1 = the codeword
      0xE2412C01,  // SUB r2, r1, #0x100     r2 = the log table
      0xE5D23000,  // LDRB r3, [r2]          log(0)
      0xE3A04040,  // MOV r4, #64
      0xE4C13001,  // loop: STRB r3, [r1], #1
      0xE2544001,  // SUBS r4, r4, #1
      0x1AFFFFFC,  // BNE loop
      0xE3A00000,  // MOV r0, #0
      BranchToReturnFrom(10),
  });
}

class EmulatedCodecClaims : public ::testing::Test {
 protected:
  void TearDown() override { SetEmulatedCodecOptions({}); }
};

TEST_F(EmulatedCodecClaims, SuccessWithoutACodewordIsAFailure) {
  // A valid 64-byte codeword (parity from the native encoder), then one byte damaged.
  std::array<uint8_t, 64> valid{}, encodeMap{};
  for (int i = 0; i < 48; ++i) valid[i] = static_cast<uint8_t>(i * 37 + 5);
  for (int i = 48; i < 64; ++i) encodeMap[i] = 1;
  ASSERT_EQ(NativeRsBlockCodec(valid.data(), encodeMap.data(), 64, 16, 1), 16);
  std::array<uint8_t, 64> damaged = valid;
  damaged[10] ^= 0x33;
  const std::array<uint8_t, 64> noErasures{};

  for (uint32_t claim : {0u, 1u, 16u}) {
    SCOPED_TRACE(claim);
    const std::vector<uint8_t> image = ClaimingImage(claim);
    EmulatedCodecOptions options;
    options.image = image.data();
    SetEmulatedCodecOptions(options);

    std::array<uint8_t, 64> word = damaged;
    EmulatedRunReport run;
    EXPECT_EQ(EmulatedRsBlockCodec(word.data(), noErasures.data(), 64, 16, 0, &run), -1);
    EXPECT_EQ(word, damaged) << "a refused word is left as received";
    EXPECT_EQ(run.outcome, EmulatedRunOutcome::ImpossibleResult);
    EXPECT_EQ(run.claimed, static_cast<int>(claim));

    // Encoding: the routine fills in no parity, so the claim cannot hold.
    std::array<uint8_t, 64> message = valid;
    for (int i = 48; i < 64; ++i) message[i] = 0;
    EXPECT_EQ(EmulatedRsBlockCodec(message.data(), encodeMap.data(), 64, 16, 1), -1);

    // On a word that is a codeword already, 0 is the truth; any other count claims
    // corrections that changed nothing.
    word = valid;
    EXPECT_EQ(EmulatedRsBlockCodec(word.data(), noErasures.data(), 64, 16, 0), claim == 0 ? 0 : -1);
    EXPECT_EQ(word, valid);
  }

  // The built-in routine corrects the damaged word.
  SetEmulatedCodecOptions({});
  std::array<uint8_t, 64> word = damaged;
  EXPECT_EQ(EmulatedRsBlockCodec(word.data(), noErasures.data(), 64, 16, 0), 1);
  EXPECT_EQ(word, valid);
}

// Results that no correct decoder gives are refused, the word left as received: the bytes
// changed must be no more than the result, the errors found within what the parity left by the
// erasures allows, and the count within 2t.
TEST_F(EmulatedCodecClaims, ImpossibleResultsAreRefused) {
  std::array<uint8_t, 64> valid{}, encodeMap{};
  for (int i = 0; i < 48; ++i) valid[i] = static_cast<uint8_t>(i * 11 + 3);
  for (int i = 48; i < 64; ++i) encodeMap[i] = 1;
  ASSERT_EQ(NativeRsBlockCodec(valid.data(), encodeMap.data(), 64, 16, 1), 16);
  std::array<uint8_t, 64> damaged = valid;
  damaged[3] ^= 0x40;
  damaged[40] ^= 0x01;
  const std::array<uint8_t, 64> noErasures{};
  const std::vector<uint8_t> zeroImage(kWorkRamImageSize, 0);

  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    const std::array<uint8_t, 64>& word;
    int encodeMode;
    EmulatedRunOutcome outcome;
  };
  const Case cases[] = {
      {"writes log(0) over the word, returns 0", ZappingImage(), damaged, 0,
       EmulatedRunOutcome::ImpossibleResult},
      {"writes log(0) over the word while encoding", ZappingImage(), valid, 1,
       EmulatedRunOutcome::ImpossibleResult},
      {"returns 0x7FFFFFFF", ImageWithEntry({0xE3E00102, BranchToReturnFrom(1)}), valid, 0,
       EmulatedRunOutcome::ImpossibleResult},  // MVN r0, #0x80000000
      {"returns 17, one past 2t", ClaimingImage(17), damaged, 0,
       EmulatedRunOutcome::ImpossibleResult},
      {"all-zero image", zeroImage, damaged, 0, EmulatedRunOutcome::ImpossibleResult},
      {"all-zero image while encoding", zeroImage, valid, 1, EmulatedRunOutcome::ImpossibleResult},
      {"returns -5", ImageWithEntry({0xE3E00004, BranchToReturnFrom(1)}), damaged, 0,
       EmulatedRunOutcome::Returned},  // MVN r0, #4: a failure, passed on as -1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmulatedCodecOptions options;
    options.image = c.image.data();
    SetEmulatedCodecOptions(options);
    std::array<uint8_t, 64> word = c.word;
    if (c.encodeMode != 0)
      for (int i = 48; i < 64; ++i) word[i] = 0;
    const std::array<uint8_t, 64> received = word;
    EmulatedRunReport run;
    EXPECT_EQ(EmulatedRsBlockCodec(word.data(), c.encodeMode ? encodeMap.data() : noErasures.data(),
                                   64, 16, c.encodeMode, &run),
              -1);
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(word, received) << "a refused word is left as received";
  }

  // The built-in routine's own results pass the same checks: two errors, and encoding.
  SetEmulatedCodecOptions({});
  std::array<uint8_t, 64> word = damaged;
  EXPECT_EQ(EmulatedRsBlockCodec(word.data(), noErasures.data(), 64, 16, 0), 2);
  EXPECT_EQ(word, valid);
  word = valid;
  for (int i = 48; i < 64; ++i) word[i] = 0;
  EXPECT_EQ(EmulatedRsBlockCodec(word.data(), encodeMap.data(), 64, 16, 1), 16);
  EXPECT_EQ(word, valid);
}

}  // namespace
}  // namespace varn
