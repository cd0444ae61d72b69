// The disassembler on the operand shapes that failure messages show most: shifts and their
// encodings of 32, rotated immediates, every addressing mode, register lists, branch targets
// from the word's address, status and coprocessor words.
#include <gtest/gtest.h>

#include <cstdint>

#include "varnlib/arm/arm_disassembler.h"

namespace varn {
namespace {

TEST(ArmDisassembler, NamesInstructionsWithTheirOperands) {
  struct Case {
    uint32_t word;
    uint32_t address;
    const char* text;
  };
  const Case cases[] = {
      {0xE0910002, 0, "ADDS r0, r1, r2"},
      {0x10410122, 0, "SUBNE r0, r1, r2, LSR #2"},
      {0xE1A00021, 0, "MOV r0, r1, LSR #32"},
      {0xE1A00061, 0, "MOV r0, r1, RRX"},
      {0xE1B00251, 0, "MOVS r0, r1, ASR r2"},
      {0xE3A00102, 0, "MOV r0, #0x80000000"},
      {0xE3510000, 0, "CMP r1, #0"},
      {0xE2800F55, 0, "ADD r0, r0, #0x154"},
      {0xE0300291, 0, "MLAS r0, r1, r2, r0"},
      {0xE1420091, 0, "SWPB r0, r1, [r2]"},
      {0xE5310004, 0, "LDR r0, [r1, #-4]!"},
      {0xE4810004, 0, "STR r0, [r1], #4"},
      {0xE7110102, 0, "LDR r0, [r1, -r2, LSL #2]"},
      {0xE1D100B4, 0, "LDRH r0, [r1, #4]"},
      {0xE1310092, 0, "UNDEFINED"},  // bits 7..4 = 1001 in row 0x13: no ARMv4 instruction
      {0xE92D400F, 0, "STMDB r13!, {r0-r3, r14}"},
      {0xE8910006, 0, "LDMIA r1, {r1, r2}"},
      {0xEB000000, 0x03000100, "BL 0x3000108"},
      {0xEAFFFFFE, 0x03000100, "B 0x3000100"},
      {0xE12FFF1E, 0, "BX r14"},
      {0xE14F0000, 0, "MRS r0, SPSR"},
      {0xE369F001, 0, "MSR SPSR_fc, #1"},
      {0xE3000001, 0, "UNDEFINED"},
      {0xECB00102, 0, "LDC p1, c0, [r0], #8"},
      {0xEE012345, 0, "CDP p3, 0, c2, c1, c5, 2"},
      {0xEE112F30, 0, "MRC p15, 0, r2, c1, c0, 1"},
      {0xEF00002A, 0, "SWI 0x2A"},
  };
  for (const Case& c : cases) EXPECT_EQ(DisassembleArm(c.word, c.address), c.text);
}

TEST(ArmDisassembler, DescribesTheWordAndItsForm) {
  EXPECT_EQ(DescribeArmWord(0xE1B0F00E),
            "E1B0F00E MOVS r15, r14 [flag-setting data processing into r15: declined: no status "
            "word to restore; earlier flag updates stay]");
  EXPECT_EQ(DescribeArmWord(0xE0800001),
            "E0800001 ADD r0, r0, r1 [data processing, register "
            "shifted by an immediate: carried out]");
}

}  // namespace
}  // namespace varn
