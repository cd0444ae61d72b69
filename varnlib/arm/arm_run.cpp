// The fetch-step-advance loop, with the step inlined: this loop is where a codec call spends
// its time.
#include "varnlib/arm/arm_run.h"

#include "varnlib/arm/arm_dispatch.h"

namespace varn {

namespace {

template <ArmRunMode kMode>
ArmRunResult Run(ArmCore& core, uint32_t stopAddress, uint64_t stepBudget) {
  // Cleared here so a halt flag left over from an earlier run cannot make a later declined step
  // look like an SWI stop.
  ArmHaltFlag = 0;
  uint32_t pc = core.pc;
  core.regs[15] = pc;
  uint64_t steps = 0;
  ArmRunResult result{ArmRunStop::ReachedStop, 0, 0, 0};
  while (pc != stopAddress) {
    // This is checked before the fetch, so a budget of 0 stops at once with no step taken.
    if (steps == stepBudget) {
      result.stop = ArmRunStop::BudgetExhausted;
      break;
    }
    const uint32_t instr = arm_exec::LoadWord(pc);
    ++steps;
    if (arm_exec::StepInstruction(pc, instr, core) == StepFailed) {
      // The halt flag separates an unhandled SWI from other failed steps, which in lenient mode
      // fall through as no-ops.
      if (ArmHaltFlag) {
        result.stop = ArmRunStop::SoftwareInterrupt;
        result.lastInstr = instr;
        core.regs[15] = pc;
        break;
      }
      if constexpr (kMode == ArmRunMode::Strict) {
        result.stop = ArmRunStop::StrictFailure;
        result.lastInstr = instr;
        core.regs[15] = pc;
        break;
      }
    }
    // A step that left r15 unchanged made no jump, so pc 0x100 moves on to 0x104. A branch to its
    // own address looks the same and also moves on.
    if (core.regs[15] == pc) {
      pc += 4;
      core.regs[15] = pc;
    } else {
      pc = core.regs[15];
    }
  }
  core.pc = pc;
  result.steps = steps;
  result.pc = pc;
  return result;
}

}  // namespace

// Picking the instantiation here keeps the mode test out of the loop at run time.
ArmRunResult RunArmCore(ArmCore& core, uint32_t stopAddress, uint64_t stepBudget, ArmRunMode mode) {
  return mode == ArmRunMode::Strict ? Run<ArmRunMode::Strict>(core, stopAddress, stepBudget)
                                    : Run<ArmRunMode::Lenient>(core, stopAddress, stepBudget);
}

}  // namespace varn
