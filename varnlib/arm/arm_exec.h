// Helpers shared by the instruction handlers: memory access on WorkRam, r15 reads, flag
// updates and the condition test. Internal to the core; everything is inline for the hot path.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "varnlib/arm/arm_core.h"

namespace varn::arm_exec {

static_assert(std::endian::native == std::endian::little, "WorkRam words are stored host-order");

// r15 as a first operand or a base register reads without the status bits a combined r15 would
// carry and without the low two bits.
inline constexpr uint32_t kBaseR15Mask = 0x03FFFFFC;

inline uint32_t LoadWord(uint32_t address) {
  uint32_t v;
  std::memcpy(&v, WorkRam + (address & (kWorkRamMask & ~3u)), 4);
  return v;
}

inline void StoreWord(uint32_t address, uint32_t value) {
  std::memcpy(WorkRam + (address & (kWorkRamMask & ~3u)), &value, 4);
}

inline uint32_t LoadByte(uint32_t address) {
  return WorkRam[address & kWorkRamMask];
}

inline void StoreByte(uint32_t address, uint32_t value) {
  WorkRam[address & kWorkRamMask] = static_cast<uint8_t>(value);
}

// An unaligned word load returns the aligned word rotated so the addressed byte is lowest.
inline uint32_t LoadWordRotated(uint32_t address) {
  return std::rotr(LoadWord(address), static_cast<int>((address & 3) * 8));
}

// Register read as Rn of data processing or as the base of a transfer.
inline uint32_t ReadBase(const ArmCore& core, uint32_t n) {
  return n == 15 ? core.regs[15] & kBaseR15Mask : core.regs[n];
}

// A computed or loaded value written to r15 drops its low two bits.
inline void WritePc(ArmCore& core, uint32_t value) {
  core.regs[15] = value & ~3u;
}

inline void SetNZ(ArmCore& core, uint32_t result) {
  core.flagN = result >> 31;
  core.flagZ = result == 0;
}

// Carry and overflow of x + y + carryIn.
inline uint32_t AddWithFlags(uint32_t x, uint32_t y, uint32_t carryIn, uint32_t& carry,
                             uint32_t& overflow) {
  const uint64_t wide = uint64_t{x} + y + carryIn;
  const auto r = static_cast<uint32_t>(wide);
  carry = static_cast<uint32_t>(wide >> 32);
  overflow = ((x ^ r) & (y ^ r)) >> 31;
  return r;
}

// x - y - (1 - carryIn); carry is NOT borrow, as the ARM defines it.
inline uint32_t SubtractWithFlags(uint32_t x, uint32_t y, uint32_t carryIn, uint32_t& carry,
                                  uint32_t& overflow) {
  const uint64_t wide = uint64_t{x} + uint32_t{~y} + carryIn;
  const auto r = static_cast<uint32_t>(wide);
  carry = static_cast<uint32_t>(wide >> 32);
  overflow = ((x ^ y) & (x ^ r)) >> 31;
  return r;
}

// Bit k of kConditionPass[cond] tells whether cond passes with NZCV = k (N in bit 3).
inline constexpr auto kConditionPass = [] {
  std::array<uint16_t, 16> table{};
  for (uint32_t nzcv = 0; nzcv < 16; ++nzcv) {
    const bool n = nzcv & 8, z = nzcv & 4, c = nzcv & 2, v = nzcv & 1;
    const bool pass[16] = {z,    !z,      c,       !c,     n,      !n,           v,
                           !v,   c && !z, !c || z, n == v, n != v, !z && n == v, z || n != v,
                           true, false};
    for (uint32_t cond = 0; cond < 16; ++cond)
      if (pass[cond]) table[cond] = static_cast<uint16_t>(table[cond] | (1u << nzcv));
  }
  return table;
}();

inline bool ConditionPasses(uint32_t cond, const ArmCore& core) {
  const uint32_t nzcv = core.flagN << 3 | core.flagZ << 2 | core.flagC << 1 | core.flagV;
  return (kConditionPass[cond] >> nzcv) & 1;
}

}  // namespace varn::arm_exec
