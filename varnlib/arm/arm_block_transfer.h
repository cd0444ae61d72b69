// Block transfers (LDM, STM; rows 0x80..0x9F) and the swaps (SWP, SWPB).
#pragma once

#include <bit>
#include <cstdint>

#include "varnlib/arm/arm_core.h"
#include "varnlib/arm/arm_exec.h"

namespace varn::arm_exec {

// Row = bits 27..20: P, U, S, W, L are compile-time constants.
template <uint32_t Row>
int BlockTransfer(uint32_t, uint32_t instr, ArmCore& core) {
  constexpr bool kPreIndexed = Row & 0x10;
  constexpr bool kUp = Row & 0x08;
  constexpr bool kUserBankOrRestore = Row & 0x04;
  constexpr bool kWriteBack = Row & 0x02;
  constexpr bool kLoad = Row & 0x01;

  // S would transfer the user bank or restore a status word; the core has neither.
  if constexpr (kUserBankOrRestore) {
    return StepFailed;
  } else {
    const uint32_t rn = (instr >> 16) & 15;
    uint32_t list = instr & 0xFFFF;
    if (rn == 15 || list == 0) return StepFailed;

    const uint32_t n = RegisterCountTable[list & 0xFF] + RegisterCountTable[list >> 8];
    const uint32_t b = core.regs[rn];
    // Lowest register at the lowest address whatever the direction.
    uint32_t address = kUp ? (kPreIndexed ? b + 4 : b) : (kPreIndexed ? b - n : b - n + 4);
    const uint32_t writeBack = kUp ? b + n : b - n;

    if constexpr (kLoad) {
      // Written back before any load, so a loaded base register keeps the loaded value.
      if constexpr (kWriteBack) core.regs[rn] = writeBack;
      core.nonSeqAccesses++;
      core.seqAccesses += n / 4 - 1;
      do {
        const auto r = static_cast<uint32_t>(std::countr_zero(list));
        core.regs[r] = LoadWord(address);
        address += 4;
        list &= list - 1;
      } while (list);
      // A loaded r15 also loses the six top bits, where a combined r15 keeps its status.
      if (instr & 0x8000) core.regs[15] &= kBaseR15Mask;
      core.internalCycles++;
    } else {
      // The first (lowest) register is stored before the write-back, the others after it.
      core.nonSeqAccesses++;
      core.seqAccesses += n / 4 - 1;
      const auto first = static_cast<uint32_t>(std::countr_zero(list));
      StoreWord(address, core.regs[first]);
      if constexpr (kWriteBack) core.regs[rn] = writeBack;
      for (list &= list - 1; list; list &= list - 1) {
        address += 4;
        StoreWord(address, core.regs[static_cast<uint32_t>(std::countr_zero(list))]);
      }
    }
    return StepDone;
  }
}

// SWP Rd, Rm, [Rn] and SWPB: rows 0x10 and 0x14 with bits 11..4 = 0x09.
template <bool kByte>
int Swap(uint32_t, uint32_t instr, ArmCore& core) {
  const uint32_t address = ReadBase(core, (instr >> 16) & 15);
  const uint32_t source = core.regs[instr & 15];  // read before Rd may be written
  const uint32_t rd = (instr >> 12) & 15;
  core.nonSeqAccesses += 2;
  if constexpr (kByte) {
    const uint32_t v = LoadByte(address);
    StoreByte(address, source & 0xFF);
    core.regs[rd] = v;
  } else {
    const uint32_t v = LoadWordRotated(address);
    StoreWord(address, source);
    core.regs[rd] = v;  // r15 included, low bits kept
  }
  return StepDone;
}

}  // namespace varn::arm_exec
