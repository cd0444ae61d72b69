// The routine's code uses only forms that the emulated core carries out as an ARMv4 processor
// does: a scan of the image's disassembly, and the classifier and disassembler behind it on
// known encodings.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include "tests/coding/workram_instruction_forms.h"
#include "varnlib/arm/arm_disassembler.h"

namespace varn {
namespace {

using kelvane_test::ForeignInstructionForm;

// Pairs each encoding with whether ForeignInstructionForm must flag it and with its exact
// disassembly text; a non-empty string from the classifier marks the form as flagged.
TEST(WorkRamInstructionForms, ClassifiesKnownEncodings) {
  struct Case {
    uint32_t word;
    bool foreign;
    const char* text;
  };
  // Unflagged here: block transfers and MOV returns through r15, LDR from r15 with a positive
  // offset, and MUL with distinct destination and operand. Flagged here: same-register MUL, MLA,
  // UMULL, halfword and signed-byte transfers, MRS/MSR, coprocessor forms, SWI, other r15 uses,
  // LDRT, register-shifted offsets and shifts, and the NV condition.
  const Case cases[] = {
      {0xE1A0C00D, false, "MOV r12, r13"},
      {0xE92D4FF0, false, "STMDB r13!, {r4-r11, r14}"},
      {0xE8BD8FF0, false, "LDMIA r13!, {r4-r11, r15}"},
      {0xE1A0F00E, false, "MOV r15, r14"},
      {0xE59F0004, false, "LDR r0, [r15, #4]"},
      {0xE7D1C00B, false, "LDRB r12, [r1, r11]"},
      {0xE6DEB001, false, "LDRB r11, [r14], r1"},
      {0xE0244C0C, false, "EOR r4, r4, r12, LSL #24"},
      {0xE0010092, false, "MUL r1, r2, r0"},
      {0xAA00002F, false, "BGE 0xC4"},
      {0xE1A01084, false, "MOV r1, r4, LSL #1"},
      {0xE0000090, true, "MUL r0, r0, r0"},
      {0xE0221392, true, "MLA r2, r2, r3, r1"},
      {0xE0810392, true, "UMULL r0, r1, r2, r3"},
      {0xE1D000B0, true, "LDRH r0, [r0]"},
      {0xE1D000D0, true, "LDRSB r0, [r0]"},
      {0xE1C000B0, true, "STRH r0, [r0]"},
      {0xE10F0000, true, "MRS r0, CPSR"},
      {0xE129F000, true, "MSR CPSR_fc, r0"},
      {0xEF000000, true, "SWI 0"},
      {0xEE010F10, true, "MCR p15, 0, r0, c1, c0, 0"},
      {0xED900100, true, "LDC p1, c0, [r0]"},
      {0xE28F0004, true, "ADD r0, r15, #4"},
      {0xE1A0000F, true, "MOV r0, r15"},
      {0xE51F0004, true, "LDR r0, [r15, #-4]"},
      {0xE5DF0004, true, "LDRB r0, [r15, #4]"},
      {0xE58F0000, true, "STR r0, [r15]"},
      {0xE58DF000, true, "STR r15, [r13]"},
      {0xE1B0F00E, true, "MOVS r15, r14"},
      {0xE8FD8000, true, "LDMIA r13!, {r15}^"},
      {0xE92D8000, true, "STMDB r13!, {r15}"},
      {0xE4B10004, true, "LDRT r0, [r1], #4"},
      {0xE7910013, true, "LDR r0, [r1, r3, LSL r0]"},
      {0xE1A00F11, true, "MOV r0, r1, LSL r15"},
      {0xE12FFF1F, true, "BX r15"},
      {0xF5D0F000, true, "LDRBNV r15, [r0]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ForeignInstructionForm(c.word).empty(), !c.foreign) << DescribeArmWord(c.word);
    EXPECT_EQ(DisassembleArm(c.word), c.text);
  }
}

TEST(WorkRamInstructionForms, RoutineDisassemblyHasNone) {
  // Both paths come from build definitions; an empty one means the ELF image or objdump is not
  // available on this machine.
  const std::string elf = KELVANE_WORKRAM_ELF;
  const std::string objdump = KELVANE_LLVM_OBJDUMP;
  if (elf.empty() || objdump.empty()) GTEST_SKIP() << "the image was not built from source here";
  const std::string command = objdump + " -d --no-print-imm-hex " + elf;
  // With pclose as the deleter, the pipe is closed when the test leaves, including after a failed
  // ASSERT.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  // " 3002f7c: 0d c0 a0 e1  \tmov\tr12, sp"; data in code shows as ".word".
  const std::regex line(
      R"(^\s*([0-9a-f]+):\s+([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2})\s+(\S+)(.*)$)");
  std::array<char, 512> buffer{};
  int instructions = 0;
  bool sawEntry = false;
  while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
    std::string text(buffer.data());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::smatch m;
    // Skips lines that do not match, such as headers and labels, and entries whose mnemonic starts
    // with a dot.
    if (!std::regex_match(text, m, line) || m[6].str()[0] == '.') continue;
    // The bytes are listed in little-endian memory order, so reading groups 5 to 2 rebuilds the
    // word: "0d c0 a0 e1" becomes 0xE1A0C00D, MOV r12, r13.
    const uint32_t word = static_cast<uint32_t>(
        std::stoul(m[5].str() + m[4].str() + m[3].str() + m[2].str(), nullptr, 16));
    const auto address = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
    ++instructions;
    // Requiring address 3002f7c and more than 500 instructions makes an empty or truncated listing
    // fail instead of passing with nothing checked.
    sawEntry |= m[1].str() == "3002f7c";
    const std::string why = ForeignInstructionForm(word);
    EXPECT_EQ(why, "") << text << "\n  " << DescribeArmWord(word, address);
  }
  EXPECT_TRUE(sawEntry);
  EXPECT_GT(instructions, 500);
}

}  // namespace
}  // namespace varn
