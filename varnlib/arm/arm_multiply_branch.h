// Multiplies (MUL, MLA and their S forms), branches (B, BL, BX), the software interrupt and the
// coprocessor encodings, none of which has a coprocessor behind it.
#pragma once

#include <bit>
#include <cstdint>

#include "varnlib/arm/arm_core.h"
#include "varnlib/arm/arm_exec.h"

namespace varn::arm_exec {

// The multiplier's early termination: cycles grow with its highest set bit.
inline uint32_t MultiplyCycles(uint32_t multiplier) {
  const int highest = multiplier <= 1 ? 0 : 31 - std::countl_zero(multiplier);
  return MultiplyCycleTable[highest];
}

// Rows 0x00..0x03 with bits 7..4 = 1001: MUL Rd, Rm, Rs / MLA Rd, Rm, Rs, Rn (A = bit 21).
template <uint32_t Row>
int Multiply(uint32_t, uint32_t instr, ArmCore& core) {
  constexpr bool kAccumulate = Row & 2;
  constexpr bool kSetFlags = Row & 1;
  const uint32_t rd = (instr >> 16) & 15;
  const uint32_t rn = (instr >> 12) & 15;
  const uint32_t rs = (instr >> 8) & 15;
  const uint32_t rm = instr & 15;
  const bool r15Operand = rs == 15 || rm == 15 || (kAccumulate && rn == 15);
  const uint32_t multiplier = core.regs[rs];

  // MLAS looks at its operands before its destination; the other three the other way round.
  if constexpr (kAccumulate && kSetFlags) {
    if (r15Operand) return StepFailed;
  }
  if (rd == rm) {
    // Rd = Rm is unpredictable in the architecture; the core settles on the accumulator or 0.
    ArmErrorFlag = 1;
    const uint32_t v = kAccumulate ? core.regs[rn] : 0;
    core.regs[rd] = v;
    if constexpr (kSetFlags) SetNZ(core, v);
  } else if (rd == 15) {
    ArmErrorFlag = 1;
  } else {
    if constexpr (!(kAccumulate && kSetFlags)) {
      if (r15Operand) return StepFailed;
    }
    uint32_t r = core.regs[rm] * multiplier;
    if constexpr (kAccumulate) r += core.regs[rn];
    if constexpr (kSetFlags) SetNZ(core, r);  // flagC and flagV are kept
    core.regs[rd] = r;
  }
  core.internalCycles += MultiplyCycles(multiplier);
  return StepDone;
}

// B and BL (rows 0xA0..0xBF): the target is the instruction's address plus 8 plus the signed
// word offset, as the pipeline sees it.
template <bool kLink>
int Branch(uint32_t pc, uint32_t instr, ArmCore& core) {
  const auto offset = static_cast<uint32_t>(static_cast<int32_t>(instr << 8) >> 6);
  if constexpr (kLink) core.regs[14] = pc + 4;
  core.regs[15] = pc + 8 + offset;
  return StepDone;
}

// BX Rm: the target is taken as it stands; there is no Thumb state to select.
inline int BranchExchange(uint32_t, uint32_t instr, ArmCore& core) {
  core.regs[15] = core.regs[instr & 15];
  return StepDone;
}

// SWI (rows 0xF0..0xFF). There is no supervisor code to enter: an interrupt that SwiHandler
// does not take halts the run.
inline int SoftwareInterrupt(uint32_t, uint32_t instr, ArmCore& core) {
  if (SwiHandler(instr, core, instr & 0xFFFFFF)) return StepDone;
  ArmHaltFlag = 1;
  return StepFailed;
}

// LDC and STC (rows 0xC0..0xDF). Only coprocessor 1 is answered, with a diagnostic and the
// error flag, after the memory access and base write-back the instruction would make.
template <uint32_t Row>
int CoprocessorTransfer(uint32_t, uint32_t instr, ArmCore& core) {
  constexpr bool kPreIndexed = Row & 0x10;
  constexpr bool kUp = Row & 0x08;
  constexpr bool kWriteBack = Row & 0x02;
  constexpr bool kLoad = Row & 0x01;
  if (((instr >> 8) & 15) != 1) return StepFailed;
  const uint32_t rn = (instr >> 16) & 15;
  if (kWriteBack && rn == 15) return StepFailed;

  const uint32_t b = ReadBase(core, rn);
  const uint32_t d = (instr & 0xFF) * 4;
  const uint32_t moved = kUp ? b + d : b - d;
  const uint32_t address = kPreIndexed ? moved : b;
  if constexpr (kWriteBack) core.coprocWriteback = moved;

  ArmDiagnostic(kLoad ? "LDC unimplemented" : "STC unimplemented");
  ArmErrorFlag = 1;
  if constexpr (kLoad) {
    core.nonSeqAccesses++;
    (void)LoadWord(address);
    if constexpr (kWriteBack) core.regs[rn] = core.coprocWriteback;
  } else {
    if constexpr (kWriteBack) core.regs[rn] = core.coprocWriteback;
    // No coprocessor supplies data: the word write puts back what the word already holds.
    core.nonSeqAccesses++;
    StoreWord(address, LoadWord(address));
  }
  return StepDone;
}

// CDP, MCR, MRC (rows 0xE0..0xEF), whatever the coprocessor, and every other declined form.
inline int Declined(uint32_t, uint32_t, ArmCore&) {
  return StepFailed;
}

}  // namespace varn::arm_exec
