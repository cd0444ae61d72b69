// One reused Unicorn engine (an ARMv4T model) that steps single instructions for comparison
// with the core. Its 32 KiB data memory at 0x03000000 is a host buffer, so a test compares it
// with WorkRam directly.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kelvane_test {

class UnicornOracle {
 public:
  static constexpr uint32_t kDataBase = 0x03000000;
  static constexpr uint32_t kCodeBase = 0x01000000;  // instructions live apart from the data
  static constexpr uint32_t kCodeSize = 0x1000;

  struct State {
    std::array<uint32_t, 16> regs{};  // r15 = the address the next instruction would come from
    uint32_t nzcv = 0;                // flags in bits 3..0, N highest
  };

  UnicornOracle() {
    Check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "uc_open");
    // TI925T is an ARMv4T core: no interworking loads, BX present, the ARMv4 instruction set.
    Check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), "cpu model");
    Check(uc_mem_map(uc_, kCodeBase, kCodeSize, UC_PROT_ALL), "map code");
    Check(uc_mem_map_ptr(uc_, kDataBase, sizeof(ram_), UC_PROT_ALL, ram_), "map data");
    uint32_t cpsr = 0;
    Check(uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr), "read cpsr");
    modeBits_ = cpsr & 0x0FFFFFFF;  // keep its mode and interrupt masks, vary only the flags
    for (int r = 0; r < 13; ++r) ids_[r] = UC_ARM_REG_R0 + r;
    ids_[13] = UC_ARM_REG_SP;
    ids_[14] = UC_ARM_REG_LR;
    ids_[15] = UC_ARM_REG_CPSR;
  }
  ~UnicornOracle() { uc_close(uc_); }
  UnicornOracle(const UnicornOracle&) = delete;
  UnicornOracle& operator=(const UnicornOracle&) = delete;

  uint8_t* Ram() { return ram_; }

  enum class Outcome { Executed, LeftMappedMemory, Fault };

  // Runs `instr` at `address` (inside the code page) from `in`. A jump out of mapped memory
  // stops Unicorn with a fetch error after the instruction completed; that counts as executed.
  Outcome Step(uint32_t address, uint32_t instr, const State& in, State& out, uc_err& err) {
    Check(uc_mem_write(uc_, address, &instr, 4), "write code");
    Check(uc_ctl_remove_cache(uc_, address, address + 4), "drop cached block");
    std::array<uint32_t, 16> values{};
    std::copy(in.regs.begin(), in.regs.begin() + 15, values.begin());
    values[15] = in.nzcv << 28 | modeBits_;
    std::array<void*, 16> ptrs{};
    for (int i = 0; i < 16; ++i) ptrs[i] = &values[i];
    Check(uc_reg_write_batch(uc_, ids_.data(), ptrs.data(), 16), "write registers");

    err = uc_emu_start(uc_, address, address + 4, 0, 1);

    Check(uc_reg_read_batch(uc_, ids_.data(), ptrs.data(), 16), "read registers");
    std::copy(values.begin(), values.begin() + 15, out.regs.begin());
    out.nzcv = values[15] >> 28;
    Check(uc_reg_read(uc_, UC_ARM_REG_PC, &out.regs[15]), "read pc");
    if (err == UC_ERR_OK) return Outcome::Executed;
    if ((err == UC_ERR_FETCH_UNMAPPED || err == UC_ERR_FETCH_PROT) && out.regs[15] != address)
      return Outcome::LeftMappedMemory;
    return Outcome::Fault;
  }

 private:
  static void Check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
  }

  uc_engine* uc_ = nullptr;
  std::array<int, 16> ids_{};
  uint32_t modeBits_ = 0;
  alignas(4096) uint8_t ram_[32768] = {};
};

}  // namespace kelvane_test
