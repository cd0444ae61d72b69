// Every ARM-state instruction form the core tells apart, in one list: which bits select it, what
// the architecture calls it, which handler class carries it out, and how the core's treatment
// compares with an ARMv4 processor. The step's dispatch is checked against this list row by row,
// the Unicorn differential test draws its instruction words from it, the work-memory routine's
// form check classifies with it, and the disassembler names words with it.
#pragma once

#include <array>
#include <cstdint>

namespace varn {

// What carries the form out in the step's dispatch.
enum class ArmFormClass : uint8_t {
  kNeverCondition,        // condition 15: the step returns before the dispatch
  kDataProcessing,        // the sixteen operations, and encodings that run as one of them
  kMultiply,              // MUL, MLA and their S forms
  kSwap,                  // SWP, SWPB
  kBranchExchange,        // BX
  kStatusTransfer,        // MRS, MSR: declined
  kNoOperation,           // rows that do nothing and report the step done
  kDeclinedEncoding,      // declined before any effect, outside every handler
  kSingleTransfer,        // LDR, STR, LDRB, STRB
  kBlockTransfer,         // LDM, STM
  kBranch,                // B, BL
  kCoprocessorTransfer,   // LDC, STC
  kCoprocessorOperation,  // CDP, MCR, MRC: declined
  kSoftwareInterrupt,     // SWI
};

// How the core's treatment compares with an ARMv4 processor's.
enum class ArmTreatment : uint8_t {
  kCarriedOut,            // as the architecture does it
  kCarriedOutLowAddress,  // as the architecture does it for addresses below 64 MiB
  kDeclined,              // step result 0, no effect beyond the flags its handler names
  kDeviates,              // carried out, but differently from the architecture
  kDefinesUnpredictable,  // the architecture leaves the result open; the core settles on one
};

struct ArmInstructionForm {
  uint32_t mask;                // the bits that select the form (the condition field only for NV)
  uint32_t pattern;             // their values
  bool (*also)(uint32_t word);  // a relation between fields that selects it too, or nullptr
  const char* name;             // what the architecture calls it
  ArmFormClass formClass;
  ArmTreatment treatment;
  const char* why;  // how the core differs, for every treatment but kCarriedOut

