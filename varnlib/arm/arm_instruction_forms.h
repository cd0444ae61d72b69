// Every ARM-state instruction form the core tells apart, in one list: which bits select it, what
// the architecture calls it, which handler class carries it out, and how the core's treatment
// compares with an ARMv4 processor. The step's dispatch is derived from this list while
// compiling (arm_decode.h); the Unicorn differential test draws its instruction words from it,
// the work-memory routine's form check classifies with it, and the disassembler names words
// with it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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

// The bits an encoding fixes, read from its drawing in the architecture reference: 32
// characters, bit 31 first; 0 and 1 are fixed bits, a letter is a bit of a field the encoding
// leaves free. The letters name the fields as the reference does:
//   c condition   o opcode       S sets flags (signed, beside H)   I immediate operand
//   n Rn          d Rd           s Rs            m Rm               (multiplies: d is bits 19..16)
//   a shift amount                t shift type    r rotation         i immediate or offset
//   P pre-index   U up, unsigned  B byte          W write-back       L load, or link
//   A accumulate  H halfword      N long          R saved status     F status field mask
//   l register list               p coprocessor   x any other bit the form leaves free
struct ArmBitPattern {
  uint32_t mask = 0;
  uint32_t value = 0;
};

consteval ArmBitPattern ParseArmBitPattern(std::string_view bits) {
  if (bits.size() != 32) throw "an encoding is drawn as 32 bits";
  ArmBitPattern parsed;
  for (const char bit : bits) {
    parsed.mask <<= 1;
    parsed.value <<= 1;
    if (bit == '0' || bit == '1') {
      parsed.mask |= 1;
      parsed.value |= bit == '1' ? 1u : 0u;
    } else if (!((bit >= 'a' && bit <= 'z') || (bit >= 'A' && bit <= 'Z'))) {
      throw "a bit is 0, 1 or the letter of its field";
    }
  }
  return parsed;
}

struct ArmInstructionForm {
  uint32_t mask;                // the bits that select the form (the condition field only for NV)
  uint32_t pattern;             // their values
  bool (*also)(uint32_t word);  // a relation between fields that selects it too, or nullptr
  const char* name;             // what the architecture calls it
  ArmFormClass formClass;
  ArmTreatment treatment;
  const char* why;  // how the core differs, for every treatment but kCarriedOut

  // The form whose selecting bits `bits` draws (ArmBitPattern), read while compiling.
  consteval ArmInstructionForm(std::string_view bits, bool (*alsoIf)(uint32_t),
                               const char* formName, ArmFormClass carriedBy, ArmTreatment treated,
                               const char* differs)
      : mask(ParseArmBitPattern(bits).mask),
        pattern(ParseArmBitPattern(bits).value),
        also(alsoIf),
        name(formName),
        formClass(carriedBy),
        treatment(treated),
        why(differs) {}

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
      ArmInstructionForm{"1111xxxxxxxxxxxxxxxxxxxxxxxxxxxx", nullptr, "condition NV",
                         C::kNeverCondition, T::kDeviates,
                         "never passes (ARMv4 leaves it unpredictable)"},

      // Rows 0x00..0x03 with bits 7..4 = 1001.
      ArmInstructionForm{"cccc00000011ddddnnnnssss1001mmmm", f::MultiplyReadsR15,
                         "MLAS with an r15 operand", C::kMultiply, T::kDeclined,
                         "tested before the destination"},
      ArmInstructionForm{"cccc000000ASddddnnnnssss1001mmmm", f::MultiplyRdIsRm,
                         "multiply with Rd = Rm", C::kMultiply, T::kDefinesUnpredictable,
                         "raises the error flag; Rd becomes 0 or the accumulator"},
      ArmInstructionForm{"cccc000000AS1111nnnnssss1001mmmm", nullptr, "multiply into r15",
                         C::kMultiply, T::kDefinesUnpredictable,
                         "raises the error flag and writes nothing"},
      ArmInstructionForm{"cccc000000ASddddnnnnssss1001mmmm", f::MultiplyReadsR15,
                         "multiply with an r15 operand", C::kMultiply, T::kDeclined,
                         "r15 is no multiply operand here"},
      ArmInstructionForm{"cccc0000000Sddddnnnnssss1001mmmm", f::MultiplyShouldBeZeroSet,
                         "MUL with bits 15..12 not zero", C::kMultiply, T::kDefinesUnpredictable,
                         "the should-be-zero field is ignored"},
      ArmInstructionForm{"cccc000000ASddddnnnnssss1001mmmm", nullptr, "MUL, MLA", C::kMultiply,
                         T::kCarriedOut, nullptr},

