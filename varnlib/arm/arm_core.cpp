// The processor record's creation and reset, the decode tables and the memory operations.
#include "varnlib/arm/arm_core.h"

#include <bit>

#include "varnlib/arm/arm_exec.h"

namespace varn {

alignas(4) uint8_t WorkRam[kWorkRamSize];
int ArmErrorFlag = 0;
int ArmHaltFlag = 0;

uint32_t ImmediateTable[4096];
uint8_t RegisterCountTable[256];

// Banks: 0 user, 1 fast interrupt, 2 interrupt, 3 supervisor, 4 abort, 5 undefined, 6 dummy.
const uint32_t ModeBankTable[28] = {
    0, 1, 2, 3, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,  // 0..13
    6, 6, 0, 1, 2, 3, 6, 6, 6, 4, 6, 6, 6, 5,  // 14..27
};

const uint32_t MultiplyCycleTable[32] = {1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12,
                                         12, 13, 13, 14, 14, 15, 15, 16, 16, 16};

void BuildArmTables() {
  for (uint32_t i = 0; i < 4096; ++i)
    ImmediateTable[i] = std::rotr(i & 0xFF, static_cast<int>(2 * (i >> 8)));
  for (uint32_t i = 0; i < 256; ++i)
    RegisterCountTable[i] = static_cast<uint8_t>(4 * std::popcount(i));
}

namespace {

uint32_t BankOfMode(uint32_t mode) {
  return mode < 28 ? ModeBankTable[mode] : 6;
}

// Saves r8..r14 (or r13, r14) into the old bank and loads them from the new one. Bank 1 has its
// own r8..r12; the others share bank 0's. Bank 6 stands for modes without a bank of their own.
void SwitchBank(ArmCore& core, uint32_t oldMode, uint32_t newMode) {
  const uint32_t oldBank = BankOfMode(oldMode);
  const uint32_t newBank = BankOfMode(newMode);
  core.bank = newBank;
  if (oldBank == newBank) return;

  auto& regs = core.regs;
  auto& banks = core.bankedRegs;
  if (oldBank == 1) {
    for (int r = 8; r <= 14; ++r) banks[1][r] = regs[r];
  } else if (oldBank == 6) {
    for (int r = 8; r <= 14; ++r) banks[6][r] = 0;
  } else {
    if (newBank == 1)
      for (int r = 8; r <= 12; ++r) banks[0][r] = regs[r];
    banks[oldBank][13] = regs[13];
    banks[oldBank][14] = regs[14];
  }

  if (newBank == 1) {
    for (int r = 8; r <= 14; ++r) regs[r] = banks[1][r];
  } else if (newBank == 6) {
    for (int r = 8; r <= 14; ++r) regs[r] = 0;
  } else {
    if (oldBank == 1)
      for (int r = 8; r <= 12; ++r) regs[r] = banks[0][r];
    regs[13] = banks[newBank][13];
    regs[14] = banks[newBank][14];
  }
}

// Takes cpsr as the status in force: mode, interrupt bits, flags, and the combined r15.
void ApplyStatusWord(ArmCore& core) {
  core.cpsr &= 0xF00000C3;
  const uint32_t newMode = core.cpsr & 0x1F;
  if (newMode != core.mode) {
    SwitchBank(core, core.mode, newMode);
    core.mode = newMode;
  }
  core.interruptBits = (core.cpsr >> 6) & 3;
  core.flagN = (core.cpsr >> 31) & 1;
  core.flagZ = (core.cpsr >> 30) & 1;
  core.flagC = (core.cpsr >> 29) & 1;
  core.flagV = (core.cpsr >> 28) & 1;
  core.regs[15] = core.flagN << 31 | core.flagZ << 30 | core.flagC << 29 | core.flagV << 28 |
                  core.interruptBits << 26 | (core.regs[15] & arm_exec::kBaseR15Mask) |
                  (core.mode & 3);
}

}  // namespace

std::unique_ptr<ArmCore> CreateArmCore() {
  auto core = std::make_unique<ArmCore>();  // value-initialised: every field 0
  ResetArmCore(*core);
  return core;
}

void ResetArmCore(ArmCore& core) {
  // Reset is defined from an all-zero record; clearing first gives a used core the same state.
  core = ArmCore{};
  core.cpsr = 0xC3;
  core.regs[15] = 0x0C000003;
  ApplyStatusWord(core);
  core.bank = 3;
  core.seqAccesses = 0;
  core.nonSeqAccesses = 0;
  core.internalCycles = 0;
  core.instructionCount = 0;
}

uint32_t ReadWord(const ArmCore*, uint32_t address) {
  return arm_exec::LoadWord(address);
}

void WriteWord(ArmCore*, uint32_t address, uint32_t value) {
  arm_exec::StoreWord(address, value);
}

uint32_t ReadByte(const ArmCore*, uint32_t address) {
  return arm_exec::LoadByte(address);
}

void WriteByte(ArmCore*, uint32_t address, uint32_t value) {
  arm_exec::StoreByte(address, value);
}

}  // namespace varn
