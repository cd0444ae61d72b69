// The step's 256-way dispatch and its secondary decodes, checked row by row against the list of
// instruction forms: every row (bits 27..20) times every value of bits 7..4, with words drawn
// for every form that can occur there. Each word is stepped through ArmStep and, from the same
// state, through the handler that the form's class names for its row; core, memory, flags and
// result must agree, and the result must fit the form's treatment.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "varnlib/arm/arm_disassembler.h"
#include "varnlib/arm/arm_dispatch.h"
#include "varnlib/arm/arm_instruction_forms.h"

namespace varn {
namespace {

using arm_exec::StepHandler;

// These five helpers each expand an index pack into a table of handler pointers, one per row, for
// consecutive rows from First; for example DataProcessingRows<0x00> over 0x40 indices yields
// DataProcessing<0x00> through DataProcessing<0x3F>.
template <uint32_t First, std::size_t... I>
constexpr std::array<StepHandler, sizeof...(I)> DataProcessingRows(std::index_sequence<I...>) {
  return {&arm_exec::DataProcessing<First + I>...};
}
template <uint32_t First, std::size_t... I>
constexpr std::array<StepHandler, sizeof...(I)> MultiplyRows(std::index_sequence<I...>) {
  return {&arm_exec::Multiply<First + I>...};
}
template <uint32_t First, std::size_t... I>
constexpr std::array<StepHandler, sizeof...(I)> SingleTransferRows(std::index_sequence<I...>) {
  return {&arm_exec::SingleTransfer<First + I>...};
}
template <uint32_t First, std::size_t... I>
constexpr std::array<StepHandler, sizeof...(I)> BlockTransferRows(std::index_sequence<I...>) {
  return {&arm_exec::BlockTransfer<First + I>...};
}
template <uint32_t First, std::size_t... I>
constexpr std::array<StepHandler, sizeof...(I)> CoprocessorRows(std::index_sequence<I...>) {
  return {&arm_exec::CoprocessorTransfer<First + I>...};
}

// Each table holds the handlers for rows First to First plus its size minus one, so
// ReferenceHandler subtracts the same base before indexing; for example row 0x45 reads
// kSingleTransfer[0x05].
constexpr auto kDataProcessing = DataProcessingRows<0x00>(std::make_index_sequence<0x40>{});
constexpr auto kMultiply = MultiplyRows<0x00>(std::make_index_sequence<0x04>{});
constexpr auto kSingleTransfer = SingleTransferRows<0x40>(std::make_index_sequence<0x40>{});
constexpr auto kBlockTransfer = BlockTransferRows<0x80>(std::make_index_sequence<0x20>{});
constexpr auto kCoprocessor = CoprocessorRows<0xC0>(std::make_index_sequence<0x20>{});

// The handler that the form's class names for `row`, or nullptr when the class cannot occur in
// that row (a fault of the list itself).
StepHandler ReferenceHandler(const ArmInstructionForm& form, uint32_t row) {
  switch (form.formClass) {
    case ArmFormClass::kDataProcessing:
      return row < 0x40 ? kDataProcessing[row] : nullptr;
    case ArmFormClass::kMultiply:
      return row < 0x04 ? kMultiply[row] : nullptr;
    case ArmFormClass::kSwap:
      // The template argument follows the row: 0x10 takes Swap<false> and 0x14, the SWPB row,
      // takes Swap<true>.
      return row == 0x10 ? &arm_exec::Swap<false> : row == 0x14 ? &arm_exec::Swap<true> : nullptr;
    case ArmFormClass::kBranchExchange:
      return row == 0x12 ? &arm_exec::BranchExchange : nullptr;
    case ArmFormClass::kStatusTransfer:
    // These three classes map to Declined in any row, so this switch flags no row fault for them.
    case ArmFormClass::kDeclinedEncoding:
    case ArmFormClass::kCoprocessorOperation:
      return &arm_exec::Declined;
    case ArmFormClass::kNoOperation:
      return &arm_exec::NoOperation;
    case ArmFormClass::kSingleTransfer:
      return row >= 0x40 && row < 0x80 ? kSingleTransfer[row - 0x40] : nullptr;
    case ArmFormClass::kBlockTransfer:
      return row >= 0x80 && row < 0xA0 ? kBlockTransfer[row - 0x80] : nullptr;
    case ArmFormClass::kBranch:
      // Rows 0xB0 to 0xBF have bit 24 set and take Branch<true>; the disassembler test reads a
      // word in row 0xB0 as BL.
      return row >= 0xA0 && row < 0xC0
                 ? (row >= 0xB0 ? &arm_exec::Branch<true> : &arm_exec::Branch<false>)
                 : nullptr;
    case ArmFormClass::kCoprocessorTransfer:
      return row >= 0xC0 && row < 0xE0 ? kCoprocessor[row - 0xC0] : nullptr;
    case ArmFormClass::kSoftwareInterrupt:
      // Every row from 0xF0 to 0xFF carries SWI, so no upper bound is needed.
      return row >= 0xF0 ? &arm_exec::SoftwareInterrupt : nullptr;
    case ArmFormClass::kNeverCondition:
      // Never-condition forms get no handler; the sweep skips them, and all its words carry
      // condition 0xE.
      return nullptr;
  }
  // Reached only if formClass holds a value outside the enumerators handled above.
  return nullptr;
}

// The address each word is stepped at and the start value of r15, so both match.
constexpr uint32_t kAt = 0x03000100;
// For example, row 0x12 and secondary 1 form the cell 0x01200010.
constexpr uint32_t kCellMask = 0x0FF000F0;  // bits 27..20 and 7..4

// Everything the two runs of one word are compared on, apart from work RAM, which Check copies out
// separately.
struct Outcome {
  int result = 0;
  ArmCore core{};
  int errorFlag = 0;
  int haltFlag = 0;
};

// Which fields of two outcomes differ, for the failure message.
std::string Differences(const Outcome& a, const Outcome& b, bool memoryDiffers) {
  std::string text;
  if (a.result != b.result) {
    text += " result " + std::to_string(a.result) + " vs " + std::to_string(b.result) + ";";
  }
  for (int r = 0; r < 16; ++r) {
    if (a.core.regs[r] != b.core.regs[r]) {
      char line[64];
      std::snprintf(line, sizeof line, " r%d %08X vs %08X;", r, a.core.regs[r], b.core.regs[r]);
      text += line;
    }
  }
  // Packs the flags into four bits in N, Z, C, V order; N=1, Z=0, C=1, V=0 gives 10.
  const auto nzcv = [](const ArmCore& c) {
    return c.flagN << 3 | c.flagZ << 2 | c.flagC << 1 | c.flagV;
  };
  if (nzcv(a.core) != nzcv(b.core)) {
    text += " NZCV " + std::to_string(nzcv(a.core)) + " vs " + std::to_string(nzcv(b.core)) + ";";
  }
  if (a.errorFlag != b.errorFlag) text += " error flag differs;";
  if (a.haltFlag != b.haltFlag) text += " halt flag differs;";
  if (memoryDiffers) text += " memory differs;";
  // The whole-core memcmp in Check also covers counters and fields this function does not print,
  // so a mismatch can leave the text empty.
  if (text.empty()) text = " counters or other core fields differ";
  return text;
}

class DispatchRows : public ::testing::Test {
 protected:
  // The fixed seed gives every run the same memory and register contents, so a failure repeats
  // exactly.
  void SetUp() override {
    BuildArmTables();
    std::mt19937 fill(7);
    for (uint8_t& b : pristine_) b = static_cast<uint8_t>(fill());
    start_ = *CreateArmCore();
    for (int r = 0; r < 15; ++r) start_.regs[r] = static_cast<uint32_t>(fill());
    // r3 = 0, r4 = 32 and r5 = 1 as shift amounts reach the zero, 32 and one-bit cases of
    // register-specified shifts.
    start_.regs[3] = 0;  // a zero register and small values reach the shift edges
    start_.regs[4] = 32;
    start_.regs[5] = 1;
    start_.regs[15] = kAt;
    start_.flagC = 1;
    start_.flagZ = 1;
  }

