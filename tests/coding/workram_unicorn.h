// Runs a work-memory image's Reed-Solomon routine on Unicorn, an independent ARM emulator, with
// the codec's call shape: image copied in, codeword placed in log form, registers and stack
// arguments set, run from the entry to the final return, codeword read back.
#pragma once

#include <cstdint>
#include <span>

struct uc_struct;

namespace kelvane_test {

class UnicornWorkRam {
 public:
  // reuseEngine: one engine and mapping for every call; otherwise a fresh one per call.
  explicit UnicornWorkRam(bool reuseEngine);
  ~UnicornWorkRam();
  UnicornWorkRam(const UnicornWorkRam&) = delete;
  UnicornWorkRam& operator=(const UnicornWorkRam&) = delete;

  // The codec's arguments and results; -1 also when the routine does not return within
  // maxInstructions (a real failure is then told apart by LastRunReturned()).
  int Run(std::span<const uint8_t, 32768> image, uint8_t* codeword, const uint8_t* erasureMap,
          int length, int parityCount, int encodeMode);

  bool LastRunReturned() const { return returned_; }
  // Instructions executed by the last run; counted only when counting is on (it slows Unicorn).
  uint64_t LastInstructionCount() const { return instructions_; }
  void SetCounting(bool on) { counting_ = on; }
  void SetMaxInstructions(uint64_t limit) { maxInstructions_ = limit; }

 private:
  uc_struct* Open();
  void Close(uc_struct* uc);

  bool reuse_;
  bool counting_ = false;
  bool returned_ = false;
  uint64_t instructions_ = 0;
  uint64_t maxInstructions_ = 50'000'000;
  uc_struct* engine_ = nullptr;
  const uint8_t* lastImage_ = nullptr;
};

}  // namespace kelvane_test
