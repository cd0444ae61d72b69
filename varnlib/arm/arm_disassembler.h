// A small ARM disassembler for messages: names an instruction word with its operands, and
// says which of the core's instruction forms it is.
#pragma once

#include <cstdint>
#include <string>

namespace varn {

// "LDMIA r13!, {r4-r11, r15}", "ADDS r0, r1, #0x10", "BEQ 0x3000108". Branch targets are
// computed from `address`, the word's own address.
std::string DisassembleArm(uint32_t word, uint32_t address = 0);

// The word, its disassembly and its form, for a failure message:
// "E369F001 MSR SPSR_fc, #1 [MSR (immediate): declined: the core has one mode]".
std::string DescribeArmWord(uint32_t word, uint32_t address = 0);

}  // namespace varn