  template <typename Step>
  Outcome Run(uint32_t word, Step step) {
    // Resetting RAM and the core from the saved copies lets the dispatched run and the reference
    // run start from identical state. ArmErrorFlag is not cleared here; the reference lambda
    // clears it itself.
    std::memcpy(WorkRam, pristine_.data(), kWorkRamSize);
    Outcome out;
    out.core = start_;
    ArmHaltFlag = 0;
    out.result = step(word, out.core);
    out.errorFlag = ArmErrorFlag;
    out.haltFlag = ArmHaltFlag;
    return out;
  }

  // Steps `word` both ways; returns false (after reporting) when they disagree.
  bool Check(uint32_t word) {
    const ArmInstructionForm& form = ArmFormOf(word);
    // Bits 27..20, the index of the 256-way dispatch.
    const uint32_t row = (word >> 20) & 0xFF;
    const StepHandler reference = ReferenceHandler(form, row);
    if (reference == nullptr) {
      ADD_FAILURE() << "the list puts " << DescribeArmWord(word, kAt) << " in a class that row "
                    << row << " cannot carry";
      return false;
    }
    const Outcome dispatched =
        Run(word, [](uint32_t w, ArmCore& core) { return ArmStep(kAt, w, core); });
    // Saved now because the second Run overwrites WorkRam with the pristine bytes.
    dispatchedRam_.assign(WorkRam, WorkRam + kWorkRamSize);
    // Wraps the bare handler the way the comparison expects the step to: clear the error flag,
    // count the instruction, and turn a set error flag into StepFailed. Without the count
    // increment, every whole-core memcmp would differ.
    const Outcome expected = Run(word, [reference](uint32_t w, ArmCore& core) {
      ArmErrorFlag = 0;
      core.instructionCount++;
      const int result = reference(kAt, w, core);
      return ArmErrorFlag ? StepFailed : result;
    });
    const bool memoryDiffers = std::memcmp(dispatchedRam_.data(), WorkRam, kWorkRamSize) != 0;
    // Byte comparison of the whole struct, so padding and counters take part as well.
    const bool sameCore = std::memcmp(&dispatched.core, &expected.core, sizeof(ArmCore)) == 0;
    std::string fault;
    if (!sameCore || memoryDiffers || dispatched.result != expected.result ||
        dispatched.errorFlag != expected.errorFlag || dispatched.haltFlag != expected.haltFlag) {
      fault = "the dispatch does not run it as its form's class (dispatch vs class):" +
              Differences(dispatched, expected, memoryDiffers);
    } else if (form.treatment == ArmTreatment::kDeclined && dispatched.result != StepFailed) {
      fault = "declined in the list, but the step returned " + std::to_string(dispatched.result);
    } else if (RunsAsArchitecture(form) && dispatched.result != StepDone) {
      fault = "carried out in the list, but the step returned " + std::to_string(dispatched.result);
    }
    if (fault.empty()) return true;
    // Every disagreement is counted, but only the first 12 are printed, which keeps a broken table
    // from flooding the log.
    if (++failures_ <= 12) {
      ADD_FAILURE() << "row 0x" << std::hex << row << std::dec
                    << ", bits 7..4 = " << ((word >> 4) & 15) << ": " << DescribeArmWord(word, kAt)
                    << ": " << fault;
    }
    return false;
  }

