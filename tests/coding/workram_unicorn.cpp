/*
 * Runs a work-memory image's routine under Unicorn and converts its codeword in and out. Run
 * copies the image into a local buffer and patches the buffer for encode mode. It stores the
 * codeword in log form and rebuilds the root-power table for shortened shapes, then loads the
 * engine, registers and CPSR and runs from kEntry to kReturn. Open and Close manage the engine:
 * with reuse, one engine lives as long as the object and Run drops its translated-code cache on
 * each call; otherwise each Run opens and closes its own.
 */
#include "tests/coding/workram_unicorn.h"

#include <unicorn/unicorn.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "varnlib/coding/workram/workram_image.h"

namespace kelvane_test {
namespace {

namespace wr = varn::workram;

// Equals the image span's 32768 bytes, so the memcpy and uc_mem_write move the whole image into
// the mapping at wr::kBase.
constexpr uint32_t kMapSize = 0x8000;

void Check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// Stores value little-endian at the buffer offset that wr::Offset gives for address.
void PutWord(std::array<uint8_t, kMapSize>& mem, uint32_t address, uint32_t value) {
  const std::size_t o = wr::Offset(address);
  for (int i = 0; i < 4; ++i) mem[o + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Unicorn calls this before each instruction; counter is the instructions_ field passed as hook
// user data.
void CountInstruction(uc_engine*, uint64_t, uint32_t, void* counter) {
  ++*static_cast<uint64_t*>(counter);
}

}  // namespace

UnicornWorkRam::UnicornWorkRam(bool reuseEngine) : reuse_(reuseEngine) {
  if (reuse_) engine_ = Open();
}

UnicornWorkRam::~UnicornWorkRam() {
  if (engine_ != nullptr) Close(engine_);
}

uc_struct* UnicornWorkRam::Open() {
  uc_engine* uc = nullptr;
  Check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc), "uc_open");
  Check(uc_mem_map(uc, wr::kBase, kMapSize, UC_PROT_ALL), "uc_mem_map");
  return uc;
}

void UnicornWorkRam::Close(uc_struct* uc) {
  uc_close(uc);
}

int UnicornWorkRam::Run(std::span<const uint8_t, 32768> image, uint8_t* codeword,
                        const uint8_t* erasureMap, int length, int parityCount, int encodeMode) {
  // Reset before the argument check, so an early -1 leaves LastRunReturned() false and the count
  // at 0.
  returned_ = false;
  instructions_ = 0;
  std::array<uint8_t, kMapSize> mem;
  std::memcpy(mem.data(), image.data(), kMapSize);
  if (encodeMode != 0) PutWord(mem, wr::kErasureLimitBranch, wr::kLimitBranchEncode);
  if (length > 64 || parityCount > 16 || length < 0 || parityCount < 0) return -1;
  const int n = length;
  const int messageLength = n - parityCount;
  // Bytes are stored reversed: with n = 64, codeword[0] goes to offset 63. Parity bytes (i >=
  // messageLength) are inverted, then every byte is replaced by its log-table entry.
  for (int i = 0; i < n; ++i) {
    const int p = n - 1 - i;
    mem[wr::Offset(wr::kErasureFlags) + p] = erasureMap[i];
    const uint8_t v = i < messageLength ? codeword[i] : static_cast<uint8_t>(codeword[i] ^ 0xFF);
    mem[wr::Offset(wr::kCodeword) + p] = mem[wr::Offset(wr::kLogTable) + v];
  }
  // Only the full 64/16 shape keeps the image's own table. Other shapes repoint the routine at a
  // rebuilt table of n bytes per parity row, where row k steps the exponent by root 120 + k.
  if (n != 64 || parityCount != 16) {
    PutWord(mem, wr::kRootPowerPointer, wr::kRebuiltRootPowers);
    for (int k = 0; k < parityCount; ++k) {
      const unsigned root = 120 + k;
      unsigned col = 0;
      for (int j = 0; j < n; ++j) {
        mem[wr::Offset(wr::kRebuiltRootPowers) + n * k + j] = static_cast<uint8_t>(col);
        col += root;
        // Keeps col in 0..254 as an exponent mod 255: 371 becomes (372 & 0xFF) = 116 = 371 - 255.
        // This holds because col + root never exceeds 254 + 135.
        if (col > 254) col = (col + 1) & 0xFF;
      }
    }
  }
  // The stack argument is half the parity count, for example 16 becomes 8.
  PutWord(mem, wr::kStackArguments, static_cast<uint32_t>(parityCount >> 1));

  uc_engine* uc = reuse_ ? engine_ : Open();
  Check(uc_mem_write(uc, wr::kBase, mem.data(), kMapSize), "uc_mem_write");
  // A reused engine keeps translated code: drop all of it for another image, and the block
  // holding the limit branch, which encode mode patches, on every run.
  if (reuse_) {
    // Code translated without the counting hook would not count.
    const bool sameImage = image.data() == lastImage_ && !counting_;
    lastImage_ = image.data();
    // For the same image, only the 4-byte limit-branch range is dropped; otherwise the whole
    // mapped range is dropped.
    const uint64_t from = sameImage ? wr::kErasureLimitBranch : wr::kBase;
    const uint64_t to = sameImage ? wr::kErasureLimitBranch + 4 : wr::kBase + kMapSize;
    Check(uc_ctl_remove_cache(uc, from, to), "remove cache");
  }
  std::array<uint32_t, 16> regs = wr::kCodecRegisterTable;
  // r3 carries the length, and the other registers come from the codec's table.
  regs[3] = static_cast<uint32_t>(n);
  // Flags clear, as the emulated core starts; system mode like the codec's status word.
  uint32_t cpsr = 0x1F;
  Check(uc_reg_write(uc, UC_ARM_REG_CPSR, &cpsr), "cpsr");
  static constexpr int kRegisterIds[16] = {
      UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,  UC_ARM_REG_R5,
      UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
      UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};
  for (int r = 0; r < 16; ++r) {
    uint32_t v = regs[r];
    Check(uc_reg_write(uc, kRegisterIds[r], &v), "register");
  }
  uc_hook hook = 0;
  if (counting_) {
    // A begin address above the end address (1 > 0) makes the hook cover all addresses.
    Check(uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&CountInstruction),
                      &instructions_, 1, 0),
          "hook");
  }
  // A timeout of 0 means no time limit; the run stops at kReturn or after maxInstructions_.
  const uc_err err = uc_emu_start(uc, wr::kEntry, wr::kReturn, 0, maxInstructions_);
  // The hook is removed so a later non-counting run on a reused engine does not keep counting.
  if (counting_) uc_hook_del(uc, hook);
  uint32_t pc = 0, r0 = 0;
  uc_reg_read(uc, UC_ARM_REG_PC, &pc);
  uc_reg_read(uc, UC_ARM_REG_R0, &r0);
  std::array<uint8_t, 64> back{};
  Check(uc_mem_read(uc, wr::kCodeword, back.data(), back.size()), "uc_mem_read");
  if (!reuse_) Close(uc);
  // Hitting the instruction limit can end without an error, so the PC check separates a real
  // return from a stop.
  returned_ = err == UC_ERR_OK && pc == wr::kReturn;

  // The codeword is converted back through the antilog table even when the run failed.
  for (int i = 0; i < n; ++i) {
    const int p = n - 1 - i;
    uint8_t v = mem[wr::Offset(wr::kAntilogTable) + back[p]];
    if (i >= messageLength) v ^= 0xFF;
    codeword[i] = v;
  }
  return returned_ ? static_cast<int32_t>(r0) : -1;
}

}  // namespace kelvane_test
