// A work-memory image whose routine claims success without making a codeword: the emulated
// codec must not pass its claim on, or a strip no reader can scan is printed as a good one.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "varnlib/coding/emulated_codec.h"
#include "varnlib/coding/rs_block_codec.h"
#include "varnlib/coding/workram/workram_image.h"

namespace varn {
namespace {

namespace wr = workram;

// The built-in image whose routine sets r0 to `claim` and branches straight to its return.
std::vector<uint8_t> ClaimingImage(uint32_t claim) {
  const auto builtIn = BuiltInWorkRamImage();
  std::vector<uint8_t> image(builtIn.begin(), builtIn.end());
  const uint32_t words[2] = {
      0xE3A00000u | claim,                                    // MOV r0, #claim
      0xEA000000u | ((wr::kReturn - (wr::kEntry + 12)) / 4),  // B to the final return
  };
  size_t at = wr::Offset(wr::kEntry);
  for (uint32_t word : words)
    for (int b = 0; b < 4; ++b) image[at++] = static_cast<uint8_t>(word >> (8 * b));
  return image;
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
    EXPECT_EQ(EmulatedRsBlockCodec(word.data(), noErasures.data(), 64, 16, 0), -1);
    EXPECT_EQ(word, damaged) << "a refused word is left as received";
    EXPECT_EQ(LastEmulatedRun().outcome, EmulatedRunOutcome::Returned);

    // Encoding: the routine fills in no parity, so the claim cannot hold.
    std::array<uint8_t, 64> message = valid;
    for (int i = 48; i < 64; ++i) message[i] = 0;
    EXPECT_EQ(EmulatedRsBlockCodec(message.data(), encodeMap.data(), 64, 16, 1), -1);

    // A word that is a codeword already is one whatever the routine did.
    word = valid;
    EXPECT_EQ(EmulatedRsBlockCodec(word.data(), noErasures.data(), 64, 16, 0),
              static_cast<int>(claim));
    EXPECT_EQ(word, valid);
  }

  // The built-in routine corrects the damaged word.
  SetEmulatedCodecOptions({});
  std::array<uint8_t, 64> word = damaged;
  EXPECT_EQ(EmulatedRsBlockCodec(word.data(), noErasures.data(), 64, 16, 0), 1);
  EXPECT_EQ(word, valid);
}

}  // namespace
}  // namespace varn
