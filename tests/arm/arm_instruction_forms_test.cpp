// Instruction words, each with the form of the list that it must decode to: the list's own
// first-match reading (ArmFormOf) and the decode that the step's dispatch is built from
// (arm_decode.h) must both put the word there. Every form of the list has a word here, so a
// form moved, hidden behind another or redrawn with a bit changed shows up as the word that no
// longer reaches it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>

#include "varnlib/arm/arm_decode.h"
#include "varnlib/arm/arm_disassembler.h"
#include "varnlib/arm/arm_instruction_forms.h"

namespace varn {
namespace {

static_assert(ParseArmBitPattern("cccc000100101111111111110001mmmm").mask == 0x0FFFFFF0);
static_assert(ParseArmBitPattern("cccc000100101111111111110001mmmm").value == 0x012FFF10);
static_assert(ParseArmBitPattern("1111xxxxxxxxxxxxxxxxxxxxxxxxxxxx").mask == 0xF0000000);
static_assert(ParseArmBitPattern("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx1").value == 1);

struct WordForm {
  uint32_t word;
  const char* form;
};

// A failing case shows the word and its disassembly.
void PrintTo(const WordForm& c, std::ostream* out) {
  *out << DescribeArmWord(c.word) << " -> " << c.form;
}

constexpr WordForm kWordForms[] = {
    {0xF5D0F000, "condition NV"},
    {0xFAFFFFFE, "condition NV"},
    // Rows 0x00..0x03 with bits 7..4 = 1001.
    {0xE030F291, "MLAS with an r15 operand"},       // MLAS r0, r1, r2, r15
    {0xE0000190, "multiply with Rd = Rm"},          // MUL r0, r0, r1
    {0xE00F0291, "multiply into r15"},              // MUL r15, r1, r2
    {0xE000029F, "multiply with an r15 operand"},   // MUL r0, r15, r2
    {0xE0003291, "MUL with bits 15..12 not zero"},  // MUL r0, r1, r2 (bits 15..12 = 3)
    {0xE0000291, "MUL, MLA"},                       // MUL r0, r1, r2
    {0xE0303291, "MUL, MLA"},                       // MLAS r0, r1, r2, r3
    // Rows 0x10..0x16 and 0x30..0x36: swaps, BX, status transfers and the tests without S.
    {0xE102F091, "swap naming r15"},                 // SWP r15, r1, [r2]
    {0xE1000091, "swap with Rn = Rd or Rn = Rm"},    // SWP r0, r1, [r0]
    {0xE1020091, "SWP, SWPB"},                       // SWP r0, r1, [r2]
    {0xE1420091, "SWP, SWPB"},                       // SWPB r0, r1, [r2]
    {0xE12FFF1F, "BX r15"},                          // BX r15
    {0xE12FFF1E, "BX"},                              // BX r14
    {0xE10F0000, "MRS"},                             // MRS r0, CPSR
    {0xE14F1000, "MRS"},                             // MRS r1, SPSR
    {0xE129F000, "MSR (register)"},                  // MSR CPSR_fc, r0
    {0xE328F001, "MSR (immediate)"},                 // MSR CPSR_f, #1
    {0xE369F001, "MSR (immediate)"},                 // MSR SPSR_fc, #1
    {0xE3000001, "undefined (rows 0x30, 0x34)"},     // row 0x30
    {0xE3400000, "undefined (rows 0x30, 0x34)"},     // row 0x34
    {0xE1010002, "TST, TEQ, CMP, CMN without S"},    // TST r1, r2 without S
    {0xE1410392, "TST, TEQ, CMP, CMN without S"},    // row 0x14, bits 7..4 = 1001, not a swap
    {0xE12FFF00, "TST, TEQ, CMP, CMN without S"},    // row 0x12, bits 7..4 = 0000, not BX
    {0xE3210001, "TEQ, CMN (immediate) without S"},  // TEQ r1, #1 without S
    {0xE367F001, "TEQ, CMN (immediate) without S"},  // MSR's row with bit 17 set
    // Bits 7 and 4 both set in the register rows.
    {0xE01000B0, "halfword or signed transfer in the ANDS, EORS rows"},  // LDRH r0, [r0], -r0
    {0xE03000F0, "halfword or signed transfer in the ANDS, EORS rows"},  // LDRSH r0, [r0], -r0
    {0xE0810392, "UMULL, UMLAL, SMULL, SMLAL"},                          // UMULL r0, r1, r2, r3
    {0xE0410392, "multiply-space encoding"},                             // row 0x04
    {0xE1310092, "multiply-space encoding"},                             // row 0x13
    {0xE1D100B4, "LDRH, STRH, LDRSB, LDRSH"},                            // LDRH r0, [r1, #4]
    {0xE1C100B4, "LDRH, STRH, LDRSB, LDRSH"},                            // STRH r0, [r1, #4]
    // Data processing.
    {0xE1B0F00E, "flag-setting data processing into r15"},              // MOVS r15, r14
    {0xE28F0004, "data processing with r15 as Rn"},                     // ADD r0, r15, #4
    {0xE1A0000F, "data processing with r15 as Rm"},                     // MOV r0, r15
    {0xE1A00F11, "data processing shifted by r15"},                     // MOV r0, r1, LSL r15
    {0xE1A10002, "data processing with a should-be-zero field set"},    // MOV r0, r2 (Rn = 1)
    {0xE1513002, "data processing with a should-be-zero field set"},    // CMP r1, r2 (Rd = 3)
    {0xE2800001, "data processing, immediate"},                         // ADD r0, r0, #1
    {0xE3510000, "data processing, immediate"},                         // CMP r1, #0
    {0xE0910002, "data processing, register shifted by an immediate"},  // ADDS r0, r1, r2
    {0xE1A0F00E, "data processing, register shifted by an immediate"},  // MOV r15, r14
    {0xE1B00251, "data processing, register shifted by a register"},    // MOVS r0, r1, ASR r2
    // Rows 0x40..0x7F.
    {0xE7910012, "undefined (register offset, bit 4)"},         // bit 4 set in a register offset
    {0xE4B10004, "LDRT, STRT, LDRBT, STRBT"},                   // LDRT r0, [r1], #4
    {0xE791000F, "transfer with r15 as offset"},                // LDR r0, [r1, r15]
    {0xE59F0004, "LDR (literal, offset added)"},                // LDR r0, [r15, #4]
    {0xE51F0004, "transfer based on r15"},                      // LDR r0, [r15, #-4]
    {0xE58F0004, "transfer based on r15"},                      // STR r0, [r15, #4]
    {0xE5BF0004, "transfer writing back to r15"},               // LDR r0, [r15, #4]!
    {0xE581F000, "STR, STRB of r15"},                           // STR r15, [r1]
    {0xE4900004, "post-indexed load into its base"},            // LDR r0, [r0], #4
    {0xE5B00004, "write-back load into its base"},              // LDR r0, [r0, #4]!
    {0xE6912002, "post-indexed register-offset load into Rm"},  // LDR r2, [r1], r2
    {0xE7B10001, "register-offset write-back with Rm = Rn"},    // LDR r0, [r1, r1]!
    {0xE5910004, "LDR, STR, LDRB, STRB (immediate)"},           // LDR r0, [r1, #4]
    {0xE5C10000, "LDR, STR, LDRB, STRB (immediate)"},           // STRB r0, [r1]
    {0xE7910102, "LDR, STR, LDRB, STRB (register)"},            // LDR r0, [r1, r2, LSL #2]
    // Rows 0x80..0x9F.
    {0xE8D00003, "LDM, STM with S"},                                      // LDMIA r0, {r0, r1}^
    {0xE89F0003, "LDM, STM based on r15"},                                // LDMIA r15, {r0, r1}
    {0xE8900000, "LDM, STM with an empty list"},                          // LDMIA r0, {}
    {0xE92D8010, "STM of r15"},                                           // STMDB r13!, {r4, r15}
    {0xE8B10003, "LDM with write-back and the base listed"},              // LDMIA r1!, {r0, r1}
    {0xE8A10003, "STM with write-back and the base listed, not lowest"},  // STMIA r1!, {r0, r1}
    {0xE8BD8FF0, "LDM loading r15"},  // LDMIA r13!, {r4-r11, r15}
    {0xE92D4FF0, "LDM, STM"},         // STMDB r13!, {r4-r11, r14}
    {0xE8910006, "LDM, STM"},         // LDMIA r1, {r1, r2}
    // Rows 0xA0..0xBF.
    {0xEAFFFFFE, "branch to its own address"},  // B .
    {0xEBFFFFFE, "branch to its own address"},  // BL .
    {0x1AFFFFFD, "B"},                          // BNE .-4
    {0xEB000000, "BL"},                         // BL .+8
    // Rows 0xC0..0xFF.
    {0xEDAF0101, "LDC, STC to coprocessor 1 writing back to r15"},  // STC p1, c0, [r15, #4]!
    {0xECB00102, "LDC, STC to coprocessor 1"},                      // LDC p1, c0, [r0], #8
    {0xED900A00, "LDC, STC"},                                       // LDC p10, c0, [r0]
    {0xEE012345, "CDP"},                                            // CDP p3, 0, c2, c1, c5, 2
    {0xEE010F10, "MCR"},                                            // MCR p15, 0, r0, c1, c0, 0
    {0xEE112F30, "MRC"},                                            // MRC p15, 0, r2, c1, c0, 1
    {0xEF00002A, "SWI"},                                            // SWI 0x2A
};

class WordForms : public ::testing::TestWithParam<WordForm> {};

TEST_P(WordForms, DecodeToTheirForm) {
  const WordForm& c = GetParam();
  const ArmInstructionForm& form = ArmFormOf(c.word);
  EXPECT_STREQ(form.name, c.form) << DescribeArmWord(c.word);
  EXPECT_EQ(static_cast<int>(arm_decode::DecodedClass(c.word)), static_cast<int>(form.formClass))
      << DescribeArmWord(c.word) << ": the step's decode gives another class than the list";
}

std::string WordName(const ::testing::TestParamInfo<WordForm>& info) {
  char name[16];
  std::snprintf(name, sizeof name, "%08X", info.param.word);
  return name;
}

INSTANTIATE_TEST_SUITE_P(ArmInstructionForms, WordForms, ::testing::ValuesIn(kWordForms), WordName);

TEST(ArmInstructionForms, EveryFormHasAWordAbove) {
  std::set<std::string> named;
  for (const WordForm& c : kWordForms) named.insert(c.form);
  for (const ArmInstructionForm& form : kArmInstructionForms)
    EXPECT_EQ(named.count(form.name), 1u) << "no word above for the form \"" << form.name << "\"";
}

}  // namespace
}  // namespace varn
