// The step: the 256-way dispatch on bits 27..20 and the secondary decode on bits 7..4, both
// generated from the decode that arm_decode.h derives from the list of instruction forms.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "varnlib/arm/arm_block_transfer.h"
#include "varnlib/arm/arm_core.h"
#include "varnlib/arm/arm_data_processing.h"
#include "varnlib/arm/arm_decode.h"
#include "varnlib/arm/arm_exec.h"
#include "varnlib/arm/arm_instruction_forms.h"
#include "varnlib/arm/arm_multiply_branch.h"
#include "varnlib/arm/arm_single_transfer.h"

namespace varn::arm_exec {

using StepHandler = int (*)(uint32_t pc, uint32_t instr, ArmCore& core);

// The handler that carries out the words of class `Class` in row `Row`, specialised on the row's
// bits. A class in a row its handler cannot take is a fault of the list and stops the build.
template <uint32_t Row, ArmFormClass Class>
constexpr StepHandler ClassHandler() {
  using C = ArmFormClass;
  if constexpr (Class == C::kDataProcessing) {
    static_assert(Row < 0x40, "data processing lives in rows 0x00..0x3F");
    return &DataProcessing<Row>;
  } else if constexpr (Class == C::kMultiply) {
    static_assert(Row < 0x04, "multiplies live in rows 0x00..0x03");
    return &Multiply<Row>;
  } else if constexpr (Class == C::kSwap) {
    static_assert(Row == 0x10 || Row == 0x14, "swaps live in rows 0x10 and 0x14");
    return &Swap<Row == 0x14>;
  } else if constexpr (Class == C::kBranchExchange) {
    static_assert(Row == 0x12, "BX lives in row 0x12");
    return &BranchExchange;
  } else if constexpr (Class == C::kStatusTransfer || Class == C::kDeclinedEncoding ||
                       Class == C::kCoprocessorOperation) {
    return &Declined;
  } else if constexpr (Class == C::kNoOperation) {
    return &NoOperation;
  } else if constexpr (Class == C::kSingleTransfer) {
    static_assert(Row >= 0x40 && Row < 0x80, "single transfers live in rows 0x40..0x7F");
    return &SingleTransfer<Row>;
  } else if constexpr (Class == C::kBlockTransfer) {
    static_assert(Row >= 0x80 && Row < 0xA0, "block transfers live in rows 0x80..0x9F");
    return &BlockTransfer<Row>;
  } else if constexpr (Class == C::kBranch) {
    static_assert(Row >= 0xA0 && Row < 0xC0, "branches live in rows 0xA0..0xBF");
    return &Branch<(Row >= 0xB0)>;
  } else if constexpr (Class == C::kCoprocessorTransfer) {
    static_assert(Row >= 0xC0 && Row < 0xE0, "LDC and STC live in rows 0xC0..0xDF");
    return &CoprocessorTransfer<Row>;
  } else if constexpr (Class == C::kSoftwareInterrupt) {
    static_assert(Row >= 0xF0, "SWI lives in rows 0xF0..0xFF");
    return &SoftwareInterrupt;
  } else {
    static_assert(Class != C::kNeverCondition, "condition NV never reaches the dispatch");
    return nullptr;
  }
}

template <uint32_t Row, ArmFormClass Class>
inline int CarryOut(uint32_t pc, uint32_t instr, ArmCore& core) {
  constexpr StepHandler kHandler = ClassHandler<Row, Class>();
  return kHandler(pc, instr, core);
}

// The words of one group of cells: the group's tests in order, then its remaining class.
template <uint32_t Row, std::size_t Group>
int DecodeCells(uint32_t pc, uint32_t instr, ArmCore& core) {
  static constexpr const arm_decode::CellDecode& kDecode =
      arm_decode::kRowDecode<Row>.decodes[Group];
  return [&]<std::size_t... T>(std::index_sequence<T...>) {
    int result = 0;
    const bool tested =
        (((instr & kDecode.tests[T].mask) == kDecode.tests[T].value &&
          (result = CarryOut<Row, kDecode.tests[T].formClass>(pc, instr, core), true)) ||
         ...);
    return tested ? result : CarryOut<Row, kDecode.otherwise>(pc, instr, core);
  }
  (std::make_index_sequence<kDecode.count>{});
}

// The secondary decode on bits 7..4, for the rows whose cells do not all decode alike (the
// multiplies and the halfword encodings in rows 0x00..0x03, swap and MRS in rows 0x10 and
// 0x14, BX in row 0x12): one bit test per group, the widest group last and untested.
template <uint32_t Row>
int DecodeBits7To4(uint32_t pc, uint32_t instr, ArmCore& core) {
  static constexpr const arm_decode::RowDecode& kRow = arm_decode::kRowDecode<Row>;
  const uint32_t cellBit = 1u << arm_decode::CellOf(instr);
  return [&]<std::size_t... G>(std::index_sequence<G...>) {
    int result = 0;
    const bool tested = (((cellBit & kRow.cells[G]) != 0 &&
                          (result = DecodeCells<Row, G>(pc, instr, core), true)) ||
                         ...);
    return tested ? result : DecodeCells<Row, kRow.count - 1>(pc, instr, core);
  }
  (std::make_index_sequence<kRow.count - 1>{});
}

template <uint32_t Row>
constexpr StepHandler HandlerForRow() {
  constexpr const arm_decode::RowDecode& kRow = arm_decode::kRowDecode<Row>;
  if constexpr (kRow.count > 1) {
    return &DecodeBits7To4<Row>;
  } else if constexpr (kRow.decodes[0].count > 0) {
    return &DecodeCells<Row, 0>;
  } else {
    return ClassHandler<Row, kRow.decodes[0].otherwise>();
  }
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
  const int result = kDispatchTable[arm_decode::RowOf(instr)](pc, instr, core);
  return ArmErrorFlag ? StepFailed : result;
}

}  // namespace varn::arm_exec
