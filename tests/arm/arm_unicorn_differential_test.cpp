// Random instructions of every class the core carries out as the architecture does, stepped one
// at a time on the core and on Unicorn from the same registers, flags and memory; both must
// agree after every step.
//
// What is never generated, and why (each is a deliberate difference or an oracle limit, and has
// its own case in arm_core_test.cpp):
//   kR15Operand        r15 as Rn, Rm, Rs, a transfer base/offset, a stored register or a
//                      multiply operand: the core reads it as the instruction's own address
//                      (the architecture: address + 8 or + 12).
//   kDeclinedForm      forms the core declines: S with Rd = r15, T transfers, register offsets
//                      with bit 4 set, LDM/STM with S, empty lists, MRS/MSR and the other
//                      status rows, rows 0x30/0x34, coprocessor instructions.
//   kHalfwordEncoding  bits 7 and 4 set in the data-processing rows (LDRH/STRH/LDRSB/LDRSH,
//                      and swaps outside their exact pattern): they run as data processing.
//   kLongMultiply      UMULL/UMLAL/SMULL/SMLAL: they run as data processing.
//   kLdmR15            LDM loading r15: the core also clears the top six bits.
//   kMultiplyFlagged   MUL/MLA with Rd = Rm or Rd = r15: the core raises its error flag.
//   kUnpredictable     forms the architecture leaves unpredictable and the core defines: a load
//                      with write-back into its own base, a post-indexed register load into Rm,
//                      LDM with write-back and the base listed, STM with write-back and the base
//                      listed but not lowest, SWP with Rn = Rd or Rn = Rm, BX to a non-word
//                      address, a branch to its own address (the core goes on at address + 4).
//   kUnalignedWord     unaligned word transfers and swaps: Unicorn does not rotate them as
//                      ARMv4 does (it reads the unaligned bytes).
//   kNeverCondition    condition 15: Unicorn treats it as undefined on ARMv4.
//   kSoftwareInterrupt SWI: fatal to the core's run.
//   kShouldBeZero      non-zero should-be-zero fields (Rd of TST..CMN, Rn of MOV/MVN, Rn of
//                      MUL): Unicorn treats them as undefined; the core ignores them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "tests/arm/unicorn_oracle.h"
#include "varnlib/arm/arm_core.h"

