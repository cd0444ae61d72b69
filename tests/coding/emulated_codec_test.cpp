// The emulated backend: the built-in image's routine on our ARM core against libfec, the native
// backend and whole strips; images that fail in the ways a user's own image might.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "examples/generator/synthetic_card.h"
#include "tests/coding/workram_codec_checks.h"
#include "tests/coding/workram_unicorn.h"
#include "tests/support/workram_entry.h"
#include "varnlib/coding/card_encoder.h"
#include "varnlib/coding/emulated_codec.h"
#include "varnlib/coding/rs_block_codec.h"
#include "varnlib/coding/strip_corrector.h"
#include "varnlib/coding/workram/workram_image.h"

namespace varn {
namespace {

namespace wr = workram;
using Image = std::vector<uint8_t>;
using kelvane_test::ImageWithEntry;

// Runs every test with the emulated backend in strict mode, and restores the defaults.
class EmulatedCodec : public ::testing::Test {
 protected:
  // Strict mode is set before each test, so an instruction the core declines ends the run as a
  // failure instead of being skipped.
  void SetUp() override { UseOptions({}); }
  // Options and backend are process-wide, so both are reset for later tests; a null backend puts
  // the native codec back.
  void TearDown() override {
    SetEmulatedCodecOptions({});
    SetRsCodecBackend(nullptr);
  }
  static void UseOptions(EmulatedCodecOptions o) {
    // UseOptions forces strict onto whatever options a test passes, so user images are also run
    // strictly.
    o.strict = true;
    SetEmulatedCodecOptions(o);
  }
  // Every call must have reached the routine's final return; run tells how it went.
  static int StrictRun(uint8_t* cw, const uint8_t* map, int n, int p, int mode,
                       EmulatedRunReport& run) {
    // The report is filled even when the run fails. Printing stopPc and lastInstr shows where a
    // run that did not return stopped.
    const int result = EmulatedRsBlockCodec(cw, map, n, p, mode, &run);
    EXPECT_EQ(run.outcome, EmulatedRunOutcome::Returned)
        << "stopped at 0x" << std::hex << run.stopPc << " on 0x" << run.lastInstr;
    return result;
  }
  // The same as a codec backend.
  static int StrictCall(uint8_t* cw, const uint8_t* map, int n, int p, int mode) {
    EmulatedRunReport run;
    return StrictRun(cw, map, n, p, mode, run);
  }
};

TEST_F(EmulatedCodec, ListedCases) {
  // The listed cases go through StrictCall, so each one must also reach the final return.
  kelvane_test::ExpectListedCases(&StrictCall);
}

TEST_F(EmulatedCodec, AgreesWithLibfecAndNative) {
  kelvane_test::ExpectAgreementWithLibfec(&StrictCall, 20000, &NativeRsBlockCodec);
}

TEST_F(EmulatedCodec, RefusesOversizedCallsWithoutRunning) {
  std::array<uint8_t, 80> cw{}, map{};
  cw.fill(0x42);
  for (auto [n, p] : {std::pair{65, 16}, std::pair{64, 17}}) {
    EmulatedRunReport run;
    // The outcome is preset so the test proves that a refused call resets it to NotRun rather than
    // leaving an earlier value.
    run.outcome = EmulatedRunOutcome::Returned;  // what an earlier run left
    // A word longer than 64 or a parity count above 16 is refused before the routine runs, so the
    // 0x42 fill survives.
    EXPECT_EQ(EmulatedRsBlockCodec(cw.data(), map.data(), n, p, 0, &run), -1);
    EXPECT_EQ(run.outcome, EmulatedRunOutcome::NotRun);
    EXPECT_TRUE(std::all_of(cw.begin(), cw.end(), [](uint8_t b) { return b == 0x42; }));
  }
}

TEST_F(EmulatedCodec, RoutineStaysWithinInstructionGoals) {
  std::array<uint8_t, 64> cw{}, map{}, none{};
  for (int i = 0; i < 48; ++i) cw[i] = static_cast<uint8_t>(i * 5);
  std::fill(map.begin() + 48, map.end(), 1);
  EmulatedRunReport run;
  // Step ceilings: encoding 16 parity bytes under 100,000 instructions, checking a clean codeword
  // under 10,000, and correcting eight errors under 80,000.
  ASSERT_EQ(StrictRun(cw.data(), map.data(), 64, 16, 1, run), 16);
  EXPECT_LT(run.steps, 100'000u);
  ASSERT_EQ(StrictRun(cw.data(), none.data(), 64, 16, 0, run), 0);
  EXPECT_LT(run.steps, 10'000u);
  // This flips eight bytes at positions 3, 11, ..., 59, which is t = 8 for 16 parity bytes with no
  // erasures.
  for (int i = 0; i < 8; ++i) cw[i * 8 + 3] ^= 0x99;
  ASSERT_EQ(StrictRun(cw.data(), none.data(), 64, 16, 0, run), 8);
  EXPECT_LT(run.steps, 80'000u);
}

// The same image on Unicorn takes exactly the same path: same result, bytes and instruction count.
TEST_F(EmulatedCodec, StepsMatchUnicorn) {
  kelvane_test::UnicornWorkRam unicorn(false);
  // Counting is enabled so Unicorn's instruction total can be compared with run.steps.
  unicorn.SetCounting(true);
  std::mt19937 rng(99);
  struct Shape {
    int n, parity, erasures, errors, mode;
  };
  // The shapes cover encoding, a clean word, errors up to t and past it (ten errors with t = 8),
  // shorter words, and mixes of erasures with errors. Both emulators must agree in every case,
  // including any that fail.
  const Shape shapes[] = {{64, 16, 16, 0, 1}, {64, 16, 0, 0, 0}, {64, 16, 0, 8, 0},
                          {24, 16, 0, 5, 0},  {32, 16, 4, 3, 0}, {64, 8, 2, 3, 0},
                          {64, 16, 0, 10, 0}, {40, 12, 12, 0, 1}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(::testing::Message() << "n=" << s.n << " 2t=" << s.parity << " e=" << s.erasures
                                      << " errors=" << s.errors);
    std::vector<uint8_t> cw(s.n), map(s.n, 0);
    for (auto& b : cw) b = static_cast<uint8_t>(rng());
    for (int i = 0; i < s.erasures; ++i) map[s.n - 1 - i] = 1;
    for (int i = 0; i < s.errors; ++i) cw[i * 2] ^= static_cast<uint8_t>(1 + rng() % 255);
    std::vector<uint8_t> byCore = cw, byUnicorn = cw;
    EmulatedRunReport run;
    const int result = StrictRun(byCore.data(), map.data(), s.n, s.parity, s.mode, run);
    EXPECT_EQ(
        unicorn.Run(BuiltInWorkRamImage(), byUnicorn.data(), map.data(), s.n, s.parity, s.mode),
        result);
    EXPECT_EQ(byCore, byUnicorn);
    // Equal step counts show that both emulators executed the same instruction path, not just
    // reached the same result.
    EXPECT_EQ(run.steps, unicorn.LastInstructionCount());
  }
}

TEST_F(EmulatedCodec, WholeStripsMatchNative) {
  for (int length : {kLongCardLength, kShortCardLength}) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> card = examples::MakeSyntheticCard(17, length);
    const int stripLength = length == kLongCardLength ? kLongStripLength : kShortStripLength;
    std::vector<uint8_t> native(stripLength, 0), emulated(stripLength, 0);
    // The same card is encoded once through the native backend and once through the emulated one,
    // and the two strips must be byte-identical.
    SetRsCodecBackend(&NativeRsBlockCodec);
    ASSERT_EQ(EncodeCardBinary(card.data(), native.data(), length), 0);
    SetRsCodecBackend(&StrictCall);
    ASSERT_EQ(EncodeCardBinary(card.data(), emulated.data(), length), 0);
    EXPECT_EQ(emulated, native);

    // Damage in the header copies and in several codewords, within what each can correct.
    std::vector<uint8_t> damaged = native;
    // This hits the first byte of blocks 0..5, which hold header-codeword copies.
    for (int i = 0; i < 6; ++i) damaged[104 * i] ^= 0x5A;  // header bytes 0, 2, ..., 10
    // This damages seventeen bytes at offsets 2, 39, 76, ..., 594, each XORed with the low byte of
    // its own offset.
    for (int s = 2; s < 600; s += 37) damaged[s] ^= static_cast<uint8_t>(s);
    std::vector<uint8_t> byNative = damaged, byEmulated = damaged;
    CorrectionReport nativeReport, emulatedReport;
    SetRsCodecBackend(&NativeRsBlockCodec);
    ASSERT_EQ(CorrectRawStrip(byNative.data(), stripLength, &nativeReport), 0);
    SetRsCodecBackend(&StrictCall);
    ASSERT_EQ(CorrectRawStrip(byEmulated.data(), stripLength, &emulatedReport), 0);
    EXPECT_EQ(byEmulated, byNative);
    // Both backends must restore the undamaged strip and report the same header and per-codeword
    // results.
    EXPECT_EQ(byEmulated, native);
    EXPECT_EQ(emulatedReport.headerResult, nativeReport.headerResult);
    EXPECT_TRUE(std::equal(std::begin(emulatedReport.codewordResults),
                           std::end(emulatedReport.codewordResults),
                           std::begin(nativeReport.codewordResults)));
  }
}

// This encodes an ARM B instruction, whose offset counts from the branch's address plus 8, in
// words, kept to the low 24 bits. Example: a branch from kEntry + 4 back to kEntry gives -12 >> 2
// = -3, stored as 0xFFFFFD.
uint32_t BranchTo(uint32_t from, uint32_t to) {
  return 0xEA000000 | (((to - from - 8) >> 2) & 0xFFFFFF);
}

TEST_F(EmulatedCodec, UserImageRunsInPlaceOfTheBuiltIn) {
  const auto builtIn = BuiltInWorkRamImage();
  // A copy of the built-in image, passed as a user image, must still pass every listed case.
  const Image copy(builtIn.begin(), builtIn.end());
  EmulatedCodecOptions o;
  o.image = copy.data();
  UseOptions(o);
  kelvane_test::ExpectListedCases(&StrictCall);

  // An image whose routine returns 0 at once: given a codeword (the zero word, its parity
  // stored complemented), the codec hands back its result. Returning 5 there claims five
  // corrections that changed nothing, which no decoder does.
  const Image zero = ImageWithEntry({0xE3A00000,  // MOV r0, #0
                                     BranchTo(wr::kEntry + 4, wr::kReturn)});
  o.image = zero.data();
  UseOptions(o);
  std::array<uint8_t, 64> cw{}, none{};
  // The zero codeword is 48 zero bytes followed by 16 bytes of 0xFF, because parity is stored
  // complemented.
  std::fill(cw.begin() + 48, cw.end(), 0xFF);
  EXPECT_EQ(StrictCall(cw.data(), none.data(), 64, 16, 0), 0);
  const Image five = ImageWithEntry({0xE3A00005,  // MOV r0, #5
                                     BranchTo(wr::kEntry + 4, wr::kReturn)});
  o.image = five.data();
  UseOptions(o);
  EmulatedRunReport run;
  // Claiming five corrections on a word left unchanged is refused as ImpossibleResult, and the
  // report records claimed 5 and changed 0.
  EXPECT_EQ(EmulatedRsBlockCodec(cw.data(), none.data(), 64, 16, 0, &run), -1);
  EXPECT_EQ(run.outcome, EmulatedRunOutcome::ImpossibleResult);
  EXPECT_EQ(run.claimed, 5);
  EXPECT_EQ(run.changed, 0);
}

TEST_F(EmulatedCodec, ImagesThatDoNotReturnEndWithFailure) {
  struct Case {
    const char* what;
    Image image;
    EmulatedRunOutcome outcome;
    bool strict;
  };
  // The three cases are a two-instruction endless loop, a software interrupt, and MRS under strict
  // mode.
  const Case cases[] = {
      {"endless loop",
       ImageWithEntry({BranchTo(wr::kEntry, wr::kEntry + 4), BranchTo(wr::kEntry + 4, wr::kEntry)}),
       EmulatedRunOutcome::StepBudgetExceeded, false},
      {"software interrupt", ImageWithEntry({0xEF000000}), EmulatedRunOutcome::SoftwareInterrupt,
       false},
      {"status transfer in strict mode",
       ImageWithEntry({0xE10F0000,  // MRS r0, CPSR: declined by the core
                       0xE3A00005, BranchTo(wr::kEntry + 8, wr::kReturn)}),
       EmulatedRunOutcome::StrictFailure, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmulatedCodecOptions o;
    o.image = c.image.data();
    // The explicit 200,000-step budget bounds the endless loop.
    o.stepBudget = 200'000;
    o.strict = c.strict;
    SetEmulatedCodecOptions(o);
    std::array<uint8_t, 64> cw{}, none{};
    cw.fill(0x3C);
    EmulatedRunReport run;
    EXPECT_EQ(EmulatedRsBlockCodec(cw.data(), none.data(), 64, 16, 0, &run), -1);
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_TRUE(std::all_of(cw.begin(), cw.end(), [](uint8_t b) { return b == 0x3C; }))
        << "a run that does not return leaves the codeword";
  }
  // The declined instruction is a no-op in the lenient mode the codec uses by default.
  const Image mrs = ImageWithEntry({0xE10F0000, 0xE3A00000, BranchTo(wr::kEntry + 8, wr::kReturn)});
  EmulatedCodecOptions o;
  o.image = mrs.data();
  SetEmulatedCodecOptions(o);
  std::array<uint8_t, 64> cw{}, none{};
  std::fill(cw.begin() + 48, cw.end(), 0xFF);  // the zero codeword, parity stored complemented
  EmulatedRunReport run;
  EXPECT_EQ(EmulatedRsBlockCodec(cw.data(), none.data(), 64, 16, 0, &run), 0);
  EXPECT_EQ(run.outcome, EmulatedRunOutcome::Returned);
}

TEST_F(EmulatedCodec, DefaultBudgetEndsAnEndlessLoop) {
  const Image loop =
      ImageWithEntry({BranchTo(wr::kEntry, wr::kEntry + 4), BranchTo(wr::kEntry + 4, wr::kEntry)});
  EmulatedCodecOptions o;
  o.image = loop.data();
  SetEmulatedCodecOptions(o);
  std::array<uint8_t, 64> cw{}, none{};
  EmulatedRunReport run;
  EXPECT_EQ(EmulatedRsBlockCodec(cw.data(), none.data(), 64, 16, 0, &run), -1);
  EXPECT_EQ(run.outcome, EmulatedRunOutcome::StepBudgetExceeded);
  // With no budget set, the run stops exactly at kEmulatedStepBudget steps.
  EXPECT_EQ(run.steps, kEmulatedStepBudget);
}

}  // namespace
}  // namespace varn
