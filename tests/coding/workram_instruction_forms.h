// Instruction forms that the emulated core declines or carries out differently from an ARMv4
// processor. Code meant to run the same on both (the work-memory routine) must avoid them.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane_test {

// Why `word` (an ARM-state instruction) is such a form ("MRS: declined: ..."), or an empty
// text when the core's list of instruction forms says it runs the same on both.
std::string ForeignInstructionForm(uint32_t word);

}  // namespace kelvane_test
