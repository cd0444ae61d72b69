// Random instructions of every form the core carries out as the architecture does, stepped one
// at a time on the core and on Unicorn from the same registers, flags and memory; both must
// agree after every step.
//
// The words are drawn from the list of instruction forms (arm_instruction_forms.h): only forms
// carried out as ARMv4 does, so everything the list marks declined, deviating or unpredictable
// (r15 read as the instruction's own address, S with Rd = r15, T transfers, undecoded halfword
// and long-multiply encodings, MUL with Rd = Rm, non-zero should-be-zero fields, loads into a
// written-back base, ...) is never generated; each has its own case in arm_core_test.cpp.
// What the list cannot say, because it is about values or about the oracle, is kept here:
//   kUnalignedWord     unaligned word transfers and swaps: Unicorn does not rotate them as
//                      ARMv4 does (it reads the unaligned bytes). Bases are planned aligned.
//   kLiteralLoad       LDR Rd, [r15, #+imm]: the core's memory repeats every 32 KiB, while the
//                      oracle's code page holds the instruction, not data.
//   kLowAddress        LDM loading r15: the core also clears the top six bits, so the loaded
//                      word is planned below 64 MiB.
//   kBaseIsOffset      a register offset in the base register: the base must be a data address
//                      and the offset small, which one register cannot be.
//   kBranchTarget      BX to a halfword or odd address (unpredictable on ARMv4) or to itself.
//   kNeverCondition    condition 15 is never drawn (Unicorn treats it as undefined on ARMv4).
//   kSoftwareInterrupt SWI: fatal to the core's run.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/arm/unicorn_oracle.h"
#include "varnlib/arm/arm_core.h"
#include "varnlib/arm/arm_disassembler.h"
#include "varnlib/arm/arm_instruction_forms.h"

namespace varn {
namespace {

using kelvane_test::UnicornOracle;

constexpr uint32_t kInstrAddress = UnicornOracle::kCodeBase + 0x800;
constexpr uint32_t kDataBase = UnicornOracle::kDataBase;

class Rng {
 public:
  explicit Rng(uint64_t seed) : engine_(seed) {}
  uint32_t Bits() { return static_cast<uint32_t>(engine_()); }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }
  bool Chance(uint32_t percent) { return Below(100) < percent; }
  // Values that exercise carries, overflows and shift edges more than uniform words do.
  uint32_t Value() {
    static constexpr uint32_t kEdges[] = {0,          1,          2,          31,
                                          32,         33,         0x7FFFFFFF, 0x80000000,
                                          0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0x40000000};
    switch (Below(4)) {
      case 0:
        return kEdges[Below(std::size(kEdges))];
      case 1:
        return Below(70) | (Chance(50) ? Bits() & 0xFFFFFF00 : 0);  // shift amounts
      default:
        return Bits();
    }
  }
  // Condition 0..14, AL most often as in real code.
  uint32_t Condition() { return Chance(40) ? 14 : Below(15); }

