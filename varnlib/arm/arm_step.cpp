// The single-step entry point and the core's two hooks.
#include "varnlib/arm/arm_dispatch.h"

namespace varn {

int ArmStep(uint32_t pc, uint32_t instr, ArmCore& core) {
  return arm_exec::StepInstruction(pc, instr, core);
}

void ArmDiagnostic(const char*) {}

bool SwiHandler(uint32_t, ArmCore&, uint32_t) {
  return false;
}

}  // namespace varn