      // Rows 0x10 and 0x14 with bits 11..4 = 0x09.
      ArmInstructionForm{"cccc00010B00nnnndddd00001001mmmm", f::SwapNamesR15, "swap naming r15",
                         C::kSwap, T::kDeviates, "r15 reads as the instruction's address"},
      ArmInstructionForm{"cccc00010B00nnnndddd00001001mmmm", f::SwapBaseOverlaps,
                         "swap with Rn = Rd or Rn = Rm", C::kSwap, T::kDefinesUnpredictable,
                         "the load lands first, then the store"},
      ArmInstructionForm{"cccc00010B00nnnndddd00001001mmmm", nullptr, "SWP, SWPB", C::kSwap,
                         T::kCarriedOut, nullptr},

      // Row 0x12: the MSR encoding below cannot look like BX (bits 18..17 differ).
      ArmInstructionForm{"cccc0001001011111111111100011111", nullptr, "BX r15", C::kBranchExchange,
                         T::kDeviates, "r15 is the instruction's own address: no jump"},
      ArmInstructionForm{"cccc000100101111111111110001mmmm", nullptr, "BX", C::kBranchExchange,
                         T::kCarriedOut, nullptr},

      // The test operations without S: status transfers, and otherwise nothing.
      ArmInstructionForm{"cccc00010R001111dddd000000000000", nullptr, "MRS", C::kStatusTransfer,
                         T::kDeclined, "the flags live outside the status word"},
      ArmInstructionForm{"cccc00010R10F00F1111xxxxxxxxmmmm", nullptr, "MSR (register)",
                         C::kStatusTransfer, T::kDeclined, "the core has one mode"},
      ArmInstructionForm{"cccc00110R10F00F1111rrrriiiiiiii", nullptr, "MSR (immediate)",
                         C::kStatusTransfer, T::kDeclined, "the core has one mode"},
      ArmInstructionForm{"cccc00110x00xxxxxxxxxxxxxxxxxxxx", nullptr, "undefined (rows 0x30, 0x34)",
                         C::kNoOperation, T::kDeviates,
                         "does nothing (ARMv4 takes the undefined trap)"},
      ArmInstructionForm{"cccc00010oo0nnnnddddxxxxxxxxxxxx", nullptr,
                         "TST, TEQ, CMP, CMN without S", C::kNoOperation, T::kDeviates,
                         "does nothing"},
      ArmInstructionForm{"cccc00110o10nnnnddddrrrriiiiiiii", nullptr,
                         "TEQ, CMN (immediate) without S", C::kNoOperation, T::kDeviates,
                         "does nothing"},

      // Bits 7 and 4 both set in the register rows: the core decodes neither the halfword and
      // signed transfers nor the long multiplies.
      ArmInstructionForm{"cccc000000W1nnnnddddiiii1SH1mmmm", nullptr,
                         "halfword or signed transfer in the ANDS, EORS rows", C::kDeclinedEncoding,
                         T::kDeclined, "not decoded"},
      ArmInstructionForm{"cccc00001UASddddnnnnssss1001mmmm", nullptr, "UMULL, UMLAL, SMULL, SMLAL",
                         C::kDataProcessing, T::kDeviates,
                         "not decoded: runs as data processing with a register shift"},
      ArmInstructionForm{"cccc000ooooSnnnnddddssss1001mmmm", nullptr, "multiply-space encoding",
                         C::kDataProcessing, T::kDeviates,
                         "runs as data processing with a register shift"},
      ArmInstructionForm{"cccc000PUIWLnnnnddddiiii1SH1mmmm", nullptr, "LDRH, STRH, LDRSB, LDRSH",
                         C::kDataProcessing, T::kDeviates,
                         "not decoded: runs as data processing with a register shift"},