 private:
  std::mt19937_64 engine_;
};

struct Word {
  uint32_t address;
  uint32_t value;
};

struct Case {
  uint32_t instr = 0;
  std::array<uint32_t, 16> regs{};  // regs[15] unused (the step's address)
  uint32_t nzcv = 0;
  std::optional<Word> poke;  // a memory word the case needs, stored in both memories
};

// Sets the registers and flags a case starts from; generators then adjust the few registers
// whose values must satisfy an exclusion.
Case RandomState(Rng& rng) {
  Case c;
  for (uint32_t r = 0; r < 15; ++r) c.regs[r] = rng.Value();
  c.nzcv = rng.Below(16);
  return c;
}

// A word-aligned (or, with byteAccess, any) address deep enough inside the data memory that a
// 13-bit offset or a 16-register block stays inside it.
uint32_t DataAddress(Rng& rng, bool byteAccess) {
  const uint32_t a = kDataBase + 0x2000 + rng.Below(0x4000);
  return byteAccess ? a : a & ~3u;
}

// The register value that the shift in bits 11..5 of `instr` turns into the small offset `s`
// (or into 0 where no value shifts to s); RRX also needs the carry flag set to s's top bit.
struct ShiftedOffset {
  uint32_t rmValue;
  int carry;  // -1: the flags are free
};

ShiftedOffset PlanShiftedOffset(Rng& rng, uint32_t s, uint32_t instr, bool wordAccess) {
  const uint32_t type = instr >> 5 & 3;
  const uint32_t n = instr >> 7 & 31;
  const uint32_t magnitude = (s >> 31) ? 0u - s : s;
  const uint32_t lowRandom = n ? rng.Bits() & ((1u << n) - 1) : 0;
  ShiftedOffset plan{0, -1};
  switch (type) {
    case 0:  // LSL: the bits shifted out are free; the low n bits of s are lost
      if (n == 0) {
        plan.rmValue = s;
      } else if (n < 12) {
        plan.rmValue = (s >> n) | (rng.Bits() << (32 - n));
      } else {
        plan.rmValue = rng.Bits() << (32 - n);  // only 0 is small enough
      }
      break;
    case 1:  // LSR: n = 0 means LSR #32, giving 0
      plan.rmValue = n ? (magnitude << n) | lowRandom : rng.Bits();
      break;
    case 2:  // ASR: n = 0 means ASR #32, giving 0 or -1
      plan.rmValue = n ? (s << n) | lowRandom : rng.Bits() & (wordAccess ? 0x7FFFFFFF : ~0u);
      break;
    default:
      if (n) {
        plan.rmValue = std::rotl(s, static_cast<int>(n));
      } else {  // RRX
        plan.rmValue = s << 1 | rng.Below(2);
        plan.carry = static_cast<int>(s >> 31);
      }
  }
  return plan;
}

uint32_t SmallOffset(Rng& rng, bool wordAccess) {
  uint32_t s = rng.Below(0x1000);
  if (wordAccess) s &= ~3u;
  return rng.Chance(50) ? 0u - s : s;
}

// --- generators, one per instruction class ---

using FormFilter = bool (*)(const ArmInstructionForm&);

// The forms of the list that `keep` accepts among those run as the architecture runs them.
std::vector<const ArmInstructionForm*> FormsWhere(FormFilter keep) {
  std::vector<const ArmInstructionForm*> forms;
  for (const ArmInstructionForm& form : kArmInstructionForms) {
    if (RunsAsArchitecture(form) && keep(form)) forms.push_back(&form);
  }
  return forms;
}

bool IsClass(const ArmInstructionForm& form, ArmFormClass c) {
  return form.formClass == c;
}

// kLiteralLoad: the one carried-out form whose base is r15.
bool BasedOnR15(const ArmInstructionForm& form) {
  return (form.mask & 0x000F0000) == 0x000F0000 && (form.pattern & 0x000F0000) == 0x000F0000;
}

// A word of one of `forms` with a random condition and random free bits, drawn again until the
// list gives the word that very form (so every exclusion the list makes holds).
uint32_t DrawWord(Rng& rng, const std::vector<const ArmInstructionForm*>& forms) {
  for (;;) {
    const ArmInstructionForm& form = *forms[rng.Below(static_cast<uint32_t>(forms.size()))];
    const uint32_t word =
        rng.Condition() << 28 | form.pattern | (rng.Bits() & ~form.mask & 0x0FFFFFFF);
    if (&ArmFormOf(word) == &form) return word;
  }
}

// Data processing with a rotated immediate.
Case DataProcessingImmediate(Rng& rng) {
  static const auto forms = FormsWhere([](const ArmInstructionForm& f) {
    return IsClass(f, ArmFormClass::kDataProcessing) && (f.pattern & 0x02000000) != 0;
  });
  Case c = RandomState(rng);
  c.instr = DrawWord(rng, forms);
  return c;
}

// Data processing with a shifted register (by immediate or by register).
Case DataProcessingRegister(Rng& rng) {
  static const auto forms = FormsWhere([](const ArmInstructionForm& f) {
    return IsClass(f, ArmFormClass::kDataProcessing) && (f.pattern & 0x02000000) == 0;
  });
  Case c = RandomState(rng);
  c.instr = DrawWord(rng, forms);
  return c;
}

// LDR, STR, LDRB, STRB with an immediate or shifted-register offset; the base is planned so
// that word accesses are aligned (kUnalignedWord).
Case SingleTransfer(Rng& rng) {
  static const auto forms = FormsWhere([](const ArmInstructionForm& f) {
    return IsClass(f, ArmFormClass::kSingleTransfer) && !BasedOnR15(f);
  });
  Case c = RandomState(rng);
  uint32_t w;
  do {
    w = DrawWord(rng, forms);
  } while ((w >> 25 & 1) && arm_fields::Rm(w) == arm_fields::Rn(w));  // kBaseIsOffset
  const bool registerOffset = w >> 25 & 1, pre = w >> 24 & 1, up = w >> 23 & 1;
  const bool word = !(w >> 22 & 1);
  const uint32_t rn = arm_fields::Rn(w);
  const uint32_t aligned = DataAddress(rng, !word);
  if (!registerOffset) {
    // The transfer address is the base (post-indexed) or the base moved by the offset.
    const uint32_t o = w & 0xFFF;
    c.regs[rn] = !pre ? aligned : up ? aligned - o : aligned + o;
  } else {
    const uint32_t rm = arm_fields::Rm(w);
    const ShiftedOffset plan = PlanShiftedOffset(rng, SmallOffset(rng, word), w, word);
    c.regs[rm] = plan.rmValue;
    if (plan.carry >= 0) c.nzcv = (c.nzcv & ~2u) | static_cast<uint32_t>(plan.carry) << 1;
    c.regs[rn] = aligned;
  }
  c.instr = w;
  return c;
}

// LDM and STM in all four addressing modes, with and without write-back; a loaded r15 comes
// from a word planned below 64 MiB (kLowAddress).
Case BlockTransfer(Rng& rng) {
  static const auto forms = FormsWhere(
      [](const ArmInstructionForm& f) { return IsClass(f, ArmFormClass::kBlockTransfer); });
  Case c = RandomState(rng);
  c.instr = DrawWord(rng, forms);
  const uint32_t rn = arm_fields::Rn(c.instr);
  const uint32_t list = c.instr & 0xFFFF;
  c.regs[rn] = DataAddress(rng, false);
  if ((c.instr >> 20 & 1) && (list >> 15 & 1)) {
    const uint32_t bytes = 4 * static_cast<uint32_t>(std::popcount(list));
    const bool pre = c.instr >> 24 & 1, up = c.instr >> 23 & 1;
    const uint32_t lowest = up ? c.regs[rn] + (pre ? 4 : 0) : c.regs[rn] - bytes + (pre ? 0 : 4);
    c.poke = Word{lowest + bytes - 4, rng.Bits() & 0x03FFFFFC};  // r15 is the highest slot
  }
  return c;
}

// SWP and SWPB.
Case Swap(Rng& rng) {
  static const auto forms =
      FormsWhere([](const ArmInstructionForm& f) { return IsClass(f, ArmFormClass::kSwap); });
  Case c = RandomState(rng);
  c.instr = DrawWord(rng, forms);
  c.regs[arm_fields::Rn(c.instr)] = DataAddress(rng, c.instr >> 22 & 1);  // kUnalignedWord
  return c;
}

// MUL, MLA and their flag-setting forms.
Case Multiply(Rng& rng) {
  static const auto forms =
      FormsWhere([](const ArmInstructionForm& f) { return IsClass(f, ArmFormClass::kMultiply); });
  Case c = RandomState(rng);
  c.instr = DrawWord(rng, forms);
  return c;
}

// B, BL and BX.
Case Branch(Rng& rng) {
  static const auto branches =
      FormsWhere([](const ArmInstructionForm& f) { return IsClass(f, ArmFormClass::kBranch); });
  static const auto exchanges = FormsWhere(
      [](const ArmInstructionForm& f) { return IsClass(f, ArmFormClass::kBranchExchange); });
  Case c = RandomState(rng);
  c.instr = DrawWord(rng, rng.Chance(25) ? exchanges : branches);
  if (c.instr >> 25 & 1) return c;
  uint32_t& target = c.regs[arm_fields::Rm(c.instr)];
  target &= ~3u;  // kBranchTarget
  if (target == kInstrAddress) target += 4;
  return c;
}

// --- the comparison ---

std::string Describe(const Case& c, const ArmCore& core, const UnicornOracle::State& oracle) {
  std::string s;
  char line[160];
  std::snprintf(line, sizeof line, " at %08X, flags in NZCV=%X\n", kInstrAddress, c.nzcv);
  s += DescribeArmWord(c.instr, kInstrAddress) + line;
  for (int r = 0; r < 16; ++r) {
    std::snprintf(line, sizeof line, "  r%-2d in %08X  core %08X  unicorn %08X%s\n", r,
                  r == 15 ? kInstrAddress : c.regs[r], core.regs[r], oracle.regs[r],
                  core.regs[r] != oracle.regs[r] ? "  <--" : "");
    s += line;
  }
  return s;
}

class UnicornDifferential : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BuildArmTables();
    oracle_ = std::make_unique<UnicornOracle>();
  }
  static void TearDownTestSuite() { oracle_.reset(); }

  // Runs `steps` cases from `generate`, the memory refilled with random bytes now and then and
  // otherwise carried from step to step (stores accumulate in both memories).
  void RunCases(uint64_t seed, int steps, const std::function<Case(Rng&)>& generate) {
    Rng rng(seed);
    auto core = CreateArmCore();
    uint8_t* oracleRam = oracle_->Ram();
    int failures = 0;
    for (int i = 0; i < steps && failures < 5; ++i) {
      if (i % 4096 == 0) {
        for (uint32_t k = 0; k < kWorkRamSize; k += 4) {
          const uint32_t v = rng.Value();
          std::memcpy(WorkRam + k, &v, 4);
        }
        std::memcpy(oracleRam, WorkRam, kWorkRamSize);
      }
      const Case c = generate(rng);
      if (c.poke) {
        WriteWord(nullptr, c.poke->address, c.poke->value);
        std::memcpy(oracleRam + (c.poke->address & kWorkRamMask & ~3u), &c.poke->value, 4);
      }

      ResetArmCore(*core);
      for (int r = 0; r < 15; ++r) core->regs[r] = c.regs[r];
      core->regs[15] = kInstrAddress;
      core->flagN = c.nzcv >> 3 & 1;
      core->flagZ = c.nzcv >> 2 & 1;
      core->flagC = c.nzcv >> 1 & 1;
      core->flagV = c.nzcv & 1;
      const int result = ArmStep(kInstrAddress, c.instr, *core);
      // The run loop's advance: a step that left r15 alone goes on at the next word.
      if (core->regs[15] == kInstrAddress) core->regs[15] += 4;

      UnicornOracle::State in, out;
      in.regs = c.regs;
      in.nzcv = c.nzcv;
      uc_err err = UC_ERR_OK;
      const auto outcome = oracle_->Step(kInstrAddress, c.instr, in, out, err);

      const uint32_t coreNzcv =
          core->flagN << 3 | core->flagZ << 2 | core->flagC << 1 | core->flagV;
      const bool same = outcome != UnicornOracle::Outcome::Fault && result != StepFailed &&
                        core->regs == out.regs && coreNzcv == out.nzcv &&
                        std::memcmp(WorkRam, oracleRam, kWorkRamSize) == 0;
      if (!same) {
        ++failures;
        std::string memory;
        for (uint32_t k = 0; k < kWorkRamSize; ++k) {
          if (WorkRam[k] != oracleRam[k]) {
            char line[96];
            std::snprintf(line, sizeof line, "  first memory difference at %08X: %02X vs %02X\n",
                          kDataBase + k, WorkRam[k], oracleRam[k]);
            memory = line;
            break;
          }
        }
        ADD_FAILURE() << "step " << i << ": core result " << result << ", unicorn "
                      << uc_strerror(err) << ", flags core " << coreNzcv << " unicorn " << out.nzcv
                      << "\n"
                      << Describe(c, *core, out) << memory;
        std::memcpy(oracleRam, WorkRam, kWorkRamSize);  // go on from an agreed memory
      }
    }
  }

  static std::unique_ptr<UnicornOracle> oracle_;
};

