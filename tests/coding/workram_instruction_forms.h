// Instruction forms that the emulated core declines or carries out differently from an ARMv4
// processor. Code meant to run the same on both (the work-memory routine) must avoid them.
#pragma once

#include <cstdint>

namespace varn::testing {

// Why `word` (an ARM-state instruction) is such a form, or nullptr when it runs the same on both.
const char* ForeignInstructionForm(uint32_t word);

}  // namespace varn::testing