      // Data processing.
      ArmInstructionForm{"cccc00Ioooo1nnnn1111xxxxxxxxxxxx", nullptr,
                         "flag-setting data processing into r15", C::kDataProcessing, T::kDeclined,
                         "no status word to restore; earlier flag updates stay"},
      ArmInstructionForm{"cccc00IooooS1111ddddxxxxxxxxxxxx", f::ReadsRn,
                         "data processing with r15 as Rn", C::kDataProcessing, T::kDeviates,
                         "r15 reads as the instruction's address, not +8"},
      ArmInstructionForm{"cccc000ooooSnnnnddddxxxxxxxx1111", nullptr,
                         "data processing with r15 as Rm", C::kDataProcessing, T::kDeviates,
                         "r15 reads as the instruction's address, not +8 or +12"},
      ArmInstructionForm{"cccc000ooooSnnnndddd1111xtt1mmmm", nullptr,
                         "data processing shifted by r15", C::kDataProcessing, T::kDeviates,
                         "raises the error flag"},
      ArmInstructionForm{"cccc00IooooSnnnnddddxxxxxxxxxxxx", f::DataProcessingShouldBeZeroSet,
                         "data processing with a should-be-zero field set", C::kDataProcessing,
                         T::kDefinesUnpredictable, "the field is ignored"},
      ArmInstructionForm{"cccc001ooooSnnnnddddrrrriiiiiiii", nullptr, "data processing, immediate",
                         C::kDataProcessing, T::kCarriedOut, nullptr},
      ArmInstructionForm{"cccc000ooooSnnnnddddaaaaatt0mmmm", nullptr,
                         "data processing, register shifted by an immediate", C::kDataProcessing,
                         T::kCarriedOut, nullptr},
      ArmInstructionForm{"cccc000ooooSnnnnddddssss0tt1mmmm", nullptr,
                         "data processing, register shifted by a register", C::kDataProcessing,
                         T::kCarriedOut, nullptr},

      // Rows 0x40..0x7F.
      ArmInstructionForm{"cccc011PUBWLnnnnddddaaaaatt1mmmm", nullptr,
                         "undefined (register offset, bit 4)", C::kSingleTransfer, T::kDeclined,
                         "undefined in the architecture"},
      ArmInstructionForm{"cccc01I0UB1Lnnnnddddiiiiiiiiiiii", nullptr, "LDRT, STRT, LDRBT, STRBT",
                         C::kSingleTransfer, T::kDeclined, "the core has one mode"},
      ArmInstructionForm{"cccc011PUBWLnnnnddddaaaaattx1111", nullptr, "transfer with r15 as offset",
                         C::kSingleTransfer, T::kDeclined, "r15 is no offset register here"},
      ArmInstructionForm{"cccc010110011111ddddiiiiiiiiiiii", nullptr, "LDR (literal, offset added)",
                         C::kSingleTransfer, T::kCarriedOut, nullptr},
      ArmInstructionForm{"cccc01I1UB0L1111ddddiiiiiiiiiiii", nullptr, "transfer based on r15",
                         C::kSingleTransfer, T::kDeviates,
                         "r15 reads as the instruction's address, not +8"},
      ArmInstructionForm{"cccc01IPUBWL1111ddddiiiiiiiiiiii", nullptr,
                         "transfer writing back to r15", C::kSingleTransfer, T::kDeclined,
                         "r15 is no written-back base"},
      ArmInstructionForm{"cccc01IPUBW0nnnn1111iiiiiiiiiiii", nullptr, "STR, STRB of r15",
                         C::kSingleTransfer, T::kDeviates,
                         "stores the instruction's address, not +12"},
      ArmInstructionForm{"cccc01I0UBW1nnnnddddiiiiiiiiiiii", f::RnIsRd,
                         "post-indexed load into its base", C::kSingleTransfer,
                         T::kDefinesUnpredictable, "the loaded value stays"},
      ArmInstructionForm{"cccc01I1UB11nnnnddddiiiiiiiiiiii", f::RnIsRd,
                         "write-back load into its base", C::kSingleTransfer,
                         T::kDefinesUnpredictable, "the loaded value stays"},
      ArmInstructionForm{"cccc0110UBW1nnnnddddaaaaattxmmmm", f::RdIsRm,
                         "post-indexed register-offset load into Rm", C::kSingleTransfer,
                         T::kDefinesUnpredictable, "the offset is read after the load"},
      ArmInstructionForm{"cccc011PUBWLnnnnddddaaaaattxmmmm", f::WriteBackWithRmIsRn,
                         "register-offset write-back with Rm = Rn", C::kSingleTransfer,
                         T::kDefinesUnpredictable, "the offset is read before the write-back"},
      ArmInstructionForm{"cccc010PUBWLnnnnddddiiiiiiiiiiii", nullptr,
                         "LDR, STR, LDRB, STRB (immediate)", C::kSingleTransfer, T::kCarriedOut,
                         nullptr},
      ArmInstructionForm{"cccc011PUBWLnnnnddddaaaaatt0mmmm", nullptr,
                         "LDR, STR, LDRB, STRB (register)", C::kSingleTransfer, T::kCarriedOut,
                         nullptr},