std::unique_ptr<UnicornOracle> UnicornDifferential::oracle_;

// 1,050,000 steps in all, split so CTest can run them side by side.
// Every condition on every flag combination: MOV r0, #1 under it runs on the core exactly when
// it runs on Unicorn, and leaves the flags alone. Condition 15 is ARMv4's "never", which
// Unicorn takes for the later architectures' unconditional space and refuses as undefined on
// this model, so there the core is held to running nothing.
TEST_F(UnicornDifferential, EveryConditionOnEveryFlagCombination) {
  auto core = CreateArmCore();
  for (uint32_t cond = 0; cond < 16; ++cond) {
    const uint32_t instr = cond << 28 | 0x03A00001;  // MOVcc r0, #1
    for (uint32_t nzcv = 0; nzcv < 16; ++nzcv) {
      ResetArmCore(*core);
      core->regs[15] = kInstrAddress;
      core->flagN = nzcv >> 3 & 1;
      core->flagZ = nzcv >> 2 & 1;
      core->flagC = nzcv >> 1 & 1;
      core->flagV = nzcv & 1;
      const int result = ArmStep(kInstrAddress, instr, *core);
      const uint32_t coreNzcv =
          core->flagN << 3 | core->flagZ << 2 | core->flagC << 1 | core->flagV;

      bool runs = false;
      if (cond != 15) {
        UnicornOracle::State in, out;
        in.nzcv = nzcv;
        uc_err err = UC_ERR_OK;
        ASSERT_EQ(oracle_->Step(kInstrAddress, instr, in, out, err),
                  UnicornOracle::Outcome::Executed)
            << "cond " << cond << " nzcv " << nzcv << ": " << uc_strerror(err);
        ASSERT_EQ(out.nzcv, nzcv);
        runs = out.regs[0] == 1;
      }
      EXPECT_EQ(result, runs ? StepDone : StepSkipped) << "cond " << cond << " nzcv " << nzcv;
      EXPECT_EQ(core->regs[0], runs ? 1u : 0u) << "cond " << cond << " nzcv " << nzcv;
      EXPECT_EQ(core->instructionCount, 1u);
      EXPECT_EQ(coreNzcv, nzcv);
    }
  }
}

TEST_F(UnicornDifferential, DataProcessingImmediate) {
  RunCases(0xA11CE001, 200'000, DataProcessingImmediate);
}
TEST_F(UnicornDifferential, DataProcessingShiftedRegister) {
  RunCases(0xA11CE002, 250'000, DataProcessingRegister);
}
TEST_F(UnicornDifferential, SingleTransfers) {
  RunCases(0xA11CE003, 250'000, SingleTransfer);
}
TEST_F(UnicornDifferential, BlockTransfersAndSwaps) {
  RunCases(0xA11CE004, 150'000,
           [](Rng& rng) { return rng.Chance(75) ? BlockTransfer(rng) : Swap(rng); });
}
TEST_F(UnicornDifferential, MultipliesAndBranches) {
  RunCases(0xA11CE005, 200'000,
           [](Rng& rng) { return rng.Chance(50) ? Multiply(rng) : Branch(rng); });
}

}  // namespace
}  // namespace varn