  std::array<uint8_t, kWorkRamSize> pristine_{};
  std::vector<uint8_t> dispatchedRam_;
  ArmCore start_{};
  int failures_ = 0;
};

TEST_F(DispatchRows, EveryRowAndSecondaryDecodeRunsItsFormsClass) {
  // A fixed seed keeps the drawn words the same from run to run.
  std::mt19937 rng(0x15A2);
  std::vector<int> stepped(kArmInstructionForms.size(), 0);
  int words = 0;
  for (uint32_t row = 0; row < 256; ++row) {
    for (uint32_t secondary = 0; secondary < 16; ++secondary) {
      const uint32_t cell = row << 20 | secondary << 4;
      auto step = [&](uint32_t word) {
        ++words;
        // The pointer difference turns the form ArmFormOf returns into its index in the list.
        ++stepped[&ArmFormOf(word) - kArmInstructionForms.data()];
        Check(word);
      };
      // Any word of the cell, and then one word of every form the cell can hold.
      for (int k = 0; k < 2; ++k) step(0xE0000000 | cell | (rng() & ~kCellMask & 0x0FFFFFFF));
      for (const ArmInstructionForm& form : kArmInstructionForms) {
        if (form.formClass == ArmFormClass::kNeverCondition) continue;
        // Skips forms whose fixed bits inside bits 27..20 and 7..4 contradict this cell.
        if (((form.pattern ^ cell) & form.mask & kCellMask) != 0) continue;
        const uint32_t fixed = 0xE0000000 | cell | (form.pattern & ~kCellMask);
        // An earlier form in the list can capture the drawn word, so up to 64 draws are tried. If
        // none reaches this form, it goes unstepped in this cell.
        for (int attempt = 0; attempt < 64; ++attempt) {
          const uint32_t word = fixed | (rng() & ~form.mask & ~kCellMask & 0x0FFFFFFF);
          if (&ArmFormOf(word) == &form) {
            step(word);
            break;
          }
        }
      }
    }
  }
  EXPECT_EQ(failures_, 0) << failures_ << " of " << words << " words disagree";
  // 256 rows times 16 secondaries gives 4096 cells, each stepped at least twice by the random
  // draws; the bound demands more than four words per cell on average.
  EXPECT_GT(words, 4096 * 4);
  // A form that no word reaches is hidden behind an earlier one.
  for (std::size_t i = 0; i < kArmInstructionForms.size(); ++i) {
    if (kArmInstructionForms[i].formClass == ArmFormClass::kNeverCondition) continue;
    EXPECT_GT(stepped[i], 0) << "no word reaches the form \"" << kArmInstructionForms[i].name
                             << "\"";
  }
}

// The list is total and ordered: every row has a form for every word, and the forms that the
// decode map singles out sit where the step expects them.
TEST(ArmInstructionForms, NamesTheDecodeMapsSingledOutWords) {
  struct Case {
    uint32_t word;
    const char* form;
    ArmTreatment treatment;
  };
  // Each case pins a word to both the form name and the treatment that ArmFormOf must return.
  const Case cases[] = {
      {0xE369F001, "MSR (immediate)", ArmTreatment::kDeclined},  // MSR SPSR_fc, #1
      {0xE328F001, "MSR (immediate)", ArmTreatment::kDeclined},
      {0xE367F001, "TEQ, CMN (immediate) without S", ArmTreatment::kDeviates},
      {0xE3000001, "undefined (rows 0x30, 0x34)", ArmTreatment::kDeviates},
      {0xE10F0000, "MRS", ArmTreatment::kDeclined},
      {0xE14F0000, "MRS", ArmTreatment::kDeclined},
      {0xE129F000, "MSR (register)", ArmTreatment::kDeclined},
      {0xE12FFF1E, "BX", ArmTreatment::kCarriedOut},
      {0xE1020091, "SWP, SWPB", ArmTreatment::kCarriedOut},
      {0xE1420091, "SWP, SWPB", ArmTreatment::kCarriedOut},
      {0xE0010092, "MUL, MLA", ArmTreatment::kCarriedOut},
      {0xE0810392, "UMULL, UMLAL, SMULL, SMLAL", ArmTreatment::kDeviates},
      {0xE01000B0, "halfword or signed transfer in the ANDS, EORS rows", ArmTreatment::kDeclined},
      {0xE1D000B0, "LDRH, STRH, LDRSB, LDRSH", ArmTreatment::kDeviates},
      {0xE59F0004, "LDR (literal, offset added)", ArmTreatment::kCarriedOut},
      {0xE8BD8FF0, "LDM loading r15", ArmTreatment::kCarriedOutLowAddress},
      {0xEAFFFFFE, "branch to its own address", ArmTreatment::kDeviates},
      {0xECB00102, "LDC, STC to coprocessor 1", ArmTreatment::kDeviates},
      {0xEF000000, "SWI", ArmTreatment::kDeviates},
  };
  for (const Case& c : cases) {
    const ArmInstructionForm& form = ArmFormOf(c.word);
    EXPECT_STREQ(form.name, c.form) << DescribeArmWord(c.word);
    EXPECT_STREQ(ArmTreatmentName(form.treatment), ArmTreatmentName(c.treatment))
        << DescribeArmWord(c.word);
  }
  for (const ArmInstructionForm& form : kArmInstructionForms) {
    // A form carries a why text exactly when its treatment is anything other than kCarriedOut, so
    // kCarriedOutLowAddress forms must explain themselves too.
    EXPECT_EQ(form.why == nullptr, form.treatment == ArmTreatment::kCarriedOut) << form.name;
  }
}

}  // namespace
}  // namespace varn
