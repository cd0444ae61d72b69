// The list of instruction forms is drawn as bit patterns, read while compiling. These are the
// masks and values it held as hexadecimal words before it was drawn so, row by row: drawing it
// changed no form.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "varnlib/arm/arm_instruction_forms.h"

namespace varn {
namespace {

static_assert(ParseArmBitPattern("cccc000100101111111111110001mmmm").mask == 0x0FFFFFF0);
static_assert(ParseArmBitPattern("cccc000100101111111111110001mmmm").value == 0x012FFF10);
static_assert(ParseArmBitPattern("1111xxxxxxxxxxxxxxxxxxxxxxxxxxxx").mask == 0xF0000000);
static_assert(ParseArmBitPattern("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx1").value == 1);

struct HexForm {
  uint32_t mask;
  uint32_t pattern;
};

constexpr HexForm kFormsAsHexWords[] = {
    {0xF0000000, 0xF0000000},  // condition NV
    {0x0FF000F0, 0x00300090},  // MLAS with an r15 operand
    {0x0FC000F0, 0x00000090},  // multiply with Rd = Rm
    {0x0FCF00F0, 0x000F0090},  // multiply into r15
    {0x0FC000F0, 0x00000090},  // multiply with an r15 operand
    {0x0FE000F0, 0x00000090},  // MUL with bits 15..12 not zero
    {0x0FC000F0, 0x00000090},  // MUL, MLA
    {0x0FB00FF0, 0x01000090},  // swap naming r15
    {0x0FB00FF0, 0x01000090},  // swap with Rn = Rd or Rn = Rm
    {0x0FB00FF0, 0x01000090},  // SWP, SWPB
    {0x0FFFFFFF, 0x012FFF1F},  // BX r15
    {0x0FFFFFF0, 0x012FFF10},  // BX
    {0x0FBF0FFF, 0x010F0000},  // MRS
    {0x0FB6F000, 0x0120F000},  // MSR (register)
    {0x0FB6F000, 0x0320F000},  // MSR (immediate)
    {0x0FB00000, 0x03000000},  // undefined (rows 0x30, 0x34)
    {0x0F900000, 0x01000000},  // TST, TEQ, CMP, CMN without S
    {0x0FB00000, 0x03200000},  // TEQ, CMN (immediate) without S
    {0x0FD00090, 0x00100090},  // halfword or signed transfer in the ANDS, EORS rows
    {0x0F8000F0, 0x00800090},  // UMULL, UMLAL, SMULL, SMLAL
    {0x0E0000F0, 0x00000090},  // multiply-space encoding
    {0x0E000090, 0x00000090},  // LDRH, STRH, LDRSB, LDRSH
    {0x0C10F000, 0x0010F000},  // flag-setting data processing into r15
    {0x0C0F0000, 0x000F0000},  // data processing with r15 as Rn
    {0x0E00000F, 0x0000000F},  // data processing with r15 as Rm
    {0x0E000F10, 0x00000F10},  // data processing shifted by r15
    {0x0C000000, 0x00000000},  // data processing with a should-be-zero field set
    {0x0E000000, 0x02000000},  // data processing, immediate
    {0x0E000010, 0x00000000},  // data processing, register shifted by an immediate
    {0x0E000090, 0x00000010},  // data processing, register shifted by a register
    {0x0E000010, 0x06000010},  // undefined (register offset, bit 4)
    {0x0D200000, 0x04200000},  // LDRT, STRT, LDRBT, STRBT
    {0x0E00000F, 0x0600000F},  // transfer with r15 as offset
    {0x0FFF0000, 0x059F0000},  // LDR (literal, offset added)
    {0x0D2F0000, 0x050F0000},  // transfer based on r15
    {0x0C0F0000, 0x040F0000},  // transfer writing back to r15
    {0x0C10F000, 0x0400F000},  // STR, STRB of r15
    {0x0D100000, 0x04100000},  // post-indexed load into its base
    {0x0D300000, 0x05300000},  // write-back load into its base
    {0x0F100000, 0x06100000},  // post-indexed register-offset load into Rm
    {0x0E000000, 0x06000000},  // register-offset write-back with Rm = Rn
    {0x0E000000, 0x04000000},  // LDR, STR, LDRB, STRB (immediate)
    {0x0E000010, 0x06000000},  // LDR, STR, LDRB, STRB (register)
    {0x0E400000, 0x08400000},  // LDM, STM with S
    {0x0E0F0000, 0x080F0000},  // LDM, STM based on r15
    {0x0E00FFFF, 0x08000000},  // LDM, STM with an empty list
    {0x0E108000, 0x08008000},  // STM of r15
    {0x0E300000, 0x08300000},  // LDM with write-back and the base listed
    {0x0E300000, 0x08200000},  // STM with write-back and the base listed, not lowest
    {0x0E108000, 0x08108000},  // LDM loading r15
    {0x0E000000, 0x08000000},  // LDM, STM
    {0x0EFFFFFF, 0x0AFFFFFE},  // branch to its own address
    {0x0F000000, 0x0A000000},  // B
    {0x0F000000, 0x0B000000},  // BL
    {0x0E2F0F00, 0x0C2F0100},  // LDC, STC to coprocessor 1 writing back to r15
    {0x0E000F00, 0x0C000100},  // LDC, STC to coprocessor 1
    {0x0E000000, 0x0C000000},  // LDC, STC
    {0x0F000010, 0x0E000000},  // CDP
    {0x0F100010, 0x0E000010},  // MCR
    {0x0F100010, 0x0E100010},  // MRC
    {0x0F000000, 0x0F000000},  // SWI
};

TEST(ArmInstructionForms, BitPatternsSelectWhatTheHexWordsDid) {
  ASSERT_EQ(kArmInstructionForms.size(), std::size(kFormsAsHexWords));
  for (size_t i = 0; i < kArmInstructionForms.size(); ++i) {
    const ArmInstructionForm& form = kArmInstructionForms[i];
    EXPECT_EQ(form.mask, kFormsAsHexWords[i].mask) << i << ": " << form.name;
    EXPECT_EQ(form.pattern, kFormsAsHexWords[i].pattern) << i << ": " << form.name;
  }
}

}  // namespace
}  // namespace varn
