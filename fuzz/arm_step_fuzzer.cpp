// ArmStep on arbitrary instruction words and core state, stepped the way the run loop does.
//
// Input: 64 bytes of r0..r15 (little-endian; r15 gives the first pc), one byte of N Z C V (bits
// 3..0) and, in its high bits, a seed for the stored words no instruction may touch; 64 bytes
// that fill the start of WorkRam (the rest is a fixed pattern); then up to 64 instruction words.
// Each word is also written at its pc, so loads of code see it.
// Properties, for every step: the result is 2, 1 or 0 and it is 1 exactly when the condition
// fails; a skipped step changes nothing but instructionCount, in the core and in WorkRam;
// instructionCount goes up by one; the flags stay 0 or 1; cpsr, spsr, the banks, mode,
// interruptBits and the run loop's pc word are never written.
#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "varnlib/arm/arm_core.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The condition field as the ARM architecture defines it, written out independently of the
// core's table.
bool ConditionHolds(uint32_t cond, const varn::ArmCore& c) {
  const bool n = c.flagN, z = c.flagZ, cy = c.flagC, v = c.flagV;
  switch (cond) {
    case 0x0:
      return z;
    case 0x1:
      return !z;
    case 0x2:
      return cy;
    case 0x3:
      return !cy;
    case 0x4:
      return n;
    case 0x5:
      return !n;
    case 0x6:
      return v;
    case 0x7:
      return !v;
    case 0x8:
      return cy && !z;
    case 0x9:
      return !cy || z;
    case 0xA:
      return n == v;
    case 0xB:
      return n != v;
    case 0xC:
      return !z && n == v;
    case 0xD:
      return z || n != v;
    case 0xE:
      return true;
    default:
      return false;  // 0xF: never, on ARMv4
  }
}

// Everything ArmStep must leave alone whatever it executes.
bool SameUntouchable(const varn::ArmCore& a, const varn::ArmCore& b) {
  return a.bankedRegs == b.bankedRegs && a.cpsr == b.cpsr && a.spsr == b.spsr &&
         a.interruptBits == b.interruptBits && a.bank == b.bank && a.mode == b.mode && a.pc == b.pc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kStateBytes = 64 + 1 + 64;
  static std::unique_ptr<uint8_t[]> ramBefore(new uint8_t[varn::kWorkRamSize]);
  static bool tablesBuilt = (varn::BuildArmTables(), true);
  (void)tablesBuilt;
  if (size < kStateBytes) return 0;

  std::unique_ptr<varn::ArmCore> core = varn::CreateArmCore();
  for (int r = 0; r < 16; ++r) core->regs[r] = Le32(data + 4 * r);
  const uint8_t flags = data[64];
  core->flagN = flags >> 3 & 1;
  core->flagZ = flags >> 2 & 1;
  core->flagC = flags >> 1 & 1;
  core->flagV = flags & 1;
  // Stored words that no instruction reads or writes: any values at all.
  const uint32_t seed = 0x9E3779B9u * (flags >> 4 | 1u);
  for (int b = 0; b < varn::kBankCount; ++b) {
    for (int r = 0; r < 16; ++r) core->bankedRegs[b][r] = seed * static_cast<uint32_t>(16 * b + r);
    core->spsr[b] = seed ^ static_cast<uint32_t>(b);
  }
  core->cpsr = seed;
  core->interruptBits = flags >> 4 & 3;
  core->mode = seed & 0x1F;
  core->bank = (seed >> 5) % varn::kBankCount;
  core->pc = 0x5A5A5A5A;  // the run loop's own word: ArmStep never touches it

  for (uint32_t i = 0; i < varn::kWorkRamSize; ++i)
    varn::WorkRam[i] = static_cast<uint8_t>(i * 167 + (i >> 8));
  std::memcpy(varn::WorkRam, data + 65, 64);

  const uint8_t* words = data + kStateBytes;
  const size_t wordCount = std::min<size_t>((size - kStateBytes) / 4, 64);
  uint32_t pc = core->regs[15];
  for (size_t w = 0; w < wordCount; ++w) {
    const uint32_t instr = Le32(words + 4 * w);
    varn::WriteWord(nullptr, pc, instr);
    core->regs[15] = pc;
    const varn::ArmCore before = *core;
    const bool skipped = !ConditionHolds(instr >> 28, *core);
    if (skipped) std::memcpy(ramBefore.get(), varn::WorkRam, varn::kWorkRamSize);

    const int result = varn::ArmStep(pc, instr, *core);

    FUZZ_CHECK(result == varn::StepDone || result == varn::StepSkipped ||
               result == varn::StepFailed);
    FUZZ_CHECK((result == varn::StepSkipped) == skipped);
    FUZZ_CHECK(core->instructionCount == before.instructionCount + 1);
    FUZZ_CHECK(core->flagN <= 1 && core->flagZ <= 1 && core->flagC <= 1 && core->flagV <= 1);
    FUZZ_CHECK(SameUntouchable(*core, before));
    if (skipped) {
      varn::ArmCore expected = before;
      expected.instructionCount++;
      FUZZ_CHECK(std::memcmp(&expected, core.get(), sizeof expected) == 0);
      FUZZ_CHECK(std::memcmp(ramBefore.get(), varn::WorkRam, varn::kWorkRamSize) == 0);
    }
    if (varn::ArmHaltFlag) break;  // an SWI ends the run for good
    pc = core->regs[15] == pc ? pc + 4 : core->regs[15];
  }
  varn::ArmHaltFlag = 0;
  return 0;
}