namespace varn {
namespace {

using test::UnicornOracle;

constexpr uint32_t kInstrAddress = UnicornOracle::kCodeBase + 0x800;
constexpr uint32_t kDataBase = UnicornOracle::kDataBase;

class Rng {
 public:
  explicit Rng(uint64_t seed) : engine_(seed) {}
  uint32_t Bits() { return static_cast<uint32_t>(engine_()); }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }
  bool Chance(uint32_t percent) { return Below(100) < percent; }
  uint32_t Register() { return Below(15); }  // r0..r14
  uint32_t RegisterExcept(uint32_t a, uint32_t b = 99, uint32_t c = 99) {
    for (;;) {
      const uint32_t r = Register();
      if (r != a && r != b && r != c) return r;
    }
  }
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

struct Case {
  uint32_t instr = 0;
  std::array<uint32_t, 16> regs{};  // regs[15] unused (the step's address)
  uint32_t nzcv = 0;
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

// Operand-2 bits 11..4 of a shifted register, plus the register value, that shift to the
// given small offset `s`; RRX also needs the carry flag set to s's top bit.
struct ShiftedOffset {
  uint32_t shiftBits;
  uint32_t rmValue;
  int carry;  // -1: the flags are free
};

ShiftedOffset PlanShiftedOffset(Rng& rng, uint32_t s, bool wordAccess) {
  const uint32_t type = rng.Below(4);
  const uint32_t n = rng.Below(32);
  const uint32_t magnitude = (s >> 31) ? 0u - s : s;
  const uint32_t lowRandom = n ? rng.Bits() & ((1u << n) - 1) : 0;
  ShiftedOffset plan{n << 7 | type << 5, 0, -1};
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

// Data processing with a rotated immediate: rows 0x20..0x3F without the status rows.
Case DataProcessingImmediate(Rng& rng) {
  Case c = RandomState(rng);
  const uint32_t op = rng.Below(16);
  const bool testOp = op >= 8 && op <= 11;
  const uint32_t s = testOp ? 1 : rng.Below(2);        // test ops without S are status rows
  const bool ignoresRn = op == 13 || op == 15;         // MOV, MVN
  const uint32_t rn = ignoresRn ? 0 : rng.Register();  // kShouldBeZero, kR15Operand
  // kDeclinedForm: S with Rd = r15. Without S, r15 is a jump. kShouldBeZero for the tests.
  const uint32_t rd = testOp ? 0 : s ? rng.Register() : rng.Below(16);
  c.instr = rng.Condition() << 28 | 0x02000000 | op << 21 | s << 20 | rn << 16 | rd << 12 |
            rng.Below(4096);
  return c;
}

// Data processing with a shifted register (by immediate or by register).
Case DataProcessingRegister(Rng& rng) {
  Case c = RandomState(rng);
  const uint32_t op = rng.Below(16);
  const bool testOp = op >= 8 && op <= 11;
  const uint32_t s = testOp ? 1 : rng.Below(2);
  const bool ignoresRn = op == 13 || op == 15;  // MOV, MVN
  const uint32_t rn = ignoresRn ? 0 : rng.Register();
  const uint32_t rd = testOp ? 0 : s ? rng.Register() : rng.Below(16);
  const uint32_t rm = rng.Register();
  uint32_t operand;
  if (rng.Chance(50)) {
    operand = rng.Below(32) << 7 | rng.Below(4) << 5 | rm;  // shift by immediate
  } else {
    // Shift by register; bit 7 clear (kHalfwordEncoding), Rs not r15 (kR15Operand).
    operand = rng.Register() << 8 | rng.Below(4) << 5 | 0x10 | rm;
  }
  c.instr = rng.Condition() << 28 | op << 21 | s << 20 | rn << 16 | rd << 12 | operand;
  return c;
}

// LDR, STR, LDRB, STRB with an immediate or shifted-register offset.
Case SingleTransfer(Rng& rng) {
  Case c = RandomState(rng);
  const bool registerOffset = rng.Chance(50);
  const uint32_t p = rng.Below(2), u = rng.Below(2), b = rng.Below(2), l = rng.Below(2);
  const uint32_t w = p ? rng.Below(2) : 0;  // kDeclinedForm: post-indexed W is a T form
  const bool writesBack = !p || w;
  const uint32_t rn = rng.Register();
  // kR15Operand: a stored r15; kUnpredictable: a load writing back into its own base.
  uint32_t rd = l ? rng.Below(16) : rng.Register();
  if (l && writesBack && rd == rn) rd = rng.RegisterExcept(rn);
  const bool word = !b;

  uint32_t offsetBits;
  uint32_t offset;  // the value the address moves by, before the U sign
  if (!registerOffset) {
    offset = rng.Below(4096) & (word ? ~3u : ~0u);
    offsetBits = offset;
  } else {
    uint32_t rm = rng.RegisterExcept(rn);
    if (l && !p && rm == rd) rm = rng.RegisterExcept(rn, rd);  // kUnpredictable
    offset = SmallOffset(rng, word);
    const ShiftedOffset plan = PlanShiftedOffset(rng, offset, word);
    c.regs[rm] = plan.rmValue;
    if (plan.carry >= 0) c.nzcv = (c.nzcv & ~2u) | static_cast<uint32_t>(plan.carry) << 1;
    offsetBits = plan.shiftBits | rm;
  }
  c.regs[rn] = DataAddress(rng, !word);
  c.instr = rng.Condition() << 28 | 0x04000000 | (registerOffset ? 1u : 0u) << 25 | p << 24 |
            u << 23 | b << 22 | w << 21 | l << 20 | rn << 16 | rd << 12 | offsetBits;
  return c;
}

// LDM and STM in all four addressing modes, with and without write-back.
Case BlockTransfer(Rng& rng) {
  Case c = RandomState(rng);
  const uint32_t p = rng.Below(2), u = rng.Below(2), w = rng.Below(2), l = rng.Below(2);
  const uint32_t rn = rng.Register();
  uint32_t list = rng.Bits() & 0x7FFF;     // kLdmR15 and kR15Operand: never r15
  if (rng.Chance(30)) list &= rng.Bits();  // shorter lists too
  if (w && (list >> rn & 1)) {
    // kUnpredictable: a loaded base, or a stored base that is not the lowest register.
    if (l || (list & ((1u << rn) - 1))) list &= ~(1u << rn);
  }
  if (list == 0) list = 1u << rng.RegisterExcept(rn);  // kDeclinedForm: empty list
  c.regs[rn] = DataAddress(rng, false);
  c.instr =
      rng.Condition() << 28 | 0x08000000 | p << 24 | u << 23 | w << 21 | l << 20 | rn << 16 | list;
  return c;
}

// SWP and SWPB.
Case Swap(Rng& rng) {
  Case c = RandomState(rng);
  const uint32_t byte = rng.Below(2);
  const uint32_t rn = rng.Register();
  const uint32_t rd = rng.RegisterExcept(rn);  // kUnpredictable: Rn = Rd or Rn = Rm
  const uint32_t rm = rng.Chance(20) ? rd : rng.RegisterExcept(rn);
  c.regs[rn] = DataAddress(rng, byte);  // kUnalignedWord
  c.instr = rng.Condition() << 28 | 0x01000090 | byte << 22 | rn << 16 | rd << 12 | rm;
  return c;
}

// MUL, MLA and their flag-setting forms.
Case Multiply(Rng& rng) {
  Case c = RandomState(rng);
  const uint32_t a = rng.Below(2), s = rng.Below(2);
  const uint32_t rm = rng.Register();
  const uint32_t rd = rng.RegisterExcept(rm);  // kMultiplyFlagged
  const uint32_t rs = rng.Register();
  const uint32_t rn = a ? rng.Register() : 0;  // MUL's Rn field should be zero
  c.instr = rng.Condition() << 28 | a << 21 | s << 20 | rd << 16 | rn << 12 | rs << 8 | 0x90 | rm;
  return c;
}

// B, BL and BX.
Case Branch(Rng& rng) {
  Case c = RandomState(rng);
  if (rng.Chance(25)) {
    const uint32_t rm = rng.Register();
    c.regs[rm] &= ~3u;  // kUnpredictable: BX to a halfword or odd address
    if (c.regs[rm] == kInstrAddress) c.regs[rm] += 4;
    c.instr = rng.Condition() << 28 | 0x012FFF10 | rm;
    return c;
  }
  uint32_t offset = rng.Bits() & 0xFFFFFF;
  if (rng.Chance(50)) offset = (rng.Chance(50) ? rng.Below(512) : 0u - rng.Below(512)) & 0xFFFFFF;
  if (offset == 0xFFFFFE) offset = 0;  // kUnpredictable: a branch to itself
  c.instr = rng.Condition() << 28 | 0x0A000000 | rng.Below(2) << 24 | offset;
  return c;
}

// --- the comparison ---

std::string Describe(const Case& c, const ArmCore& core, const UnicornOracle::State& oracle) {
  std::string s;
  char line[160];
  std::snprintf(line, sizeof line, "instr %08X at %08X, flags in NZCV=%X\n", c.instr, kInstrAddress,
                c.nzcv);
  s += line;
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
