// The run loop that drives the core through a routine in WorkRam until it reaches a stop address.
//
// Typical use (a routine called with its return instruction at `stop`):
//
//   varn::BuildArmTables();
//   auto core = varn::CreateArmCore();
//   core->regs = {...};                 // arguments, stack pointer, entry in regs[15]
//   core->pc = core->regs[15];
//   varn::ArmRunResult run = varn::RunArmCore(*core, stop, varn::kDefaultStepBudget);
//   if (run.stop != varn::ArmRunStop::ReachedStop) ...   // no result to read
//   int32_t result = static_cast<int32_t>(core->regs[0]);
//
// Each step fetches the word at pc (no counter changes), calls ArmStep, then goes on at pc + 4
// when regs[15] still equals pc, otherwise at regs[15]. In the lenient mode the step's result is
// not consulted: a declined or failed instruction acts as a no-op.
#pragma once

#include <cstdint>

#include "varnlib/arm/arm_core.h"

namespace varn {

enum class ArmRunStop {
  ReachedStop,        // pc equals the stop address; the instruction there was not executed
  BudgetExhausted,    // stepBudget steps were taken without reaching the stop address
  SoftwareInterrupt,  // an SWI halted the run; pc is the SWI's address
  StrictFailure,      // strict mode only: a step returned StepFailed; pc is its address
};

enum class ArmRunMode {
  Lenient,  // step results are ignored (the behaviour the codec relies on)
  Strict,   // any StepFailed result ends the run (for tests: the routine meets no odd forms)
};

struct ArmRunResult {
  ArmRunStop stop;
  uint64_t steps;      // ArmStep calls made, the stopping SWI or failed step included
  uint32_t pc;         // where the run stopped (also left in core.pc and core.regs[15])
  uint32_t lastInstr;  // the instruction word of the SWI or failed step; 0 otherwise
};

// Far above the few hundred thousand steps one codeword takes; only a routine that never
// returns reaches it.
inline constexpr uint64_t kDefaultStepBudget = 100'000'000;

// Runs from core.pc (regs[15] is set to it first) until pc equals stopAddress, stepBudget steps
// have been taken, or an SWI halts the run. The pc at the stop is stored back into core.pc.
// Tables must have been built (BuildArmTables). Clears ArmHaltFlag when it starts.
ArmRunResult RunArmCore(ArmCore& core, uint32_t stopAddress, uint64_t stepBudget,
                        ArmRunMode mode = ArmRunMode::Lenient);

}  // namespace varn
