// The core's defined behaviour, case by case: reset, tables, memory map, conditions, the
// shifter's carries, flag classes, the r15 rules, declined forms, transfers, multiplies,
// branches, coprocessor and SWI handling, and the counters. Where these differ from real ARM
// hardware, the differential test against Unicorn leaves them out; they are pinned here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "varnlib/arm/arm_core.h"
#include "varnlib/arm/arm_disassembler.h"

namespace varn {
namespace {

constexpr uint32_t kAt = 0x03000100;  // where the stepped instruction sits

enum Flags : uint32_t { V = 1, C = 2, Z = 4, N = 8 };

struct Reg {
  int r;
  uint32_t value;
};
struct Word {
  uint32_t address;
  uint32_t value;
};

// One step from a known state. Registers not named in `in` hold a distinct background value;
// registers not named in `out` must keep theirs, and memory must change only at `memOut`.
struct StepCase {
  const char* what;
  uint32_t instr;
  std::vector<Reg> in;
  uint32_t flagsIn;
  int result;
  std::vector<Reg> out;  // r15 here is the value regs[15] must hold after the step
  uint32_t flagsOut = 0;
  uint32_t cycles = 0;  // internalCycles after the step
  std::vector<Word> memIn = {};
  std::vector<Word> memOut = {};
  uint32_t at = kAt;
};

uint32_t Background(int r) {
  return 0x01010101u * static_cast<uint32_t>(r + 1) + 0x1000;
}

uint32_t FlagsOf(const ArmCore& core) {
  return core.flagN << 3 | core.flagZ << 2 | core.flagC << 1 | core.flagV;
}

void SetFlags(ArmCore& core, uint32_t nzcv) {
  core.flagN = nzcv >> 3 & 1;
  core.flagZ = nzcv >> 2 & 1;
  core.flagC = nzcv >> 1 & 1;
  core.flagV = nzcv & 1;
}

void RunStepCase(const StepCase& c) {
  SCOPED_TRACE(std::string(c.what) + "\n  " + DescribeArmWord(c.instr, c.at));
  BuildArmTables();
  std::memset(WorkRam, 0, kWorkRamSize);
  for (const Word& w : c.memIn) WriteWord(nullptr, w.address, w.value);
  std::vector<uint8_t> expectedRam(WorkRam, WorkRam + kWorkRamSize);

  auto core = CreateArmCore();
  std::array<uint32_t, 16> expected{};
  for (int r = 0; r < 15; ++r) core->regs[r] = Background(r);
  for (const Reg& reg : c.in) core->regs[reg.r] = reg.value;
  core->regs[15] = c.at;
  SetFlags(*core, c.flagsIn);
  expected = core->regs;
  for (const Reg& reg : c.out) expected[reg.r] = reg.value;

  const int result = ArmStep(c.at, c.instr, *core);

  EXPECT_EQ(result, c.result);
  for (int r = 0; r < 16; ++r) EXPECT_EQ(core->regs[r], expected[r]) << "r" << r;
  EXPECT_EQ(FlagsOf(*core), c.flagsOut) << "NZCV";
  EXPECT_EQ(core->internalCycles, c.cycles) << "internal cycles";
  EXPECT_EQ(core->instructionCount, 1u);
  for (const Word& w : c.memOut) std::memcpy(&expectedRam[w.address & 0x7FFC], &w.value, 4);
  for (uint32_t k = 0; k < kWorkRamSize; ++k)
    if (WorkRam[k] != expectedRam[k]) {
      ADD_FAILURE() << "memory differs first at offset " << k;
      break;
    }
  EXPECT_EQ(core->pc, 0u) << "ArmStep must not touch the run loop's pc";
}

// A failing case names itself and its word with the word's disassembly, not a byte dump.
void PrintTo(const StepCase& c, std::ostream* out) {
  *out << c.what << ": " << DescribeArmWord(c.instr, c.at);
}

class StepCases : public ::testing::TestWithParam<StepCase> {};
TEST_P(StepCases, BehaveAsDefined) {
  RunStepCase(GetParam());
}

std::string CaseName(const ::testing::TestParamInfo<StepCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// --- data processing and the shifter ---
const std::vector<StepCase> kShifterCases = {
    {"MOVS imm rotated sets C from bit 31",
     0xE3B00102,  // MOVS r0, #0x80000000
     {},
     0,
     StepDone,
     {{0, 0x80000000}},
     N | C},
    {"MOVS imm unrotated keeps C",
     0xE3B00001,  // MOVS r0, #1
     {},
     C,
     StepDone,
     {{0, 1}},
     C},
    {"MOVS plain register LSL0 keeps C",
     0xE1B00001,  // MOVS r0, r1
     {{1, 0x80000001}},
     0,
     StepDone,
     {{0, 0x80000001}},
     N},
    {"MOVS r15 takes C from bit 0 of r15",
     0xE1B0000F,  // MOVS r0, r15
     {},
     0,
     StepDone,
     {{0, 0x03000101}},
     C,
     0,
     {},
     {},
     0x03000101},
    {"LSR 32 gives 0 and C bit 31",
     0xE1B00021,  // MOVS r0, r1, LSR #32
     {{1, 0x80000000}},
     0,
     StepDone,
     {{0, 0}},
     Z | C},
    {"ASR 32 gives sign copies",
     0xE1B00041,  // MOVS r0, r1, ASR #32
     {{1, 0x80000000}},
     0,
     StepDone,
     {{0, 0xFFFFFFFF}},
     N | C},
    {"RRX shifts C in and bit 0 out",
     0xE1B00061,  // MOVS r0, r1, RRX
     {{1, 2}},
     C,
     StepDone,
     {{0, 0x80000001}},
     N},
    {"LSL by register 32 from low byte",
     0xE1B00211,  // MOVS r0, r1, LSL r2
     {{1, 1}, {2, 0x120}},
     0,
     StepDone,
     {{0, 0}},
     Z | C,
     1},
    {"LSL by register 33 clears C",
     0xE1B00211,
     {{1, 0xFFFFFFFF}, {2, 33}},
     C,
     StepDone,
     {{0, 0}},
     Z,
     1},
    {"LSR by register 32 C bit 31",
     0xE1B00231,  // MOVS r0, r1, LSR r2
     {{1, 0x80000000}, {2, 32}},
     0,
     StepDone,
     {{0, 0}},
     Z | C,
     1},
    {"ASR by register 200",
     0xE1B00251,  // MOVS r0, r1, ASR r2
     {{1, 0x80000000}, {2, 200}},
     0,
     StepDone,
     {{0, 0xFFFFFFFF}},
     N | C,
     1},
    {"ROR by register 32 keeps value C bit 31",
     0xE1B00271,  // MOVS r0, r1, ROR r2
     {{1, 0x80000001}, {2, 32}},
     0,
     StepDone,
     {{0, 0x80000001}},
     N | C,
     1},
    {"Shift by register 0 keeps C", 0xE1B00211, {{1, 5}, {2, 0x100}}, C, StepDone, {{0, 5}}, C, 1},
    {"ROR by register without flags",
     0xE1A00271,  // MOV r0, r1, ROR r2
     {{1, 0x12345678}, {2, 36}},
     0,
     StepDone,
     {{0, 0x81234567}},
     0,
     1},
    {"LSR by register 40 without flags",
     0xE1A00231,  // MOV r0, r1, LSR r2
     {{1, 0xFFFFFFFF}, {2, 40}},
     C,
     StepDone,
     {{0, 0}},
     C,
     1},
    {"Shift amount in r15 raises error",
     0xE1B00F11,  // MOVS r0, r1, LSL r15
     {{1, 7}},
     0,
     StepFailed,
     {{0, 7}},
     0,
     1},
    {"Shifting r15 by register raises error with flags",
     0xE1B0021F,  // MOVS r0, r15, LSL r2
     {{2, 0}},
     0,
     StepFailed,
     {{0, kAt}},
     0,
     1},
    {"Shifting r15 by register without flags is fine",
     0xE1A0021F,  // MOV r0, r15, LSL r2
     {{2, 0}},
     0,
     StepDone,
     {{0, kAt}},
     0,
     1},
    {"EORS LSL1 carry out",
     0xE0310082,  // EORS r0, r1, r2, LSL #1
     {{1, 0}, {2, 0x80000000}},
     0,
     StepDone,
     {{0, 0}},
     Z | C},
    {"ANDS ROR8 carry out",
     0xE0110462,  // ANDS r0, r1, r2, ROR #8
     {{1, 0xFFFFFFFF}, {2, 0xFF}},
     0,
     StepDone,
     {{0, 0xFF000000}},
     N | C},
    {"ORRS LSR by register carry out",
     0xE1910332,  // ORRS r0, r1, r2, LSR r3
     {{1, 0}, {2, 3}, {3, 1}},
     0,
     StepDone,
     {{0, 1}},
     C,
     1},
};
INSTANTIATE_TEST_SUITE_P(Shifter, StepCases, ::testing::ValuesIn(kShifterCases), CaseName);

const std::vector<StepCase> kFlagCases = {
    {"SUBS equal",
     0xE0510001,  // SUBS r0, r1, r1
     {{1, 5}},
     0,
     StepDone,
     {{0, 0}},
     Z | C},
    {"ADDS carry out",
     0xE0910002,  // ADDS r0, r1, r2
     {{1, 0xFFFFFFFF}, {2, 1}},
     N,
     StepDone,
     {{0, 0}},
     Z | C},
    {"ADDS overflow", 0xE0910002, {{1, 0x7FFFFFFF}, {2, 1}}, 0, StepDone, {{0, 0x80000000}}, N | V},
    {"SBCS equal with borrow",
     0xE0D10002,  // SBCS r0, r1, r2
     {{1, 5}, {2, 5}},
     0,
     StepDone,
     {{0, 0xFFFFFFFF}},
     N},
    {"SUBS overflow",
     0xE0510002,  // SUBS r0, r1, r2
     {{1, 0x80000000}, {2, 1}},
     0,
     StepDone,
     {{0, 0x7FFFFFFF}},
     C | V},
    {"ADC adds carry, no flags",
     0xE0A10002,  // ADC r0, r1, r2
     {{1, 1}, {2, 2}},
     C,
     StepDone,
     {{0, 4}},
     C},
    {"RSBS borrow",
     0xE0710002,  // RSBS r0, r1, r2
     {{1, 5}, {2, 3}},
     0,
     StepDone,
     {{0, 0xFFFFFFFE}},
     N},
    {"RSCS with carry",
     0xE0F10002,  // RSCS r0, r1, r2
     {{1, 3}, {2, 5}},
     C,
     StepDone,
     {{0, 2}},
     C},
    {"CMN sets flags only",
     0xE1710002,  // CMN r1, r2
     {{1, 0x80000000}, {2, 0x80000000}},
     0,
     StepDone,
     {},
     Z | C | V},
    {"TST sets N Z keeps V",
     0xE1110002,  // TST r1, r2
     {{1, 0xF0000000}, {2, 0x80000000}},
     V,
     StepDone,
     {},
     N | V},
    {"BICS",
     0xE1D10002,  // BICS r0, r1, r2
     {{1, 0xFF}, {2, 0x0F}},
     V,
     StepDone,
     {{0, 0xF0}},
     V},
    {"MVNS",
     0xE1F00001,  // MVNS r0, r1
     {{1, 0}},
     0,
     StepDone,
     {{0, 0xFFFFFFFF}},
     N},
    {"Immediate operand",
     0xE2810CFF,  // ADD r0, r1, #0xFF00
     {{1, 1}},
     0,
     StepDone,
     {{0, 0xFF01}},
     0},
};
INSTANTIATE_TEST_SUITE_P(FlagClasses, StepCases, ::testing::ValuesIn(kFlagCases), CaseName);

// --- r15 as operand and destination, and the forms that are declined ---
const std::vector<StepCase> kR15AndDeclinedCases = {
    {"ADD r0 r15 4 reads own address",
     0xE28F0004,  // ADD r0, r15, #4
     {},
     0,
     StepDone,
     {{0, kAt + 4}}},
    {"r15 as Rn loses top six and low two bits",
     0xE28F0004,
     {},
     0,
     StepDone,
     {{0, 0x03000104}},
     0,
     0,
     {},
     {},
     0xF3000102},
    {"MOV r15 r0 clears low bits",
     0xE1A0F000,  // MOV r15, r0
     {{0, 0x03000203}},
     0,
     StepDone,
     {{15, 0x03000200}}},
    {"MOVS r15 r14 declined before any effect",
     0xE1B0F00E,  // MOVS r15, r14
     {{14, 0x03000200}},
     C,
     StepFailed,
     {},
     C},
    {"MOVS r15 r14 LSR1 sets C then declined",
     0xE1B0F0AE,  // MOVS r15, r14, LSR #1
     {{14, 0x03000201}},
     0,
     StepFailed,
     {},
     C},
    {"CMP with Rd 15 declined without flags",
     0xE151F002,  // CMP r1, r2 (Rd field 15)
     {{1, 1}, {2, 1}},
     0,
     StepFailed,
     {},
     0},
    {"SUBS r15 sets C V then declined",
     0xE051F002,  // SUBS r15, r1, r2
     {{1, 0x80000000}, {2, 1}},
     N | Z,
     StepFailed,
     {},
     N | Z | C | V},
    {"ADDS r15 sets all flags then declined",
     0xE091F002,  // ADDS r15, r1, r2
     {{1, 0xFFFFFFFF}, {2, 1}},
     N,
     StepFailed,
     {},
     Z | C},
    {"MRS CPSR declined", 0xE10F0000, {}, N, StepFailed, {}, N},                 // MRS r0, CPSR
    {"MRS SPSR declined", 0xE14F0000, {}, 0, StepFailed, {}, 0},                 // MRS r0, SPSR
    {"MSR CPSR declined", 0xE129F000, {{0, 0xF0000000}}, 0, StepFailed, {}, 0},  // MSR CPSR_fc, r0
    {"MSR SPSR declined", 0xE169F000, {}, 0, StepFailed, {}, 0},                 // MSR SPSR_fc, r0
    {"MSR immediate declined", 0xE328F20F, {}, 0, StepFailed, {}, 0},  // MSR CPSR_f, #0xF0000000
    {"Row 0x30 does nothing", 0xE3001234, {}, 0, StepDone, {}, 0},
    {"Row 0x34 does nothing", 0xE3401234, {}, 0, StepDone, {}, 0},
    {"Row 0x10 other encodings do nothing", 0xE1000001, {}, 0, StepDone, {}, 0},
    {"Row 0x12 other encodings do nothing", 0xE1200070, {}, 0, StepDone, {}, 0},
    {"ANDS with bits 7 and 4 declined", 0xE01100B2, {}, 0, StepFailed, {}, 0},
    {"UMULL runs as ADD with register shift",
     0xE0810392,  // UMULL r0, r1, r2, r3
     {{1, 0x10}, {2, 3}, {3, 0x104}},
     0,
     StepDone,
     {{0, 0x40}},
     0,
     1},
    {"LDRH runs as ORRS with register shift",
     0xE19100B2,  // LDRH r0, [r1, r2]
     {{0, 4}, {1, 0x100}, {2, 0x30}},
     0,
     StepDone,
     {{0, 0x103}},
     0,
     1},
    {"STRH post runs as AND with register shift",
     0xE00100B2,  // STRH r0, [r1], -r2
     {{0, 0}, {1, 0xFF}, {2, 0xF0}},
     0,
     StepDone,
     {{0, 0xF0}},
     0,
     1},
};
INSTANTIATE_TEST_SUITE_P(R15AndDeclined, StepCases, ::testing::ValuesIn(kR15AndDeclinedCases),
                         CaseName);

// --- single transfers ---
const std::vector<StepCase> kSingleTransferCases = {
    {"LDR r15 plus 8 relative",
     0xE59F0008,  // LDR r0, [r15, #8]
     {},
     0,
     StepDone,
     {{0, 0xAABBCCDD}},
     0,
     1,
     {{0x03000110, 0xAABBCCDD}}},
    {"LDR r15 minus 8 gets no extra 8",
     0xE51F0008,  // LDR r0, [r15, #-8]
     {},
     0,
     StepDone,
     {{0, 0x11223344}},
     0,
     1,
     {{0x030000F8, 0x11223344}}},
    {"LDRB r15 relative gets no extra 8",
     0xE5DF0008,  // LDRB r0, [r15, #8]
     {},
     0,
     StepDone,
     {{0, 0xEE}},
     0,
     1,
     {{0x03000108, 0xEE}}},
    {"LDR register r15 base gets no extra 8",
     0xE79F0001,  // LDR r0, [r15, r1]
     {{1, 0x10}},
     0,
     StepDone,
     {{0, 0x5A5A}},
     0,
     1,
     {{0x03000110, 0x5A5A}}},
    {"LDR unaligned rotates",
     0xE5910000,  // LDR r0, [r1]
     {{1, 0x03000402}},
     0,
     StepDone,
     {{0, 0x22114433}},
     0,
     1,
     {{0x03000400, 0x44332211}}},
    {"LDR into its base with writeback keeps loaded value",
     0xE5B11004,  // LDR r1, [r1, #4]!
     {{1, 0x03000400}},
     0,
     StepDone,
     {{1, 0x12345678}},
     0,
     1,
     {{0x03000404, 0x12345678}}},
    {"STR base with writeback stores old value",
     0xE5A11004,  // STR r1, [r1, #4]!
     {{1, 0x03000400}},
     0,
     StepDone,
     {{1, 0x03000404}},
     0,
     0,
     {},
     {{0x03000404, 0x03000400}}},
    {"LDR r15 post indexed",
     0xE49DF004,  // LDR r15, [r13], #4
     {{13, 0x03000500}},
     0,
     StepDone,
     {{15, 0x03000200}, {13, 0x03000504}},
     0,
     1,
     {{0x03000500, 0x03000203}}},
    {"Post indexed load into Rm uses loaded offset",
     0xE6910000,  // LDR r0, [r1], r0
     {{0, 4}, {1, 0x03000600}},
     0,
     StepDone,
     {{0, 0x10}, {1, 0x03000610}},
     0,
     1,
     {{0x03000600, 0x10}}},
    {"STR r15 stores own address",
     0xE581F000,  // STR r15, [r1]
     {{1, 0x03000700}},
     0,
     StepDone,
     {},
     0,
     0,
     {},
     {{0x03000700, kAt}}},
    {"LDR scaled register offset",
     0xE7910102,  // LDR r0, [r1, r2, LSL #2]
     {{1, 0x03000800}, {2, 3}},
     0,
     StepDone,
     {{0, 0xCAFEBABE}},
     0,
     1,
     {{0x0300080C, 0xCAFEBABE}}},
    {"LDR minus ASR32 offset",
     0xE7110042,  // LDR r0, [r1, -r2, ASR #32]
     {{1, 0x03000900}, {2, 0x80000000}},
     0,
     StepDone,
     {{0, 0x11443322}},
     0,
     1,
     {{0x03000900, 0x44332211}}},
    {"STRB one lane",
     0xE5C10001,  // STRB r0, [r1, #1]
     {{0, 0x1234ABCD}, {1, 0x03000A00}},
     0,
     StepDone,
     {},
     0,
     0,
     {{0x03000A00, 0x11111111}},
     {{0x03000A00, 0x1111CD11}}},
    {"LDRB post indexed",
     0xE4D10001,  // LDRB r0, [r1], #1
     {{1, 0x03000A03}},
     0,
     StepDone,
     {{0, 0x44}, {1, 0x03000A04}},
     0,
     1,
     {{0x03000A00, 0x44332211}}},
    {"STRB pre indexed writeback",
     0xE7610002,  // STRB r0, [r1, -r2]!
     {{0, 0x99}, {1, 0x03000A04}, {2, 2}},
     0,
     StepDone,
     {{1, 0x03000A02}},
     0,
     0,
     {},
     {{0x03000A00, 0x00990000}}},
    {"LDRT declined", 0xE4B10000, {{1, 0x03000400}}, 0, StepFailed, {}, 0},
    {"Register offset with bit 4 declined", 0xE7910312, {{1, 0x03000400}}, 0, StepFailed, {}},
    {"Register offset Rm r15 declined", 0xE791000F, {{1, 0x03000400}}, 0, StepFailed, {}},
    {"Post indexed base r15 declined", 0xE49F0004, {}, 0, StepFailed, {}},
    {"Writeback base r15 declined", 0xE5BF0004, {}, 0, StepFailed, {}},
};
INSTANTIATE_TEST_SUITE_P(SingleTransfers, StepCases, ::testing::ValuesIn(kSingleTransferCases),
                         CaseName);

// --- block transfers and swaps ---
const std::vector<StepCase> kBlockAndSwapCases = {
    {"LDM writeback then base loaded",
     0xE8BD2001,  // LDMIA r13!, {r0, r13}
     {{13, 0x03000500}},
     0,
     StepDone,
     {{0, 0xA}, {13, 0xB}},
     0,
     1,
     {{0x03000500, 0xA}, {0x03000504, 0xB}}},
    {"STMDB base listed not lowest stores new base",
     0xE92D200F,  // STMDB r13!, {r0-r3, r13}
     {{13, 0x03000500}},
     0,
     StepDone,
     {{13, 0x030004EC}},
     0,
     0,
     {},
     {{0x030004EC, Background(0)},
      {0x030004F0, Background(1)},
      {0x030004F4, Background(2)},
      {0x030004F8, Background(3)},
      {0x030004FC, 0x030004EC}}},
    {"STMDB base lowest stores old base",
     0xE92D6000,  // STMDB r13!, {r13, r14}
     {{13, 0x03000500}},
     0,
     StepDone,
     {{13, 0x030004F8}},
     0,
     0,
     {},
     {{0x030004F8, 0x03000500}, {0x030004FC, Background(14)}}},
    {"LDMDB return with r15",
     0xE91BAFF0,  // LDMDB r11, {r4-r11, r13, r15}
     {{11, 0x03000600}},
     0,
     StepDone,
     {{4, 4},
      {5, 5},
      {6, 6},
      {7, 7},
      {8, 8},
      {9, 9},
      {10, 10},
      {11, 11},
      {13, 13},
      {15, 0x03001230}},
     0,
     1,
     {{0x030005D8, 4},
      {0x030005DC, 5},
      {0x030005E0, 6},
      {0x030005E4, 7},
      {0x030005E8, 8},
      {0x030005EC, 9},
      {0x030005F0, 10},
      {0x030005F4, 11},
      {0x030005F8, 13},
      {0x030005FC, 0x03001230}}},
    {"LDM r15 loses the top six bits",
     0xE8908000,  // LDMIA r0, {r15}
     {{0, 0x03000600}},
     0,
     StepDone,
     {{15, 0x00000010}},
     0,
     1,
     {{0x03000600, 0x0C000013}}},
    {"STMDB stores own address for r15",
     0xE92DD800,  // STMDB r13!, {r11, r12, r14, r15}
     {{13, 0x03000500}},
     0,
     StepDone,
     {{13, 0x030004F0}},
     0,
     0,
     {},
     {{0x030004F0, Background(11)},
      {0x030004F4, Background(12)},
      {0x030004F8, Background(14)},
      {0x030004FC, kAt}}},
    {"STMIA writeback",
     0xE8A00006,  // STMIA r0!, {r1, r2}
     {{0, 0x03000400}},
     0,
     StepDone,
     {{0, 0x03000408}},
     0,
     0,
     {},
     {{0x03000400, Background(1)}, {0x03000404, Background(2)}}},
    {"STMIB writeback",
     0xE9A00006,  // STMIB r0!, {r1, r2}
     {{0, 0x03000400}},
     0,
     StepDone,
     {{0, 0x03000408}},
     0,
     0,
     {},
     {{0x03000404, Background(1)}, {0x03000408, Background(2)}}},
    {"STMDA writeback",
     0xE8200006,  // STMDA r0!, {r1, r2}
     {{0, 0x03000400}},
     0,
     StepDone,
     {{0, 0x030003F8}},
     0,
     0,
     {},
     {{0x030003FC, Background(1)}, {0x03000400, Background(2)}}},
    {"STMDB writeback",
     0xE9200006,  // STMDB r0!, {r1, r2}
     {{0, 0x03000400}},
     0,
     StepDone,
     {{0, 0x030003F8}},
     0,
     0,
     {},
     {{0x030003F8, Background(1)}, {0x030003FC, Background(2)}}},
    {"STMIA base not lowest stores written back base",
     0xE8A10003,  // STMIA r1!, {r0, r1}
     {{1, 0x03000400}},
     0,
     StepDone,
     {{1, 0x03000408}},
     0,
     0,
     {},
     {{0x03000400, Background(0)}, {0x03000404, 0x03000408}}},
    {"LDMDA",
     0xE8100006,  // LDMDA r0, {r1, r2}
     {{0, 0x03000400}},
     0,
     StepDone,
     {{1, 1}, {2, 2}},
     0,
     1,
     {{0x030003FC, 1}, {0x03000400, 2}}},
    {"LDMIB unaligned base reads aligned words",
     0xE9B00006,  // LDMIB r0!, {r1, r2}
     {{0, 0x03000402}},
     0,
     StepDone,
     {{0, 0x0300040A}, {1, 1}, {2, 2}},
     0,
     1,
     {{0x03000404, 1}, {0x03000408, 2}}},
    {"LDM empty list declined", 0xE8900000, {{0, 0x03000400}}, 0, StepFailed, {}},
    {"LDM base r15 declined", 0xE89F0001, {}, 0, StepFailed, {}},
    {"LDM with S declined", 0xE8D00002, {{0, 0x03000400}}, 0, StepFailed, {}},
    {"SWP same register",
     0xE1020090,  // SWP r0, r0, [r2]
     {{0, 0x11}, {2, 0x03000300}},
     0,
     StepDone,
     {{0, 0x22}},
     0,
     0,
     {{0x03000300, 0x22}},
     {{0x03000300, 0x11}}},
    {"SWPB zero extends",
     0xE1420091,  // SWPB r0, r1, [r2]
     {{1, 0x1234}, {2, 0x03000301}},
     0,
     StepDone,
     {{0, 0xCC}},
     0,
     0,
     {{0x03000300, 0xAABBCCDD}},
     {{0x03000300, 0xAABB34DD}}},
    {"SWP unaligned rotates the loaded word",
     0xE1020091,  // SWP r0, r1, [r2]
     {{1, 0x55}, {2, 0x03000302}},
     0,
     StepDone,
     {{0, 0x22114433}},
     0,
     0,
     {{0x03000300, 0x44332211}},
     {{0x03000300, 0x55}}},
    {"SWP into r15 keeps low bits",
     0xE102F091,  // SWP r15, r1, [r2]
     {{1, 0x55}, {2, 0x03000300}},
     0,
     StepDone,
     {{15, 0x03000203}},
     0,
     0,
     {{0x03000300, 0x03000203}},
     {{0x03000300, 0x55}}},
};
INSTANTIATE_TEST_SUITE_P(BlockTransfersAndSwaps, StepCases, ::testing::ValuesIn(kBlockAndSwapCases),
                         CaseName);

// --- multiplies, branches, coprocessor, SWI ---
const std::vector<StepCase> kMultiplyBranchCases = {
    {"MUL by 0 one cycle",
     0xE0000291,  // MUL r0, r1, r2
     {{1, 5}, {2, 0}},
     0,
     StepDone,
     {{0, 0}},
     0,
     1},
    {"MUL by top bit sixteen cycles",
     0xE0000291,
     {{1, 1}, {2, 0x80000000}},
     0,
     StepDone,
     {{0, 0x80000000}},
     0,
     16},
    {"MUL by 0x100 five cycles", 0xE0000291, {{1, 3}, {2, 0x100}}, 0, StepDone, {{0, 0x300}}, 0, 5},
    {"MUL Rd equals Rm raises error and clears Rd",
     0xE0000190,  // MUL r0, r0, r1
     {{0, 9}, {1, 2}},
     0,
     StepFailed,
     {{0, 0}},
     0,
     2},
    {"MLA Rd equals Rm raises error and copies Rn",
     0xE0202190,  // MLA r0, r0, r1, r2
     {{1, 1}, {2, 0x77}},
     0,
     StepFailed,
     {{0, 0x77}},
     0,
     1},
    {"MULS Rd equals Rm sets Z",
     0xE0100190,  // MULS r0, r0, r1
     {{1, 1}},
     N | C,
     StepFailed,
     {{0, 0}},
     Z | C,
     1},
    {"MUL r15 multiplier declined",
     0xE0000F91,  // MUL r0, r1, r15
     {{1, 3}},
     0,
     StepFailed,
     {},
     0,
     0},
    {"MLAS r15 operand declined before Rd test",
     0xE03FF291,  // MLAS r15, r1, r2, r15
     {{2, 1}},
     0,
     StepFailed,
     {},
     0,
     0},
    {"MLA Rd r15 raises error first",
     0xE02FF291,  // MLA r15, r1, r2, r15
     {{2, 1}},
     0,
     StepFailed,
     {},
     0,
     1},
    {"MULS keeps C and V",
     0xE0100291,  // MULS r0, r1, r2
     {{1, 0x40000000}, {2, 2}},
     C | V,
     StepDone,
     {{0, 0x80000000}},
     N | C | V,
     2},
    {"MLA accumulates",
     0xE0203291,  // MLA r0, r1, r2, r3
     {{1, 3}, {2, 4}, {3, 5}},
     0,
     StepDone,
     {{0, 17}},
     0,
     2},
    {"B offset 0", 0xEA000000, {}, 0, StepDone, {{15, kAt + 8}}},
    {"BL sets link", 0xEB000000, {}, 0, StepDone, {{14, kAt + 4}, {15, kAt + 8}}},
    {"B to itself leaves r15", 0xEAFFFFFE, {}, 0, StepDone, {}},
    {"B most negative offset wraps", 0xEA800000, {}, 0, StepDone, {{15, 0x01000108}}},
    {"BX keeps bit 0",
     0xE12FFF1E,  // BX r14
     {{14, 0x03000201}},
     0,
     StepDone,
     {{15, 0x03000201}}},
    {"LDC p1 post indexed writeback",
     0xECB00102,  // LDC p1, c0, [r0], #8
     {{0, 0x03000400}},
     0,
     StepFailed,
     {{0, 0x03000408}},
     0},
    {"LDC other coprocessor declined", 0xECB00202, {{0, 0x03000400}}, 0, StepFailed, {}},
    {"STC p1 pre indexed writeback leaves memory",
     0xED200102,  // STC p1, c0, [r0, #-8]!
     {{0, 0x03000400}},
     0,
     StepFailed,
     {{0, 0x030003F8}},
     0,
     0,
     {{0x030003F8, 0x1234}}},
    {"STC writeback to r15 declined", 0xED2F0102, {}, 0, StepFailed, {}},
    {"MCR declined", 0xEE010F10, {}, 0, StepFailed, {}},  // MCR p15, 0, r0, c1, c0, 0
    {"MRC declined", 0xEE110F10, {}, 0, StepFailed, {}},  // MRC p15, 0, r0, c1, c0, 0
    {"CDP declined", 0xEE010102, {}, 0, StepFailed, {}},  // CDP p1, 0, c0, c1, c2, 0
};
INSTANTIATE_TEST_SUITE_P(MultiplyBranchCoprocessor, StepCases,
                         ::testing::ValuesIn(kMultiplyBranchCases), CaseName);

// --- reset, tables, memory ---

TEST(ArmCoreReset, CreatesTheResetState) {
  auto core = CreateArmCore();
  for (int r = 0; r < 15; ++r) EXPECT_EQ(core->regs[r], 0u) << "r" << r;
  EXPECT_EQ(core->regs[15], 0x0C000003u);
  EXPECT_EQ(core->cpsr, 0xC3u);
  EXPECT_EQ(core->mode, 3u);
  EXPECT_EQ(core->bank, 3u);
  EXPECT_EQ(core->interruptBits, 3u);
  EXPECT_EQ(FlagsOf(*core), 0u);
  for (const auto& bank : core->bankedRegs)
    for (uint32_t v : bank) EXPECT_EQ(v, 0u);
  for (uint32_t v : core->spsr) EXPECT_EQ(v, 0u);
  EXPECT_EQ(core->seqAccesses + core->nonSeqAccesses + core->internalCycles +
                core->instructionCount + core->coprocWriteback + core->pc,
            0u);
}

TEST(ArmCoreReset, ResetOfAUsedCoreGivesTheSameState) {
  BuildArmTables();
  auto core = CreateArmCore();
  const ArmCore fresh = *core;
  for (auto& r : core->regs) r = 0xDEADBEEF;
  core->bankedRegs[3][13] = 7;
  core->flagC = 1;
  core->mode = 0x10;
  core->instructionCount = 99;
  ResetArmCore(*core);
  EXPECT_EQ(std::memcmp(core.get(), &fresh, sizeof fresh), 0);
}

TEST(ArmCoreReset, StoredStatusWordDoesNotChangeTheFlags) {
  BuildArmTables();
  auto core = CreateArmCore();
  core->cpsr = 0x6000001F;  // Z and C set in the stored word only
  core->regs[15] = kAt;
  EXPECT_EQ(ArmStep(kAt, 0x0A000002, *core), StepSkipped);  // BEQ
  EXPECT_EQ(core->regs[15], kAt);
  EXPECT_EQ(FlagsOf(*core), 0u);
}

TEST(ArmTables, HoldTheirDefinedContents) {
  BuildArmTables();
  EXPECT_EQ(ImmediateTable[0x1FF], 0xC000003Fu);
  EXPECT_EQ(ImmediateTable[0x0AB], 0xABu);
  EXPECT_EQ(ImmediateTable[0x102], 0x80000000u);
  EXPECT_EQ(ImmediateTable[0xF01], 4u);
  EXPECT_EQ(RegisterCountTable[0xFF], 32);
  EXPECT_EQ(RegisterCountTable[0x00], 0);
  EXPECT_EQ(RegisterCountTable[0x81], 8);
  BuildArmTables();  // a second build is the same
  EXPECT_EQ(ImmediateTable[0x1FF], 0xC000003Fu);

  const uint32_t expectedBanks[28] = {0, 1, 2, 3, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
                                      6, 6, 0, 1, 2, 3, 6, 6, 6, 4, 6, 6, 6, 5};
  for (int m = 0; m < 28; ++m) EXPECT_EQ(ModeBankTable[m], expectedBanks[m]) << "mode " << m;
  for (uint32_t h = 0; h < 32; ++h)
    EXPECT_EQ(MultiplyCycleTable[h], std::min((h + 3) / 2, 16u)) << "h " << h;
}

TEST(ArmMemory, MirrorsThe32KiBOverAllAddresses) {
  std::memset(WorkRam, 0, kWorkRamSize);
  WriteWord(nullptr, 0x03000000, 0x11223344);  // no core needed
  for (uint32_t a : {0x03000000u, 0x00000000u, 0xFFFF8000u, 0x03008000u, 0x7FFF8000u})
    EXPECT_EQ(ReadWord(nullptr, a), 0x11223344u) << std::hex << a;
  EXPECT_EQ(ReadWord(nullptr, 0x03000003), 0x11223344u);  // low bits ignored, no rotation
  EXPECT_EQ(ReadByte(nullptr, 0x03000001), 0x33u);
  EXPECT_EQ(ReadByte(nullptr, 0xABCD0003), 0x11u);
  WriteWord(nullptr, 0x03007FFF, 0xA5A5A5A5);  // the last word, through the low bits
  EXPECT_EQ(ReadWord(nullptr, 0x03007FFC), 0xA5A5A5A5u);
}

TEST(ArmMemory, WriteByteChangesOneLane) {
  std::memset(WorkRam, 0, kWorkRamSize);
  auto core = CreateArmCore();
  WriteByte(core.get(), 0x03000005, 0xAB);
  EXPECT_EQ(ReadWord(core.get(), 0x03000004), 0x0000AB00u);
  for (uint32_t k = 0; k < kWorkRamSize; ++k) {
    if (k != 5) {
      ASSERT_EQ(WorkRam[k], 0) << k;
    }
  }
  WriteByte(nullptr, 0x03000006, 0x1CD);  // only the low byte is stored
  EXPECT_EQ(ReadWord(nullptr, 0x03000004), 0x00CDAB00u);
}

// --- conditions (every condition on every flag combination is checked against Unicorn in
// arm_unicorn_differential_test.cpp) ---

TEST(ArmConditions, AFailedConditionChangesOnlyTheInstructionCount) {
  BuildArmTables();
  std::memset(WorkRam, 0, kWorkRamSize);
  auto core = CreateArmCore();
  core->regs[15] = kAt;
  core->regs[13] = 0x03000400;
  const ArmCore before = *core;
  ArmErrorFlag = 1;
  ArmHaltFlag = 0;
  // With Z clear: MULEQ r0, r0, r1 would raise the error flag, STMEQDB r13!, {r0} would
  // store, SWIEQ would halt.
  for (uint32_t instr : {0x00000190u, 0x092D0001u, 0x0F000000u}) {
    EXPECT_EQ(ArmStep(kAt, instr, *core), StepSkipped);
    EXPECT_EQ(ArmErrorFlag, 0);
  }
  EXPECT_EQ(ArmHaltFlag, 0);
  ArmCore expected = before;
  expected.instructionCount = 3;
  EXPECT_EQ(std::memcmp(core.get(), &expected, sizeof expected), 0);
  EXPECT_EQ(ReadWord(nullptr, 0x030003FC), 0u);
}

// --- counters ---

struct CounterCase {
  const char* what;
  uint32_t instr;
  uint32_t nonSeq, seq, internal;
};

TEST(ArmCounters, CountAccessesAndCyclesPerInstruction) {
  const CounterCase cases[] = {
      {"LDR", 0xE5910000, 1, 0, 1},              // LDR r0, [r1]
      {"LDRB", 0xE5D10000, 1, 0, 1},             // LDRB r0, [r1]
      {"STR", 0xE5810000, 1, 0, 0},              // STR r0, [r1]
      {"STRB", 0xE5C10000, 1, 0, 0},             // STRB r0, [r1]
      {"LDM three", 0xE891000D, 1, 2, 1},        // LDMIA r1, {r0, r2, r3}
      {"STM three", 0xE881000D, 1, 2, 0},        // STMIA r1, {r0, r2, r3}
      {"STM one", 0xE8810001, 1, 0, 0},          // STMIA r1, {r0}
      {"SWP", 0xE1010092, 2, 0, 0},              // SWP r0, r2, [r1]
      {"SWPB", 0xE1410092, 2, 0, 0},             // SWPB r0, r2, [r1]
      {"register shift", 0xE0800312, 0, 0, 1},   // ADD r0, r0, r2, LSL r3
      {"immediate shift", 0xE0800102, 0, 0, 0},  // ADD r0, r0, r2, LSL #2
      {"MUL", 0xE0000291, 0, 0, 1},              // MUL r0, r1, r2 (r2 = 0)
      {"LDC p1", 0xED910100, 1, 0, 0},           // LDC p1, c0, [r1]
      {"STC p1", 0xED810100, 1, 0, 0},           // STC p1, c0, [r1]
      {"declined LDM", 0xE8D10001, 0, 0, 0},     // LDMIA r1, {r0}^
  };
  BuildArmTables();
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + "\n  " + DescribeArmWord(c.instr, kAt));
    auto core = CreateArmCore();
    core->regs[1] = 0x03000400;
    core->regs[2] = 0;
    core->regs[3] = 1;
    core->regs[15] = kAt;
    ArmStep(kAt, c.instr, *core);
    EXPECT_EQ(core->nonSeqAccesses, c.nonSeq);
    EXPECT_EQ(core->seqAccesses, c.seq);
    EXPECT_EQ(core->internalCycles, c.internal);
    EXPECT_EQ(core->instructionCount, 1u);
  }
}

TEST(ArmCoprocessor, TransfersPrepareTheWriteBackValue) {
  BuildArmTables();
  auto core = CreateArmCore();
  core->regs[0] = 0x03000400;
  core->regs[15] = kAt;
  EXPECT_EQ(ArmStep(kAt, 0xECB00102, *core), StepFailed);  // LDC p1, c0, [r0], #8
  EXPECT_EQ(ArmErrorFlag, 1);
  EXPECT_EQ(core->coprocWriteback, 0x03000408u);
}

TEST(ArmSoftwareInterrupt, HaltsWithoutAHandler) {
  BuildArmTables();
  auto core = CreateArmCore();
  core->regs[15] = kAt;
  ArmHaltFlag = 0;
  const ArmCore before = *core;
  EXPECT_EQ(ArmStep(kAt, 0xEF000000, *core), StepFailed);  // SWI 0
  EXPECT_EQ(ArmHaltFlag, 1);
  EXPECT_EQ(core->regs, before.regs);
  ArmHaltFlag = 0;
}

}  // namespace
}  // namespace varn
