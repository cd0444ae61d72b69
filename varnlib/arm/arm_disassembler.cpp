/*
 * Turns a 32-bit ARM word into assembler text for messages. DisassembleArm looks up the word's
 * instruction form with ArmFormOf, switches on its class to one formatter per class, and sends the
 * data-processing rows and the encodings the core does not decode through a final bit test. The
 * formatters share the field readers Bits and Bit, the text helpers Reg, Number and Immediate,
 * ShiftedRegister for register operands and Address for bracketed addressing. DescribeArmWord puts
 * the word in hexadecimal before that text and adds the form's name, treatment and optional reason
 * after it.
 */
#include "varnlib/arm/arm_disassembler.h"

#include <bit>
#include <cstdio>

#include "varnlib/arm/arm_instruction_forms.h"

namespace varn {
namespace {

// Indexed by bits 31..28; entry 14 (AL) is empty, so unconditional words get no suffix.
constexpr const char* kConditions[16] = {"EQ", "NE", "CS", "CC", "MI", "PL", "VS", "VC",
                                         "HI", "LS", "GE", "LT", "GT", "LE", "",   "NV"};
// Indexed by the opcode in bits 24..21, in the same order as the DataOp enum.
constexpr const char* kOperations[16] = {"AND", "EOR", "SUB", "RSB", "ADD", "ADC", "SBC", "RSC",
                                         "TST", "TEQ", "CMP", "CMN", "ORR", "MOV", "BIC", "MVN"};
constexpr const char* kShifts[4] = {"LSL", "LSR", "ASR", "ROR"};

// Field hi..lo inclusive, masked to its width: Bits(w, 24, 21) masks with 15. The widest field
// read here is 24 bits (the SWI number).
uint32_t Bits(uint32_t w, int hi, int lo) {
  return (w >> lo) & ((1u << (hi - lo + 1)) - 1);
}
bool Bit(uint32_t w, int k) {
  return (w >> k) & 1;
}

std::string Reg(uint32_t r) {
  return "r" + std::to_string(r);
}

// Small numbers in decimal, the rest in hexadecimal.
std::string Number(uint32_t v) {
  // Ten and above print in hex with "0x", so 16 becomes "0x10"; the 16-byte buffer holds "0x",
  // eight digits and the terminator.
  if (v < 10) return std::to_string(v);
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

std::string Immediate(uint32_t v, bool negative = false) {
  return std::string("#") + (negative ? "-" : "") + Number(v);
}

// Rm with its shift, bits 11..0 of a register operand; bit 4 selects a shift by Rs.
std::string ShiftedRegister(uint32_t w) {
  std::string text = Reg(Bits(w, 3, 0));
  const uint32_t type = Bits(w, 6, 5);
  if (Bit(w, 4)) return text + ", " + kShifts[type] + " " + Reg(Bits(w, 11, 8));
  const uint32_t n = Bits(w, 11, 7);
  // An immediate shift of 0 is special: LSL #0 is the bare register, ROR #0 is RRX, and LSR or ASR
  // #0 stand for a shift by 32.
  if (n == 0) {
    if (type == 0) return text;
    if (type == 3) return text + ", RRX";
    return text + ", " + kShifts[type] + " #32";
  }
  return text + ", " + kShifts[type] + " #" + std::to_string(n);
}

std::string DataProcessing(uint32_t w, const char* cond, bool setsFlags) {
  const uint32_t op = Bits(w, 24, 21);
  // Opcodes 8..11 (TST..CMN) have no Rd and always set flags, so no S is printed; MOV and MVN (13,
  // 15) have no Rn.
  const bool test = op >= 8 && op <= 11, move = op == 13 || op == 15;
  std::string text = std::string(kOperations[op]) + (setsFlags && !test ? "S" : "") + cond + " ";
  if (!test) text += Reg(Bits(w, 15, 12)) + ", ";
  if (!move) text += Reg(Bits(w, 19, 16)) + ", ";
  // The 8-bit immediate is rotated right by twice bits 11..8: value 1 with rotation 1 gives
  // rotr(1, 2) = 0x40000000.
  if (Bit(w, 25)) return text + Immediate(std::rotr(Bits(w, 7, 0), 2 * Bits(w, 11, 8)));
  return text + ShiftedRegister(w);
}

std::string Multiply(uint32_t w, const char* cond) {
  const bool accumulate = Bit(w, 21);
  std::string text = std::string(accumulate ? "MLA" : "MUL") + (Bit(w, 20) ? "S" : "") + cond;
  text += " " + Reg(Bits(w, 19, 16)) + ", " + Reg(Bits(w, 3, 0)) + ", " + Reg(Bits(w, 11, 8));
  if (accumulate) text += ", " + Reg(Bits(w, 15, 12));
  return text;
}

std::string LongMultiply(uint32_t w, const char* cond) {
  const char* name =
      Bit(w, 22) ? (Bit(w, 21) ? "SMLAL" : "SMULL") : (Bit(w, 21) ? "UMLAL" : "UMULL");
  return std::string(name) + (Bit(w, 20) ? "S" : "") + cond + " " + Reg(Bits(w, 15, 12)) + ", " +
         Reg(Bits(w, 19, 16)) + ", " + Reg(Bits(w, 3, 0)) + ", " + Reg(Bits(w, 11, 8));
}

// "[r1, #-4]!", "[r1], r2, LSL #2": the addressing of a transfer whose offset text is given.
std::string Address(uint32_t w, const std::string& offset, bool offsetIsZero) {
  const std::string base = "[" + Reg(Bits(w, 19, 16));
  // Bit 24 clear is post-indexed: the offset follows the bracket and is left out when zero.
  if (!Bit(w, 24)) return base + "]" + (offsetIsZero ? "" : ", " + offset);
  // Pre-indexed with a zero offset and no writeback (bit 21) prints only "[rN]".
  if (offsetIsZero && !Bit(w, 21)) return base + "]";
  return base + ", " + offset + "]" + (Bit(w, 21) ? "!" : "");
}

std::string HalfwordTransfer(uint32_t w, const char* cond) {
  const uint32_t sh = Bits(w, 6, 5);
  // Bits 6..5 choose among the loads (1 LDRH, 2 LDRSB, 3 LDRSH); any store prints as STRH.
  const char* name = !Bit(w, 20) ? "STRH" : sh == 1 ? "LDRH" : sh == 2 ? "LDRSB" : "LDRSH";
  const bool up = Bit(w, 23);
  std::string offset;
  bool zero = false;
  if (Bit(w, 22)) {
    // The offset is split across two nibbles: bits 11..8 = 2 and bits 3..0 = 4 give 0x24.
    const uint32_t v = Bits(w, 11, 8) << 4 | Bits(w, 3, 0);
    offset = Immediate(v, !up);
    zero = v == 0;
  } else {
    offset = (up ? "" : "-") + Reg(Bits(w, 3, 0));
  }
  return std::string(name) + cond + " " + Reg(Bits(w, 15, 12)) + ", " + Address(w, offset, zero);
}

std::string SingleTransfer(uint32_t w, const char* cond) {
  std::string name = Bit(w, 20) ? "LDR" : "STR";
  if (Bit(w, 22)) name += "B";
  // Post-indexed with bit 21 set prints the T suffix, since post-indexing always writes back.
  if (!Bit(w, 24) && Bit(w, 21)) name += "T";
  const bool up = Bit(w, 23);
  std::string offset;
  bool zero = false;
  if (Bit(w, 25)) {
    offset = (up ? "" : "-") + ShiftedRegister(w);
  } else {
    offset = Immediate(Bits(w, 11, 0), !up);
    zero = Bits(w, 11, 0) == 0;
  }
  return name + cond + " " + Reg(Bits(w, 15, 12)) + ", " + Address(w, offset, zero);
}

// Runs of three or more registers become a range and pairs stay separate: 0x80F0 gives "{r4-r7,
// r15}".
std::string RegisterList(uint32_t list) {
  std::string text = "{";
  for (uint32_t r = 0; r < 16;) {
    if (!((list >> r) & 1)) {
      ++r;
      continue;
    }
    uint32_t last = r;
    while (last + 1 < 16 && ((list >> (last + 1)) & 1)) ++last;
    if (text.size() > 1) text += ", ";
    // last >= r + 2 means the run holds at least three registers.
    if (last >= r + 2) {
      text += Reg(r) + "-" + Reg(last);
    } else {
      text += Reg(r);
      if (last == r + 1) text += ", " + Reg(last);
    }
    r = last + 1;
  }
  return text + "}";
}

std::string BlockTransfer(uint32_t w, const char* cond) {
  // Indexed by P (bit 24) and U (bit 23) together: 0 DA, 1 IA, 2 DB, 3 IB.
  static constexpr const char* kModes[4] = {"DA", "IA", "DB", "IB"};
  return std::string(Bit(w, 20) ? "LDM" : "STM") + kModes[Bits(w, 24, 23)] + cond + " " +
         Reg(Bits(w, 19, 16)) + (Bit(w, 21) ? "!" : "") + ", " + RegisterList(Bits(w, 15, 0)) +
         (Bit(w, 22) ? "^" : "");
}

std::string StatusTransfer(uint32_t w, const char* cond) {
  const char* word = Bit(w, 22) ? "SPSR" : "CPSR";
  if (!Bit(w, 21)) return std::string("MRS") + cond + " " + Reg(Bits(w, 15, 12)) + ", " + word;
  // Field mask bits 19..16 print as f, s, x, c; with none set the underscore is dropped too.
  std::string fields = "_";
  if (Bit(w, 19)) fields += "f";
  if (Bit(w, 18)) fields += "s";
  if (Bit(w, 17)) fields += "x";
  if (Bit(w, 16)) fields += "c";
  if (fields.size() == 1) fields.clear();
  const std::string source =
      Bit(w, 25) ? Immediate(std::rotr(Bits(w, 7, 0), 2 * Bits(w, 11, 8))) : Reg(Bits(w, 3, 0));
  return std::string("MSR") + cond + " " + word + fields + ", " + source;
}

std::string CoprocessorTransfer(uint32_t w, const char* cond) {
  // The 8-bit offset counts words, so 3 prints as #0xC.
  const uint32_t offset = Bits(w, 7, 0) * 4;
  const std::string text = std::string(Bit(w, 20) ? "LDC" : "STC") + (Bit(w, 22) ? "L" : "") +
                           cond + " p" + std::to_string(Bits(w, 11, 8)) + ", c" +
                           std::to_string(Bits(w, 15, 12)) + ", ";
  return text + Address(w, Immediate(offset, !Bit(w, 23)), offset == 0 && !Bit(w, 21));
}

std::string CoprocessorOperation(uint32_t w, const char* cond) {
  const std::string coprocessor = " p" + std::to_string(Bits(w, 11, 8)) + ", ";
  const std::string tail =
      ", c" + std::to_string(Bits(w, 3, 0)) + ", " + std::to_string(Bits(w, 7, 5));
  // Bit 4 clear is CDP; when set it is a register transfer, and bit 20 picks MRC over MCR.
  if (!Bit(w, 4)) {
    return std::string("CDP") + cond + coprocessor + std::to_string(Bits(w, 23, 20)) + ", c" +
           std::to_string(Bits(w, 15, 12)) + ", c" + std::to_string(Bits(w, 19, 16)) + tail;
  }
  return std::string(Bit(w, 20) ? "MRC" : "MCR") + cond + coprocessor +
         std::to_string(Bits(w, 23, 21)) + ", " + Reg(Bits(w, 15, 12)) + ", c" +
         std::to_string(Bits(w, 19, 16)) + tail;
}

std::string Branch(uint32_t w, uint32_t address, const char* cond) {
  // Shifting left 8 and then arithmetically right 6 sign-extends the 24-bit field and multiplies
  // it by 4; the target also adds 8 for the pipeline. Field 0xFFFFFE gives -8, so the branch
  // targets its own address.
  const auto offset = static_cast<uint32_t>(static_cast<int32_t>(w << 8) >> 6);
  return std::string(Bit(w, 24) ? "BL" : "B") + cond + " " + Number(address + 8 + offset);
}

}  // namespace

const char* ArmTreatmentName(ArmTreatment treatment) {
  switch (treatment) {
    case ArmTreatment::kCarriedOut:
      return "carried out";
    case ArmTreatment::kCarriedOutLowAddress:
      return "carried out below 64 MiB";
    case ArmTreatment::kDeclined:
      return "declined";
    case ArmTreatment::kDeviates:
      return "deviates";
    case ArmTreatment::kDefinesUnpredictable:
      return "unpredictable, defined by the core";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

std::string DisassembleArm(uint32_t w, uint32_t address) {
  // Condition NV still prints its "NV" suffix; only the form lookup below replaces it.
  const char* cond = kConditions[w >> 28];
  // Condition NV says nothing of the rest; name the rest as if the condition were AL.
  const ArmInstructionForm& form = ArmFormOf(w >> 28 == 15 ? (w & 0x0FFFFFFF) | 0xE0000000 : w);
  switch (form.formClass) {
    case ArmFormClass::kMultiply:
      return Multiply(w, cond);
    case ArmFormClass::kSwap:
      return std::string(Bit(w, 22) ? "SWPB" : "SWP") + cond + " " + Reg(Bits(w, 15, 12)) + ", " +
             Reg(Bits(w, 3, 0)) + ", [" + Reg(Bits(w, 19, 16)) + "]";
    case ArmFormClass::kBranchExchange:
      return std::string("BX") + cond + " " + Reg(Bits(w, 3, 0));
    case ArmFormClass::kStatusTransfer:
      return StatusTransfer(w, cond);
    case ArmFormClass::kSingleTransfer:
      return SingleTransfer(w, cond);
    case ArmFormClass::kBlockTransfer:
      return BlockTransfer(w, cond);
    case ArmFormClass::kBranch:
      return Branch(w, address, cond);
    case ArmFormClass::kCoprocessorTransfer:
      return CoprocessorTransfer(w, cond);
    case ArmFormClass::kCoprocessorOperation:
      return CoprocessorOperation(w, cond);
    case ArmFormClass::kSoftwareInterrupt:
      return std::string("SWI") + cond + " " + Number(Bits(w, 23, 0));
    case ArmFormClass::kNoOperation:
      // Words of this class with bits 27..25 = 001 and bit 21 clear print as UNDEFINED; the rest
      // print as data processing without S.
      if (Bits(w, 27, 25) == 1 && !Bit(w, 21)) return std::string("UNDEFINED") + cond;
      return DataProcessing(w, cond, false);
    // Data processing and the encodings the core declines fall through to the bit test below.
    default:
      break;
  }
  // The data-processing rows, and the encodings in them the core does not decode.
  if (!Bit(w, 25) && Bit(w, 7) && Bit(w, 4)) {
    if (Bits(w, 6, 5) != 0) return HalfwordTransfer(w, cond);
    if (Bits(w, 27, 23) == 1) return LongMultiply(w, cond);
    return std::string("UNDEFINED") + cond;
  }
  return DataProcessing(w, cond, Bit(w, 20));
}

std::string DescribeArmWord(uint32_t word, uint32_t address) {
  const ArmInstructionForm& form = ArmFormOf(word);
  char hex[16];
  // "%08X " is nine characters plus the terminator, which fits in 16.
  std::snprintf(hex, sizeof hex, "%08X ", word);
  std::string text = hex + DisassembleArm(word, address) + " [" + form.name + ": " +
                     ArmTreatmentName(form.treatment);
  // The reason is optional and appended only when the form has one.
  if (form.why != nullptr) text += std::string(": ") + form.why;
  return text + "]";
}

}  // namespace varn
