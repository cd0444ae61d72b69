// Single word and byte transfers: LDR, STR, LDRB, STRB with an immediate or shifted-register
// offset (rows 0x40..0x7F).
#pragma once

#include <cstdint>

#include "varnlib/arm/arm_core.h"
#include "varnlib/arm/arm_data_processing.h"
#include "varnlib/arm/arm_exec.h"

namespace varn::arm_exec {

// One transfer at `address`; returns whether the base register may be written back (a load
// into the base register keeps the loaded value).
template <bool kLoad, bool kByte>
inline bool TransferAt(uint32_t address, uint32_t rd, uint32_t rn, ArmCore& core) {
  core.nonSeqAccesses++;
  if constexpr (kLoad) {
    const uint32_t v = kByte ? LoadByte(address) : LoadWordRotated(address);
    if (rd == 15) {
      WritePc(core, v);
    } else {
      core.regs[rd] = v;
    }
    core.internalCycles++;
    return rd != rn;
  } else {
    // A stored r15 is the address of the store itself.
    if constexpr (kByte) {
      StoreByte(address, core.regs[rd] & 0xFF);
    } else {
      StoreWord(address, core.regs[rd]);
    }
    return true;
  }
}

// Row = bits 27..20: I (register offset), P, U, B, W, L are compile-time constants.
template <uint32_t Row>
int SingleTransfer(uint32_t, uint32_t instr, ArmCore& core) {
  constexpr bool kRegisterOffset = Row & 0x20;
  constexpr bool kPreIndexed = Row & 0x10;
  constexpr bool kUp = Row & 0x08;
  constexpr bool kByte = Row & 0x04;
  constexpr bool kWriteBack = Row & 0x02;
  constexpr bool kLoad = Row & 0x01;

  // Post-indexed with W set are the user-mode (T) forms, which the core does not have.
  if constexpr (!kPreIndexed && kWriteBack) {
    return StepFailed;
  } else {
    const uint32_t rn = (instr >> 16) & 15;
    const uint32_t rd = (instr >> 12) & 15;
    if constexpr (kRegisterOffset) {
      if (instr & 0x10) return StepFailed;  // undefined encoding space
      if ((instr & 15) == 15) return StepFailed;
    }
    // A base that is written back cannot be r15.
    if constexpr (!kPreIndexed || kWriteBack) {
      if (rn == 15) return StepFailed;
    }

    auto offset = [&] {
      if constexpr (!kRegisterOffset) return instr & 0xFFF;
      // A plain register (no shift) skips the shifter, as compiled indexing mostly is.
      return (instr & 0xFF0) == 0 ? core.regs[instr & 15] : ShiftOperand(instr, core);
    };
    auto apply = [](uint32_t base, uint32_t o) { return kUp ? base + o : base - o; };

    if constexpr (!kPreIndexed) {
      const uint32_t b = core.regs[rn];
      // The offset register is read after the transfer: a load into Rm changes the offset.
      if (TransferAt<kLoad, kByte>(b, rd, rn, core)) core.regs[rn] = apply(b, offset());
    } else {
      const uint32_t o = offset();
      uint32_t b = ReadBase(core, rn);
      // The pc-relative word load (LDR Rd, [r15, #+o]) sees r15 as the address plus 8, as
      // compiled literal-pool loads expect.
      if constexpr (Row == 0x59) {
        if (rn == 15) b += 8;
      }
      const uint32_t address = apply(b, o);
      [[maybe_unused]] const bool writeBackAllowed =
          TransferAt<kLoad, kByte>(address, rd, rn, core);
      if constexpr (kWriteBack) {
        if (writeBackAllowed) core.regs[rn] = address;
      }
    }
    return StepDone;
  }
}

}  // namespace varn::arm_exec