  constexpr bool Matches(uint32_t word) const {
    return (word & mask) == pattern && (also == nullptr || also(word));
  }
};

namespace arm_fields {

constexpr uint32_t Rn(uint32_t w) {
  return (w >> 16) & 15;
}
constexpr uint32_t Rd(uint32_t w) {
  return (w >> 12) & 15;
}
constexpr uint32_t Rs(uint32_t w) {
  return (w >> 8) & 15;
}
constexpr uint32_t Rm(uint32_t w) {
  return w & 15;
}
constexpr uint32_t Opcode(uint32_t w) {
  return (w >> 21) & 15;
}

// Multiplies keep Rd in bits 19..16 and the accumulator in bits 15..12.
constexpr bool MultiplyRdIsRm(uint32_t w) {
  return Rn(w) == Rm(w);
}
constexpr bool MultiplyReadsR15(uint32_t w) {
  const bool accumulate = (w >> 21) & 1;
  return Rs(w) == 15 || Rm(w) == 15 || (accumulate && Rd(w) == 15);
}
constexpr bool MultiplyShouldBeZeroSet(uint32_t w) {
  return Rd(w) != 0;
}
constexpr bool SwapNamesR15(uint32_t w) {
  return Rn(w) == 15 || Rd(w) == 15 || Rm(w) == 15;
}
constexpr bool SwapBaseOverlaps(uint32_t w) {
  return Rn(w) == Rd(w) || Rn(w) == Rm(w);
}
constexpr bool ReadsRn(uint32_t w) {
  return Opcode(w) != 13 && Opcode(w) != 15;  // not MOV, MVN
}
// TST..CMN ignore Rd, MOV and MVN ignore Rn; the architecture wants those fields zero.
constexpr bool DataProcessingShouldBeZeroSet(uint32_t w) {
  const uint32_t op = Opcode(w);
  if (op >= 8 && op <= 11) return Rd(w) != 0;
  if (op == 13 || op == 15) return Rn(w) != 0;
  return false;
}
constexpr bool RnIsRd(uint32_t w) {
  return Rn(w) == Rd(w);
}
constexpr bool RdIsRm(uint32_t w) {
  return Rd(w) == Rm(w);
}
constexpr bool WriteBackWithRmIsRn(uint32_t w) {
  const bool writesBack = ((w >> 24) & 1) == 0 || ((w >> 21) & 1) == 1;
  return writesBack && Rm(w) == Rn(w);
}
constexpr bool BaseListed(uint32_t w) {
  return (w >> Rn(w)) & 1;
}
constexpr bool BaseListedNotLowest(uint32_t w) {
  const uint32_t below = (1u << Rn(w)) - 1;
  return BaseListed(w) && (w & below) != 0;
}

}  // namespace arm_fields

// Checked in order; the first form that matches a word is its form. Every word has one.
inline constexpr auto kArmInstructionForms = [] {
  using C = ArmFormClass;
  using T = ArmTreatment;
  namespace f = arm_fields;
  return std::array{
      ArmInstructionForm{0xF0000000, 0xF0000000, nullptr, "condition NV", C::kNeverCondition,
                         T::kDeviates, "never passes (ARMv4 leaves it unpredictable)"},

      // Rows 0x00..0x03 with bits 7..4 = 1001.
      ArmInstructionForm{0x0FF000F0, 0x00300090, f::MultiplyReadsR15, "MLAS with an r15 operand",
                         C::kMultiply, T::kDeclined, "tested before the destination"},
      ArmInstructionForm{0x0FC000F0, 0x00000090, f::MultiplyRdIsRm, "multiply with Rd = Rm",
                         C::kMultiply, T::kDefinesUnpredictable,
                         "raises the error flag; Rd becomes 0 or the accumulator"},
      ArmInstructionForm{0x0FCF00F0, 0x000F0090, nullptr, "multiply into r15", C::kMultiply,
                         T::kDefinesUnpredictable, "raises the error flag and writes nothing"},
      ArmInstructionForm{0x0FC000F0, 0x00000090, f::MultiplyReadsR15,
                         "multiply with an r15 operand", C::kMultiply, T::kDeclined,
                         "r15 is no multiply operand here"},
      ArmInstructionForm{0x0FE000F0, 0x00000090, f::MultiplyShouldBeZeroSet,
                         "MUL with bits 15..12 not zero", C::kMultiply, T::kDefinesUnpredictable,
                         "the should-be-zero field is ignored"},
      ArmInstructionForm{0x0FC000F0, 0x00000090, nullptr, "MUL, MLA", C::kMultiply, T::kCarriedOut,
                         nullptr},

      // Rows 0x10 and 0x14 with bits 11..4 = 0x09.
      ArmInstructionForm{0x0FB00FF0, 0x01000090, f::SwapNamesR15, "swap naming r15", C::kSwap,
                         T::kDeviates, "r15 reads as the instruction's address"},
      ArmInstructionForm{0x0FB00FF0, 0x01000090, f::SwapBaseOverlaps,
                         "swap with Rn = Rd or Rn = Rm", C::kSwap, T::kDefinesUnpredictable,
                         "the load lands first, then the store"},
      ArmInstructionForm{0x0FB00FF0, 0x01000090, nullptr, "SWP, SWPB", C::kSwap, T::kCarriedOut,
                         nullptr},

      // Row 0x12: the MSR encoding below cannot look like BX (bits 18..17 differ).
      ArmInstructionForm{0x0FFFFFFF, 0x012FFF1F, nullptr, "BX r15", C::kBranchExchange,
                         T::kDeviates, "r15 is the instruction's own address: no jump"},
      ArmInstructionForm{0x0FFFFFF0, 0x012FFF10, nullptr, "BX", C::kBranchExchange, T::kCarriedOut,
                         nullptr},

      // The test operations without S: status transfers, and otherwise nothing.
      ArmInstructionForm{0x0FBF0FFF, 0x010F0000, nullptr, "MRS", C::kStatusTransfer, T::kDeclined,
                         "the flags live outside the status word"},
      ArmInstructionForm{0x0FB6F000, 0x0120F000, nullptr, "MSR (register)", C::kStatusTransfer,
                         T::kDeclined, "the core has one mode"},
      ArmInstructionForm{0x0FB6F000, 0x0320F000, nullptr, "MSR (immediate)", C::kStatusTransfer,
                         T::kDeclined, "the core has one mode"},
      ArmInstructionForm{0x0FB00000, 0x03000000, nullptr, "undefined (rows 0x30, 0x34)",
                         C::kNoOperation, T::kDeviates,
                         "does nothing (ARMv4 takes the undefined trap)"},
      ArmInstructionForm{0x0F900000, 0x01000000, nullptr, "TST, TEQ, CMP, CMN without S",
                         C::kNoOperation, T::kDeviates, "does nothing"},
      ArmInstructionForm{0x0FB00000, 0x03200000, nullptr, "TEQ, CMN (immediate) without S",
                         C::kNoOperation, T::kDeviates, "does nothing"},

      // Bits 7 and 4 both set in the register rows: the core decodes neither the halfword and
      // signed transfers nor the long multiplies.
      ArmInstructionForm{0x0FD00090, 0x00100090, nullptr,
                         "halfword or signed transfer in the ANDS, EORS rows", C::kDeclinedEncoding,
                         T::kDeclined, "not decoded"},
      ArmInstructionForm{0x0F8000F0, 0x00800090, nullptr, "UMULL, UMLAL, SMULL, SMLAL",
                         C::kDataProcessing, T::kDeviates,
                         "not decoded: runs as data processing with a register shift"},
      ArmInstructionForm{0x0E0000F0, 0x00000090, nullptr, "multiply-space encoding",
                         C::kDataProcessing, T::kDeviates,
                         "runs as data processing with a register shift"},
      ArmInstructionForm{0x0E000090, 0x00000090, nullptr, "LDRH, STRH, LDRSB, LDRSH",
                         C::kDataProcessing, T::kDeviates,
                         "not decoded: runs as data processing with a register shift"},

      // Data processing.
      ArmInstructionForm{0x0C10F000, 0x0010F000, nullptr, "flag-setting data processing into r15",
                         C::kDataProcessing, T::kDeclined,
                         "no status word to restore; earlier flag updates stay"},
      ArmInstructionForm{0x0C0F0000, 0x000F0000, f::ReadsRn, "data processing with r15 as Rn",
                         C::kDataProcessing, T::kDeviates,
                         "r15 reads as the instruction's address, not +8"},
      ArmInstructionForm{0x0E00000F, 0x0000000F, nullptr, "data processing with r15 as Rm",
                         C::kDataProcessing, T::kDeviates,
                         "r15 reads as the instruction's address, not +8 or +12"},
      ArmInstructionForm{0x0E000F10, 0x00000F10, nullptr, "data processing shifted by r15",
                         C::kDataProcessing, T::kDeviates, "raises the error flag"},
      ArmInstructionForm{0x0C000000, 0x00000000, f::DataProcessingShouldBeZeroSet,
                         "data processing with a should-be-zero field set", C::kDataProcessing,
                         T::kDefinesUnpredictable, "the field is ignored"},
      ArmInstructionForm{0x0E000000, 0x02000000, nullptr, "data processing, immediate",
                         C::kDataProcessing, T::kCarriedOut, nullptr},
      ArmInstructionForm{0x0E000010, 0x00000000, nullptr,
                         "data processing, register shifted by an immediate", C::kDataProcessing,
                         T::kCarriedOut, nullptr},
      ArmInstructionForm{0x0E000090, 0x00000010, nullptr,
                         "data processing, register shifted by a register", C::kDataProcessing,
                         T::kCarriedOut, nullptr},

      // Rows 0x40..0x7F.
      ArmInstructionForm{0x0E000010, 0x06000010, nullptr, "undefined (register offset, bit 4)",
                         C::kSingleTransfer, T::kDeclined, "undefined in the architecture"},
      ArmInstructionForm{0x0D200000, 0x04200000, nullptr, "LDRT, STRT, LDRBT, STRBT",
                         C::kSingleTransfer, T::kDeclined, "the core has one mode"},
      ArmInstructionForm{0x0E00000F, 0x0600000F, nullptr, "transfer with r15 as offset",
                         C::kSingleTransfer, T::kDeclined, "r15 is no offset register here"},
      ArmInstructionForm{0x0FFF0000, 0x059F0000, nullptr, "LDR (literal, offset added)",
                         C::kSingleTransfer, T::kCarriedOut, nullptr},
      ArmInstructionForm{0x0D2F0000, 0x050F0000, nullptr, "transfer based on r15",
                         C::kSingleTransfer, T::kDeviates,
                         "r15 reads as the instruction's address, not +8"},
      ArmInstructionForm{0x0C0F0000, 0x040F0000, nullptr, "transfer writing back to r15",
                         C::kSingleTransfer, T::kDeclined, "r15 is no written-back base"},
      ArmInstructionForm{0x0C10F000, 0x0400F000, nullptr, "STR, STRB of r15", C::kSingleTransfer,
                         T::kDeviates, "stores the instruction's address, not +12"},
      ArmInstructionForm{0x0D100000, 0x04100000, f::RnIsRd, "post-indexed load into its base",
                         C::kSingleTransfer, T::kDefinesUnpredictable, "the loaded value stays"},
      ArmInstructionForm{0x0D300000, 0x05300000, f::RnIsRd, "write-back load into its base",
                         C::kSingleTransfer, T::kDefinesUnpredictable, "the loaded value stays"},
      ArmInstructionForm{0x0F100000, 0x06100000, f::RdIsRm,
                         "post-indexed register-offset load into Rm", C::kSingleTransfer,
                         T::kDefinesUnpredictable, "the offset is read after the load"},
      ArmInstructionForm{0x0E000000, 0x06000000, f::WriteBackWithRmIsRn,
                         "register-offset write-back with Rm = Rn", C::kSingleTransfer,
                         T::kDefinesUnpredictable, "the offset is read before the write-back"},
      ArmInstructionForm{0x0E000000, 0x04000000, nullptr, "LDR, STR, LDRB, STRB (immediate)",
                         C::kSingleTransfer, T::kCarriedOut, nullptr},
      ArmInstructionForm{0x0E000010, 0x06000000, nullptr, "LDR, STR, LDRB, STRB (register)",
                         C::kSingleTransfer, T::kCarriedOut, nullptr},

      // Rows 0x80..0x9F.
      ArmInstructionForm{0x0E400000, 0x08400000, nullptr, "LDM, STM with S", C::kBlockTransfer,
                         T::kDeclined, "no user bank, no status word to restore"},
      ArmInstructionForm{0x0E0F0000, 0x080F0000, nullptr, "LDM, STM based on r15",
                         C::kBlockTransfer, T::kDeclined, "r15 is no block base"},
      ArmInstructionForm{0x0E00FFFF, 0x08000000, nullptr, "LDM, STM with an empty list",
                         C::kBlockTransfer, T::kDeclined, "nothing to transfer"},
      ArmInstructionForm{0x0E108000, 0x08008000, nullptr, "STM of r15", C::kBlockTransfer,
                         T::kDeviates, "stores the instruction's address, not +12"},
      ArmInstructionForm{0x0E300000, 0x08300000, f::BaseListed,
                         "LDM with write-back and the base listed", C::kBlockTransfer,
                         T::kDefinesUnpredictable, "the loaded value stays"},
      ArmInstructionForm{0x0E300000, 0x08200000, f::BaseListedNotLowest,
                         "STM with write-back and the base listed, not lowest", C::kBlockTransfer,
                         T::kDefinesUnpredictable, "stores the written-back value"},
      ArmInstructionForm{0x0E108000, 0x08108000, nullptr, "LDM loading r15", C::kBlockTransfer,
                         T::kCarriedOutLowAddress, "the loaded r15 also loses its top six bits"},
      ArmInstructionForm{0x0E000000, 0x08000000, nullptr, "LDM, STM", C::kBlockTransfer,
                         T::kCarriedOut, nullptr},

      // Rows 0xA0..0xBF.
      ArmInstructionForm{0x0EFFFFFF, 0x0AFFFFFE, nullptr, "branch to its own address", C::kBranch,
                         T::kDeviates, "no jump: the run loop goes on with the next word"},
      ArmInstructionForm{0x0F000000, 0x0A000000, nullptr, "B", C::kBranch, T::kCarriedOut, nullptr},
      ArmInstructionForm{0x0F000000, 0x0B000000, nullptr, "BL", C::kBranch, T::kCarriedOut,
                         nullptr},

      // Rows 0xC0..0xFF: no coprocessor, no supervisor.
      ArmInstructionForm{0x0E2F0F00, 0x0C2F0100, nullptr,
                         "LDC, STC to coprocessor 1 writing back to r15", C::kCoprocessorTransfer,
                         T::kDeclined, "r15 is no written-back base"},
      ArmInstructionForm{0x0E000F00, 0x0C000100, nullptr, "LDC, STC to coprocessor 1",
                         C::kCoprocessorTransfer, T::kDeviates,
                         "raises the error flag after its access and write-back"},
      ArmInstructionForm{0x0E000000, 0x0C000000, nullptr, "LDC, STC", C::kCoprocessorTransfer,
                         T::kDeclined, "no such coprocessor"},
      ArmInstructionForm{0x0F000010, 0x0E000000, nullptr, "CDP", C::kCoprocessorOperation,
                         T::kDeclined, "no coprocessor"},
      ArmInstructionForm{0x0F100010, 0x0E000010, nullptr, "MCR", C::kCoprocessorOperation,
                         T::kDeclined, "no coprocessor"},
      ArmInstructionForm{0x0F100010, 0x0E100010, nullptr, "MRC", C::kCoprocessorOperation,
                         T::kDeclined, "no coprocessor"},
      ArmInstructionForm{0x0F000000, 0x0F000000, nullptr, "SWI", C::kSoftwareInterrupt,
                         T::kDeviates, "halts the run: there is no supervisor to enter"},
  };
}();

// The form of `word`: the first in the list that matches.
constexpr const ArmInstructionForm& ArmFormOf(uint32_t word) {
  for (const ArmInstructionForm& form : kArmInstructionForms)
    if (form.Matches(word)) return form;
  return kArmInstructionForms.back();  // unreachable: rows 0xF0..0xFF match the last form
}

// Whether code that must run alike on the core and on an ARMv4 processor may use the form.
constexpr bool RunsAsArchitecture(const ArmInstructionForm& form) {
  return form.treatment == ArmTreatment::kCarriedOut ||
         form.treatment == ArmTreatment::kCarriedOutLowAddress;
}

const char* ArmTreatmentName(ArmTreatment treatment);

}  // namespace varn
