// The built-in work-memory image: its fixed addresses, the committed copy against the source,
// and its routine run on Unicorn (an independent ARM emulator) against libfec.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/coding/workram_codec_checks.h"
#include "tests/coding/workram_unicorn.h"
#include "varnlib/coding/workram/workram_image.h"

namespace varn {
namespace {

namespace wr = workram;

uint32_t WordAt(uint32_t address) {
  const auto image = BuiltInWorkRamImage();
  const std::size_t o = wr::Offset(address);
  return image[o] | image[o + 1] << 8 | image[o + 2] << 16 |
         static_cast<uint32_t>(image[o + 3]) << 24;
}

uint8_t ByteAt(uint32_t address) {
  return BuiltInWorkRamImage()[wr::Offset(address)];
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WorkRamImage, FieldTablesAtTheirAddresses) {
  // alpha^i by repeated multiplication with x modulo x^8+x^7+x^2+x+1
  unsigned x = 1;
  for (unsigned i = 0; i < 255; ++i) {
    ASSERT_EQ(ByteAt(wr::kAntilogTable + i), x) << "antilog " << i;
    ASSERT_EQ(ByteAt(wr::kLogTable + x), i) << "log " << x;
    x <<= 1;
    if (x & 0x100) x ^= 0x187;
  }
  EXPECT_EQ(ByteAt(wr::kAntilogTable + 255), 0);
  EXPECT_EQ(ByteAt(wr::kLogTable + 0), 0xFF);
}

TEST(WorkRamImage, RootPowersAndStackArguments) {
  for (unsigned k = 0; k < 16; ++k) {
    for (unsigned j = 0; j < 64; ++j) {
      ASSERT_EQ(ByteAt(wr::kRootPowerTable + 64 * k + j), (j * (120 + k)) % 255) << k << "," << j;
    }
  }
  EXPECT_EQ(WordAt(wr::kStackArguments), 8u);
  EXPECT_EQ(WordAt(wr::kRootPowerPointer), wr::kRootPowerTable);
  EXPECT_EQ(WordAt(wr::kErasureFlagPointer), wr::kErasureFlags);
}

TEST(WorkRamImage, RoutineLandmarks) {
  EXPECT_EQ(WordAt(wr::kEntry), 0xE1A0C00Du);  // MOV r12, r13: the first instruction sets r12
  EXPECT_EQ(WordAt(wr::kErasureLimitBranch), wr::kLimitBranchCorrect);          // BGE failure exit
  EXPECT_EQ((WordAt(wr::kErasureLimitBranch - 4) & 0xFFF00000u), 0xE1500000u);  // CMP before it
  EXPECT_EQ(WordAt(wr::kFailureExit), 0xE3E00000u);  // MVN r0, #0: result -1
  // The final return: LDMIA r13!, {..., r15}
  EXPECT_EQ(WordAt(wr::kReturn) & 0xFFFF8000u, 0xE8BD8000u);
  // The branch target of both forms of the limit branch is the failure exit.
  const uint32_t offset = wr::kLimitBranchCorrect & 0xFFFFFF;
  EXPECT_EQ(wr::kErasureLimitBranch + 8 + 4 * offset, wr::kFailureExit);
}

TEST(WorkRamImage, CommittedCopyMatchesSource) {
  const std::string built = KELVANE_WORKRAM_BUILT_IMAGE;
  if (built.empty()) GTEST_SKIP() << "no ARM toolchain: the committed copy is embedded as it is";
  const auto fromSource = ReadFile(built);
  const auto committed =
      ReadFile(std::string(KELVANE_SOURCE_DIR) + "/varnlib/coding/workram/workram.bin");
  ASSERT_EQ(fromSource.size(), kWorkRamImageSize);
  EXPECT_TRUE(committed == fromSource)
      << "varnlib/coding/workram/workram.bin differs from its source; rebuild it with "
         "`cmake --build <dir> --target workram_update_committed`";
}

TEST(WorkRamOnUnicorn, ListedCases) {
  kelvane_test::UnicornWorkRam unicorn(true);
  kelvane_test::ExpectListedCases([&](uint8_t* cw, const uint8_t* map, int n, int p, int mode) {
    const int r = unicorn.Run(BuiltInWorkRamImage(), cw, map, n, p, mode);
    EXPECT_TRUE(unicorn.LastRunReturned() || n > 64 || p > 16);
    return r;
  });
}

TEST(WorkRamOnUnicorn, AgreesWithLibfec) {
  kelvane_test::UnicornWorkRam unicorn(true);
  kelvane_test::ExpectAgreementWithLibfec(
      [&](uint8_t* cw, const uint8_t* map, int n, int p, int mode) {
        const int r = unicorn.Run(BuiltInWorkRamImage(), cw, map, n, p, mode);
        EXPECT_TRUE(unicorn.LastRunReturned());
        return r;
      },
      20000);
}

}  // namespace
}  // namespace varn
