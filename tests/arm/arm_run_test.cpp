// The run loop: stop address, budget, software interrupt, strict mode, and a compiled routine
// run to its return whose results are checked against the same C code built for the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "varnlib/arm/arm_core.h"
#include "varnlib/arm/arm_run.h"

namespace varn {
namespace native {
// The benchmark routine's source, compiled for the host: the oracle for the emulated run.
#include "bench/arm_bench_routine.c"
}  // namespace native

namespace {

constexpr uint8_t kRoutine[] = {
#include "bench/arm_bench_routine.inc"
};

constexpr uint32_t kBase = 0x03000000;

// Places instruction words at kBase and returns a core about to run them.
std::unique_ptr<ArmCore> LoadProgram(const std::vector<uint32_t>& words) {
  BuildArmTables();
  std::memset(WorkRam, 0, kWorkRamSize);
  uint32_t address = kBase;
  for (uint32_t word : words) {
    WriteWord(nullptr, address, word);
    address += 4;
  }
  auto core = CreateArmCore();
  core->regs[15] = kBase;
  core->pc = kBase;
  return core;
}

TEST(ArmRun, StopsAtTheStopAddressBeforeExecutingIt) {
  auto core = LoadProgram({
      0xE3A00005,  // MOV r0, #5
      0xE2500001,  // loop: SUBS r0, r0, #1
      0x1AFFFFFD,  // BNE loop
      0xE3A01007,  // MOV r1, #7   <- stop here
      0xE3A02009,  // MOV r2, #9
  });
  const ArmRunResult run = RunArmCore(*core, kBase + 12, 1000);
  EXPECT_EQ(run.stop, ArmRunStop::ReachedStop);
  EXPECT_EQ(run.steps, 11u);  // 1 + 5 * 2
  EXPECT_EQ(run.pc, kBase + 12);
  EXPECT_EQ(core->pc, kBase + 12);
  EXPECT_EQ(core->regs[15], kBase + 12);
  EXPECT_EQ(core->regs[0], 0u);
  EXPECT_EQ(core->regs[1], 0u);
  EXPECT_EQ(core->instructionCount, 11u);
}

TEST(ArmRun, AlreadyAtTheStopAddressTakesNoStep) {
  auto core = LoadProgram({0xE3A00005});
  const ArmRunResult run = RunArmCore(*core, kBase, 1000);
  EXPECT_EQ(run.stop, ArmRunStop::ReachedStop);
  EXPECT_EQ(run.steps, 0u);
  EXPECT_EQ(core->regs[0], 0u);
}

TEST(ArmRun, ARoutineThatNeverReturnsRunsOutOfBudget) {
  auto core = LoadProgram({
      0xEAFFFFFF,  // a: B b
      0xEAFFFFFD,  // b: B a
  });
  const ArmRunResult run = RunArmCore(*core, 0x03007000, 1000);
  EXPECT_EQ(run.stop, ArmRunStop::BudgetExhausted);
  EXPECT_EQ(run.steps, 1000u);
  EXPECT_EQ(core->pc, run.pc);
  EXPECT_EQ(core->regs[15], run.pc);
}

TEST(ArmRun, JumpsToTheirOwnAddressGoOnWithTheNextInstruction) {
  auto core = LoadProgram({
      0xEAFFFFFE,  // B .          (target is its own address)
      0xE1A0F00F,  // MOV r15, r15 (writes its own address)
      0xE3A00001,  // MOV r0, #1
  });
  const ArmRunResult run = RunArmCore(*core, kBase + 12, 10);
  EXPECT_EQ(run.stop, ArmRunStop::ReachedStop);
  EXPECT_EQ(run.steps, 3u);
  EXPECT_EQ(core->regs[0], 1u);
}

TEST(ArmRun, SoftwareInterruptEndsTheRunAtItsAddress) {
  auto core = LoadProgram({
      0xE3A00001,  // MOV r0, #1
      0x0F000000,  // SWIEQ 0 (condition fails: Z is clear)
      0xEF000012,  // SWI 0x12
      0xE3A00002,  // MOV r0, #2
  });
  const ArmRunResult run = RunArmCore(*core, 0x03007000, 1000);
  EXPECT_EQ(run.stop, ArmRunStop::SoftwareInterrupt);
  EXPECT_EQ(run.pc, kBase + 8);
  EXPECT_EQ(run.lastInstr, 0xEF000012u);
  EXPECT_EQ(run.steps, 3u);
  EXPECT_EQ(core->regs[0], 1u);
  EXPECT_EQ(core->pc, kBase + 8);
}

TEST(ArmRun, LenientModeStepsOverFailedInstructionsStrictModeStops) {
  const std::vector<uint32_t> program = {
      0xE3A00001,  // MOV r0, #1
      0xE10F1000,  // MRS r1, CPSR (declined)
      0xE3A00002,  // MOV r0, #2
  };
  auto lenient = LoadProgram(program);
  ArmRunResult run = RunArmCore(*lenient, kBase + 12, 100, ArmRunMode::Lenient);
  EXPECT_EQ(run.stop, ArmRunStop::ReachedStop);
  EXPECT_EQ(lenient->regs[0], 2u);

  auto strict = LoadProgram(program);
  run = RunArmCore(*strict, kBase + 12, 100, ArmRunMode::Strict);
  EXPECT_EQ(run.stop, ArmRunStop::StrictFailure);
  EXPECT_EQ(run.pc, kBase + 4);
  EXPECT_EQ(run.lastInstr, 0xE10F1000u);
  EXPECT_EQ(run.steps, 2u);
  EXPECT_EQ(strict->regs[0], 1u);
}

TEST(ArmRun, StrictModeStopsOnAnErrorFlag) {
  auto core = LoadProgram({
      0xE0000190,  // MUL r0, r0, r1 (raises the error flag)
      0xE3A00002,  // MOV r0, #2
  });
  const ArmRunResult run = RunArmCore(*core, kBase + 8, 100, ArmRunMode::Strict);
  EXPECT_EQ(run.stop, ArmRunStop::StrictFailure);
  EXPECT_EQ(run.pc, kBase);
}

// A compiled routine with calls, loops, literal-pool loads, pushes and pops, run strictly to
// its return; the host build of the same source computes what it must leave behind.
TEST(ArmRun, CompiledRoutineMatchesItsHostBuild) {
  constexpr uint32_t kWork = 0x03004000, kStack = 0x03007F00, kReturn = 0x03007FF0;
  for (uint32_t rounds : {0u, 1u, 3u}) {
    SCOPED_TRACE(rounds);
    std::vector<uint32_t> none;
    auto core = LoadProgram(none);
    std::memcpy(WorkRam, kRoutine, sizeof kRoutine);
    core->regs[0] = kWork;
    core->regs[1] = rounds;
    core->regs[13] = kStack;
    core->regs[14] = kReturn;
    const ArmRunResult run = RunArmCore(*core, kReturn, 10'000'000, ArmRunMode::Strict);
    ASSERT_EQ(run.stop, ArmRunStop::ReachedStop);

    native::Work work{};
    const unsigned expected = native::BenchRoutine(&work, rounds);
    EXPECT_EQ(core->regs[0], expected);
    EXPECT_EQ(std::memcmp(WorkRam + (kWork & kWorkRamMask), &work, sizeof work), 0);
    EXPECT_EQ(core->regs[13], kStack);  // balanced stack
    for (int r = 4; r <= 11; ++r) EXPECT_EQ(core->regs[r], 0u) << "callee-saved r" << r;
  }
}

}  // namespace
}  // namespace varn