      // Rows 0x80..0x9F.
      ArmInstructionForm{"cccc100PU1WLnnnnllllllllllllllll", nullptr, "LDM, STM with S",
                         C::kBlockTransfer, T::kDeclined,
                         "no user bank, no status word to restore"},
      ArmInstructionForm{"cccc100PUSWL1111llllllllllllllll", nullptr, "LDM, STM based on r15",
                         C::kBlockTransfer, T::kDeclined, "r15 is no block base"},
      ArmInstructionForm{"cccc100PUSWLnnnn0000000000000000", nullptr, "LDM, STM with an empty list",
                         C::kBlockTransfer, T::kDeclined, "nothing to transfer"},
      ArmInstructionForm{"cccc100PUSW0nnnn1lllllllllllllll", nullptr, "STM of r15",
                         C::kBlockTransfer, T::kDeviates,
                         "stores the instruction's address, not +12"},
      ArmInstructionForm{"cccc100PUS11nnnnllllllllllllllll", f::BaseListed,
                         "LDM with write-back and the base listed", C::kBlockTransfer,
                         T::kDefinesUnpredictable, "the loaded value stays"},
      ArmInstructionForm{"cccc100PUS10nnnnllllllllllllllll", f::BaseListedNotLowest,
                         "STM with write-back and the base listed, not lowest", C::kBlockTransfer,
                         T::kDefinesUnpredictable, "stores the written-back value"},
      ArmInstructionForm{"cccc100PUSW1nnnn1lllllllllllllll", nullptr, "LDM loading r15",
                         C::kBlockTransfer, T::kCarriedOutLowAddress,
                         "the loaded r15 also loses its top six bits"},
      ArmInstructionForm{"cccc100PUSWLnnnnllllllllllllllll", nullptr, "LDM, STM", C::kBlockTransfer,
                         T::kCarriedOut, nullptr},

      // Rows 0xA0..0xBF.
      ArmInstructionForm{"cccc101L111111111111111111111110", nullptr, "branch to its own address",
                         C::kBranch, T::kDeviates,
                         "no jump: the run loop goes on with the next word"},
      ArmInstructionForm{"cccc1010iiiiiiiiiiiiiiiiiiiiiiii", nullptr, "B", C::kBranch,
                         T::kCarriedOut, nullptr},
      ArmInstructionForm{"cccc1011iiiiiiiiiiiiiiiiiiiiiiii", nullptr, "BL", C::kBranch,
                         T::kCarriedOut, nullptr},

      // Rows 0xC0..0xFF: no coprocessor, no supervisor.
      ArmInstructionForm{"cccc110PUN1L1111dddd0001iiiiiiii", nullptr,
                         "LDC, STC to coprocessor 1 writing back to r15", C::kCoprocessorTransfer,
                         T::kDeclined, "r15 is no written-back base"},
      ArmInstructionForm{"cccc110PUNWLnnnndddd0001iiiiiiii", nullptr, "LDC, STC to coprocessor 1",
                         C::kCoprocessorTransfer, T::kDeviates,
                         "raises the error flag after its access and write-back"},
      ArmInstructionForm{"cccc110PUNWLnnnnddddppppiiiiiiii", nullptr, "LDC, STC",
                         C::kCoprocessorTransfer, T::kDeclined, "no such coprocessor"},
      ArmInstructionForm{"cccc1110oooonnnnddddppppooo0mmmm", nullptr, "CDP",
                         C::kCoprocessorOperation, T::kDeclined, "no coprocessor"},
      ArmInstructionForm{"cccc1110ooo0nnnnddddppppooo1mmmm", nullptr, "MCR",
                         C::kCoprocessorOperation, T::kDeclined, "no coprocessor"},
      ArmInstructionForm{"cccc1110ooo1nnnnddddppppooo1mmmm", nullptr, "MRC",
                         C::kCoprocessorOperation, T::kDeclined, "no coprocessor"},
      ArmInstructionForm{"cccc1111iiiiiiiiiiiiiiiiiiiiiiii", nullptr, "SWI", C::kSoftwareInterrupt,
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
