// The built-in work-memory image: our Reed-Solomon errors-and-erasures routine for ARMv4 with its
// field tables, built from the sources beside this header, and the addresses it keeps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace varn {

inline constexpr std::size_t kWorkRamImageSize = 32768;

// Addresses inside the work memory (image offset = address - kWorkRamBase).
namespace workram {
inline constexpr uint32_t kBase = 0x03000000;
inline constexpr uint32_t kAntilogTable = 0x03000A6C;
inline constexpr uint32_t kLogTable = 0x03000B6C;
inline constexpr uint32_t kCodeword = 0x03000C6C;
inline constexpr uint32_t kErasureFlags = 0x03000CC4;
inline constexpr uint32_t kRebuiltRootPowers = 0x03000D1C;
inline constexpr uint32_t kRootPowerTable = 0x03000E9C;
inline constexpr uint32_t kEntry = 0x03002F7C;
inline constexpr uint32_t kErasureLimitBranch = 0x03003144;
inline constexpr uint32_t kFailureExit = 0x03003208;
inline constexpr uint32_t kReturn = 0x0300338C;
inline constexpr uint32_t kStackArguments = 0x03007B98;  // t, root powers, erasure flags
inline constexpr uint32_t kRootPowerPointer = 0x03007B9C;
inline constexpr uint32_t kErasureFlagPointer = 0x03007BA0;

// The erasure-limit branch as built (BGE to the failure exit) and as encode mode patches it (BGT).
inline constexpr uint32_t kLimitBranchCorrect = 0xAA00002F;
inline constexpr uint32_t kLimitBranchEncode = 0xCA00002F;

// The registers every run starts with; r3 (the length, 64 here) is replaced by n. r4..r11 are
// saved and restored by the routine, r12 is overwritten by its first instruction, and r14 is
// never used because a run stops at the final return.
inline constexpr std::array<uint32_t, 16> kCodecRegisterTable = {
    kAntilogTable, kLogTable,       kCodeword,  64,    0x03007CD0, 64,
    2834,          0x000121A8,      0,          0,     18,         0x03007C30,
    kErasureFlags, kStackArguments, 0x03002484, kEntry};
// Stored into the core's cpsr word only: the flag words and mode stay as reset left them.
inline constexpr uint32_t kCodecStatusWord = 0x6000001F;

inline constexpr std::size_t Offset(uint32_t address) {
  return address - kBase;
}
}  // namespace workram

std::span<const uint8_t, kWorkRamImageSize> BuiltInWorkRamImage();

namespace workram_detail {
extern const uint8_t kBuiltInWorkRam[kWorkRamImageSize];
}

}  // namespace varn
