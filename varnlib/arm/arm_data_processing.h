// Data processing: operand 2 (rotated immediate or shifted register), the sixteen operations
// and their flag classes, and the rows that do nothing.
#pragma once

#include <bit>
#include <cstdint>

#include "varnlib/arm/arm_core.h"
#include "varnlib/arm/arm_exec.h"

namespace varn::arm_exec {

enum DataOp : uint32_t {
  kAnd,
  kEor,
  kSub,
  kRsb,
  kAdd,
  kAdc,
  kSbc,
  kRsc,
  kTst,
  kTeq,
  kCmp,
  kCmn,
  kOrr,
  kMov,
  kBic,
  kMvn
};

constexpr bool IsLogicalOp(uint32_t op) {
  return op == kAnd || op == kEor || op == kTst || op == kTeq || op >= kOrr;
}
constexpr bool IsAddOp(uint32_t op) {
  return op == kAdd || op == kAdc || op == kCmn;
}
constexpr bool IsTestOp(uint32_t op) {
  return op >= kTst && op <= kCmn;
}

inline uint32_t ArithmeticShiftRight(uint32_t v, uint32_t n) {
  return static_cast<uint32_t>(static_cast<int32_t>(v) >> n);
}

// Shifted-register operand without flag changes. Also the offset of register-offset transfers
// (immediate shift amounts only).
inline uint32_t ShiftOperand(uint32_t instr, ArmCore& core) {
  const uint32_t v = core.regs[instr & 15];
  const uint32_t type = (instr >> 5) & 3;
  if (!(instr & 0x10)) {
    const uint32_t n = (instr >> 7) & 31;
    switch (type) {
      case 0:
        return v << n;
      case 1:
        return n ? v >> n : 0;  // LSR #0 encodes LSR #32
      case 2:
        return ArithmeticShiftRight(v, n ? n : 31);  // ASR #0 encodes ASR #32
      default:
        return n ? std::rotr(v, static_cast<int>(n)) : (core.flagC << 31 | v >> 1);  // RRX
    }
  }
  core.internalCycles++;
  const uint32_t rs = (instr >> 8) & 15;
  if (rs == 15) ArmErrorFlag = 1;
  const uint32_t s = core.regs[rs] & 0xFF;
  switch (type) {
    case 0:
      return s > 31 ? 0 : v << s;
    case 1:
      return s > 31 ? 0 : v >> s;
    case 2:
      return ArithmeticShiftRight(v, s > 31 ? 31 : s);
    default:
      return std::rotr(v, static_cast<int>(s & 31));
  }
}

// Shifted-register operand of a flag-setting logical operation: also sets flagC to the
// shifter's carry-out.
inline uint32_t ShiftOperandCarry(uint32_t instr, ArmCore& core) {
  const uint32_t rm = instr & 15;
  const uint32_t v = core.regs[rm];
  const uint32_t type = (instr >> 5) & 3;
  if (!(instr & 0x10)) {
    const uint32_t n = (instr >> 7) & 31;
    switch (type) {
      case 0:
        // n = 0 is reached only with Rm = r15 (plain registers skip the shifter).
        core.flagC = n ? (v >> (32 - n)) & 1 : v & 1;
        return v << n;
      case 1:
        if (!n) {
          core.flagC = v >> 31;
          return 0;
        }
        core.flagC = (v >> (n - 1)) & 1;
        return v >> n;
      case 2:
        if (!n) {
          core.flagC = v >> 31;
          return ArithmeticShiftRight(v, 31);
        }
        core.flagC = (v >> (n - 1)) & 1;
        return ArithmeticShiftRight(v, n);
      default:
        if (!n) {
          const uint32_t r = core.flagC << 31 | v >> 1;
          core.flagC = v & 1;
          return r;
        }
        core.flagC = (v >> (n - 1)) & 1;
        return std::rotr(v, static_cast<int>(n));
    }
  }
  if (rm == 15) ArmErrorFlag = 1;
  core.internalCycles++;
  const uint32_t rs = (instr >> 8) & 15;
  if (rs == 15) ArmErrorFlag = 1;
  const uint32_t s = core.regs[rs] & 0xFF;
  if (s == 0) return v;
  switch (type) {
    case 0:
      if (s < 32) {
        core.flagC = (v >> (32 - s)) & 1;
        return v << s;
      }
      core.flagC = s == 32 ? v & 1 : 0;
      return 0;
    case 1:
      if (s < 32) {
        core.flagC = (v >> (s - 1)) & 1;
        return v >> s;
      }
      core.flagC = s == 32 ? v >> 31 : 0;
      return 0;
    case 2:
      core.flagC = s < 32 ? (v >> (s - 1)) & 1 : v >> 31;
      return ArithmeticShiftRight(v, s < 32 ? s : 31);
    default: {
      const uint32_t t = s & 31;
      core.flagC = t ? (v >> (t - 1)) & 1 : v >> 31;
      return std::rotr(v, static_cast<int>(t));
    }
  }
}

// Rows 0x00..0x3F other than multiply, swap and the status rows. Row = bits 27..20, so the
// immediate bit, the opcode and S are compile-time constants here.
template <uint32_t Row>
int DataProcessing(uint32_t, uint32_t instr, ArmCore& core) {
  constexpr bool kImmediate = Row & 0x20;
  constexpr uint32_t kOp = (Row >> 1) & 15;
  constexpr bool kSetFlags = Row & 1;
  constexpr bool kCarryFromOperand = kSetFlags && IsLogicalOp(kOp);
  const uint32_t rd = (instr >> 12) & 15;

  // Flag-setting writes to r15 would restore a status word; the core declines them. The test
  // operations decline before any effect, the others after the flags listed below.
  if constexpr (kSetFlags && IsTestOp(kOp)) {
    if (rd == 15) return StepFailed;
  }

  uint32_t b;
  if constexpr (kImmediate) {
    b = ImmediateTable[instr & 0xFFF];
    if constexpr (kCarryFromOperand) {
      if (instr & 0xF00) core.flagC = b >> 31;  // only a rotated immediate has a carry-out
    }
  } else if ((instr & 0xFFF) < 15) {
    b = core.regs[instr & 15];  // plain register, no shift
  } else if constexpr (kCarryFromOperand) {
    b = ShiftOperandCarry(instr, core);
  } else {
    b = ShiftOperand(instr, core);
  }

  uint32_t a = 0;
  if constexpr (kOp != kMov && kOp != kMvn) a = ReadBase(core, (instr >> 16) & 15);

  uint32_t r = 0, carry = 0, overflow = 0;
  if constexpr (kOp == kAnd || kOp == kTst) r = a & b;
  if constexpr (kOp == kEor || kOp == kTeq) r = a ^ b;
  if constexpr (kOp == kSub || kOp == kCmp) r = SubtractWithFlags(a, b, 1, carry, overflow);
  if constexpr (kOp == kRsb) r = SubtractWithFlags(b, a, 1, carry, overflow);
  if constexpr (kOp == kAdd || kOp == kCmn) r = AddWithFlags(a, b, 0, carry, overflow);
  if constexpr (kOp == kAdc) r = AddWithFlags(a, b, core.flagC, carry, overflow);
  if constexpr (kOp == kSbc) r = SubtractWithFlags(a, b, core.flagC, carry, overflow);
  if constexpr (kOp == kRsc) r = SubtractWithFlags(b, a, core.flagC, carry, overflow);
  if constexpr (kOp == kOrr) r = a | b;
  if constexpr (kOp == kMov) r = b;
  if constexpr (kOp == kBic) r = a & ~b;
  if constexpr (kOp == kMvn) r = ~b;

  if constexpr (!kSetFlags) {
    if (rd == 15) {
      WritePc(core, r);
    } else {
      core.regs[rd] = r;
    }
  } else {
    if constexpr (IsLogicalOp(kOp)) {
      if (rd == 15) return StepFailed;  // flagC from operand 2 already set
    } else if constexpr (IsAddOp(kOp)) {
      if (rd == 15) {
        SetNZ(core, r);
        core.flagC = carry;
        core.flagV = overflow;
        return StepFailed;
      }
      core.flagC = carry;
      core.flagV = overflow;
    } else {
      core.flagC = carry;
      core.flagV = overflow;
      if (rd == 15) return StepFailed;  // flagC and flagV already set
    }
    SetNZ(core, r);
    if constexpr (!IsTestOp(kOp)) core.regs[rd] = r;
  }
  return StepDone;
}

// Rows 0x30 and 0x34 (undefined in the architecture) and the status rows' other encodings.
// The status transfers themselves (MRS, MSR) are declined: the core has a single mode and keeps
// its flags outside the status word.
inline int NoOperation(uint32_t, uint32_t, ArmCore&) {
  return StepDone;
}

}  // namespace varn::arm_exec
