// The 256-way decode on bits 27..20, with the secondary decode of the data-processing rows that
// multiply, swap, BX and the status transfers share, and the step itself.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "varnlib/arm/arm_block_transfer.h"
#include "varnlib/arm/arm_core.h"
#include "varnlib/arm/arm_data_processing.h"
#include "varnlib/arm/arm_exec.h"
#include "varnlib/arm/arm_multiply_branch.h"
#include "varnlib/arm/arm_single_transfer.h"

namespace varn::arm_exec {

using StepHandler = int (*)(uint32_t pc, uint32_t instr, ArmCore& core);

// Rows 0x00..0x03: bits 7..4 = 1001 is a multiply. AND/EOR with flags and bits 7 and 4 set
// otherwise are declined; AND/EOR without flags run as a register-shifted operation.
template <uint32_t Row>
int MultiplyOrDataProcessing(uint32_t pc, uint32_t instr, ArmCore& core) {
  if ((instr & 0x90) == 0x90) {
    if ((instr & 0xF0) == 0x90) return Multiply<Row>(pc, instr, core);
    if constexpr (Row & 1) return StepFailed;
  }
  return DataProcessing<Row>(pc, instr, core);
}

// Rows 0x10 and 0x14 (TST/CMP without S): swap, or MRS (declined), or nothing.
template <uint32_t Row>
int SwapOrStatusRead(uint32_t pc, uint32_t instr, ArmCore& core) {
  if ((instr & 0xFF0) == 0x090) return Swap<Row == 0x14>(pc, instr, core);
  if (IsMrs(instr)) return StepFailed;
  return StepDone;
}

// Row 0x12 (TEQ without S): MSR CPSR (declined) is recognised before BX.
inline int BranchExchangeOrStatusWrite(uint32_t pc, uint32_t instr, ArmCore& core) {
  if (IsMsr(instr)) return StepFailed;
  if ((instr & 0x00FFFFF0) == 0x002FFF10) return BranchExchange(pc, instr, core);
  return StepDone;
}

// Rows 0x16, 0x32, 0x36: MSR (declined), or nothing.
inline int StatusWrite(uint32_t, uint32_t instr, ArmCore&) {
  return IsMsr(instr) ? StepFailed : StepDone;
}

template <uint32_t Row>
constexpr StepHandler HandlerForRow() {
  if constexpr (Row <= 0x03)
    return &MultiplyOrDataProcessing<Row>;
  else if constexpr (Row == 0x10 || Row == 0x14)
    return &SwapOrStatusRead<Row>;
  else if constexpr (Row == 0x12)
    return &BranchExchangeOrStatusWrite;
  else if constexpr (Row == 0x16 || Row == 0x32 || Row == 0x36)
    return &StatusWrite;
  else if constexpr (Row == 0x30 || Row == 0x34)
    return &NoOperation;
  else if constexpr (Row < 0x40)
    return &DataProcessing<Row>;
  else if constexpr (Row < 0x80)
    return &SingleTransfer<Row>;
  else if constexpr (Row < 0xA0)
    return &BlockTransfer<Row>;
  else if constexpr (Row < 0xC0)
    return &Branch<(Row >= 0xB0)>;
  else if constexpr (Row < 0xE0)
    return &CoprocessorTransfer<Row>;
  else if constexpr (Row < 0xF0)
    return &Declined;
  else
    return &SoftwareInterrupt;
}

template <std::size_t... Rows>
constexpr std::array<StepHandler, 256> MakeDispatchTable(std::index_sequence<Rows...>) {
  return {HandlerForRow<static_cast<uint32_t>(Rows)>()...};
}

// Indexed by bits 27..20 of the instruction.
inline constexpr std::array<StepHandler, 256> kDispatchTable =
    MakeDispatchTable(std::make_index_sequence<256>{});

inline int StepInstruction(uint32_t pc, uint32_t instr, ArmCore& core) {
  ArmErrorFlag = 0;
  core.instructionCount++;
  if (instr >> 28 != 0xE && !ConditionPasses(instr >> 28, core)) return StepSkipped;
  const int result = kDispatchTable[(instr >> 20) & 0xFF](pc, instr, core);
  return ArmErrorFlag ? StepFailed : result;
}

}  // namespace varn::arm_exec
