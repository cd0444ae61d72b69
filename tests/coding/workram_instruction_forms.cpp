#include "tests/coding/workram_instruction_forms.h"

namespace varn::testing {
namespace {

constexpr uint32_t Bits(uint32_t w, int hi, int lo) {
  return (w >> lo) & ((1u << (hi - lo + 1)) - 1);
}

const char* MultiplyOrExtraForm(uint32_t w, uint32_t op) {
  const uint32_t rd = Bits(w, 19, 16), rn = Bits(w, 15, 12), rs = Bits(w, 11, 8),
                 rm = Bits(w, 3, 0);
  if (op <= 0x03 && Bits(w, 7, 4) == 0x9) {
    if (rd == rm) return "multiply with Rd = Rm";
    if (rd == 15 || rm == 15 || rs == 15 || ((op & 2) != 0 && rn == 15)) return "multiply with r15";
    return nullptr;
  }
  if ((op == 0x10 || op == 0x14) && Bits(w, 11, 4) == 0x09) {
    if (rd == 15 || rn == 15 || rm == 15) return "swap with r15";
    return nullptr;
  }
  if (Bits(w, 7, 4) == 0x9) return "long multiply or other multiply-space encoding";
  return "halfword or signed-byte transfer";
}

const char* DataProcessingForm(uint32_t w, uint32_t op) {
  const bool immediate = (op & 0x20) != 0;
  const uint32_t opcode = Bits(w, 24, 21);
  const bool setsFlags = (op & 1) != 0;
  const uint32_t rn = Bits(w, 19, 16), rd = Bits(w, 15, 12);
  // Rows of the test opcodes without S: status transfers, BX and undefined encodings.
  if ((opcode & 0xC) == 0x8 && !setsFlags) {
    if (op == 0x12 && (w & 0x0FFFFFF0) == 0x012FFF10) {
      return Bits(w, 3, 0) == 15 ? "BX r15" : nullptr;
    }
    return "status transfer or undefined encoding";
  }
  const bool readsRn = opcode != 13 && opcode != 15;  // not MOV, MVN
  if (readsRn && rn == 15) return "r15 as first operand";
  if (!immediate) {
    if (Bits(w, 3, 0) == 15) return "r15 as shifted operand";
    if (Bits(w, 4, 4) == 1 && Bits(w, 11, 8) == 15) return "shift by r15";
  }
  if (setsFlags && rd == 15) return "flag-setting write of r15";
  return nullptr;
}

const char* SingleTransferForm(uint32_t w, uint32_t op) {
  const bool registerOffset = (op & 0x20) != 0, pre = (op & 0x10) != 0,
             writeBack = (op & 0x02) != 0, load = (op & 0x01) != 0;
  const uint32_t rn = Bits(w, 19, 16), rd = Bits(w, 15, 12);
  if (registerOffset && Bits(w, 4, 4) == 1) return "undefined transfer encoding";
  if (!pre && writeBack) return "user-mode (T) transfer";
  // Only LDR rd, [r15, #+imm] sees r15 as the architecture does (address + 8).
  if (rn == 15 && op != 0x59) return "r15 as base other than a positive-offset literal load";
  if (registerOffset && Bits(w, 3, 0) == 15) return "r15 as offset register";
  if (!load && rd == 15) return "store of r15";
  if (load && (writeBack || !pre) && rn == rd) return "load into a written-back base";
  return nullptr;
}

const char* BlockTransferForm(uint32_t w, uint32_t op) {
  const uint32_t rn = Bits(w, 19, 16), list = Bits(w, 15, 0);
  const bool writeBack = (op & 0x02) != 0, load = (op & 0x01) != 0;
  if ((op & 0x04) != 0) return "block transfer with S bit";
  if (rn == 15) return "block transfer based on r15";
  if (list == 0) return "empty register list";
  if (!load && (list & 0x8000) != 0) return "store of r15";
  if (writeBack && (list & (1u << rn)) != 0) return "written-back base in the register list";
  return nullptr;
}

}  // namespace

const char* ForeignInstructionForm(uint32_t word) {
  if (Bits(word, 31, 28) == 0xF) return "condition NV";
  const uint32_t op = Bits(word, 27, 20);
  if (op < 0x40) {
    if ((op & 0x20) == 0 && (word & 0x90) == 0x90) return MultiplyOrExtraForm(word, op);
    return DataProcessingForm(word, op);
  }
  if (op < 0x80) return SingleTransferForm(word, op);
  if (op < 0xA0) return BlockTransferForm(word, op);
  if (op < 0xC0) return nullptr;  // B, BL: targets from the instruction's address + 8 on both
  if (op < 0xF0) return "coprocessor instruction";
  return "software interrupt";
}

}  // namespace varn::testing
