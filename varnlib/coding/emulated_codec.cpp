#include "varnlib/coding/emulated_codec.h"

#include <array>
#include <cstring>

#include "varnlib/arm/arm_core.h"
#include "varnlib/arm/arm_run.h"
#include "varnlib/coding/rs_block_codec.h"
#include "varnlib/coding/workram/workram_image.h"

namespace varn {
namespace {

namespace wr = workram;

constexpr int kMaxLength = 64;
constexpr int kMaxParityCount = 16;

EmulatedCodecOptions options;

inline uint8_t& RamByte(uint32_t address) {
  return WorkRam[address & kWorkRamMask];
}

EmulatedRunOutcome OutcomeOf(ArmRunStop stop) {
  switch (stop) {
    case ArmRunStop::ReachedStop:
      return EmulatedRunOutcome::Returned;
    case ArmRunStop::BudgetExhausted:
      return EmulatedRunOutcome::StepBudgetExceeded;
    case ArmRunStop::SoftwareInterrupt:
      return EmulatedRunOutcome::SoftwareInterrupt;
    case ArmRunStop::StrictFailure:
      return EmulatedRunOutcome::StrictFailure;
  }
  return EmulatedRunOutcome::StepBudgetExceeded;
}

// What a correct errors-and-erasures decoder can have done: result counts the errors found
// (each changes its byte) and the erasures (an erased byte may have been right already), at most
// 2t in all with two parity bytes spent on each error; the bytes changed are no more than the
// result; and the word left is a codeword (zero syndromes, checked with the native codec).
// Encoding a card erases all 2t parity bytes, which leaves no room for an error: its message
// bytes must come back unchanged. An all-zero image, whose tables turn every word into the all-zero
// codeword, fails here, as does a routine that overwrites the word or returns a wild count.
// changed counts the bytes the routine changed.
bool ResultIsPossible(const uint8_t* received, const uint8_t* codeword, const uint8_t* erasureMap,
                      int n, int parityCount, int result, int& changed) {
  const int twoT = parityCount & ~1;
  int erasures = 0, changedUnerased = 0;
  changed = 0;
  for (int i = 0; i < n; ++i) {
    const bool erased = erasureMap[i] != 0;
    erasures += erased ? 1 : 0;
    if (codeword[i] == received[i]) continue;
    ++changed;
    if (!erased) ++changedUnerased;
  }
  if (result > twoT || changed > result) return false;
  if (result > 0 && (result > changedUnerased + erasures || 2 * changedUnerased + erasures > twoT))
    return false;
  std::array<uint8_t, kMaxLength> check{};
  const std::array<uint8_t, kMaxLength> noErasures{};
  std::memcpy(check.data(), codeword, static_cast<size_t>(n));
  return NativeRsBlockCodec(check.data(), noErasures.data(), n, parityCount, 0) == 0;
}

}  // namespace

void SetEmulatedCodecOptions(const EmulatedCodecOptions& newOptions) {
  options = newOptions;
}

EmulatedCodecOptions GetEmulatedCodecOptions() {
  return options;
}

int EmulatedRsBlockCodec(uint8_t* codeword, const uint8_t* erasureMap, int length, int parityCount,
                         int encodeMode) {
  return EmulatedRsBlockCodec(codeword, erasureMap, length, parityCount, encodeMode, nullptr);
}

int EmulatedRsBlockCodec(uint8_t* codeword, const uint8_t* erasureMap, int length, int parityCount,
                         int encodeMode, EmulatedRunReport* report) {
  EmulatedRunReport local;
  EmulatedRunReport& out = report != nullptr ? *report : local;
  out = EmulatedRunReport{};
  const uint8_t* image = options.image != nullptr ? options.image : BuiltInWorkRamImage().data();

  // 1. A fresh copy of the image, whatever an earlier run left.
  std::memcpy(WorkRam, image, kWorkRamSize);
  // 2. Encode mode accepts exactly 2t erasures: the limit branch becomes "greater than".
  if (encodeMode != 0) WriteWord(nullptr, wr::kErasureLimitBranch, wr::kLimitBranchEncode);
  // 3. Sizes the routine's areas cannot hold.
  if (length > kMaxLength || parityCount > kMaxParityCount || length < 0 || parityCount < 0) {
    return -1;
  }

  // 4. Erasure flags and the codeword in log form, first byte as the highest power.
  const int n = length;
  const int messageLength = n - parityCount;
  for (int i = 0; i < n; ++i) {
    const uint32_t p = static_cast<uint32_t>(n - 1 - i);
    RamByte(wr::kErasureFlags + p) = erasureMap[i];
    const uint8_t v = i < messageLength ? codeword[i] : static_cast<uint8_t>(codeword[i] ^ 0xFF);
    RamByte(wr::kCodeword + p) = RamByte(wr::kLogTable + v);
  }

  // 5. A new core (creation resets it).
  BuildArmTables();
  std::unique_ptr<ArmCore> core = CreateArmCore();

  // 6. Registers, pc and the stored status word.
  core->regs = wr::kCodecRegisterTable;
  core->pc = core->regs[15];
  core->cpsr = wr::kCodecStatusWord;

  // 7. Other shapes than (64, 16) get their own root powers: row k holds
  //    log alpha^((120+k) j) = (120+k) j mod 255 for j = 0..n-1.
  if (n != 64 || parityCount != 16) {
    WriteWord(core.get(), wr::kRootPowerPointer, wr::kRebuiltRootPowers);
    for (int k = 0; k < parityCount; ++k) {
      const uint32_t root = 120 + static_cast<uint32_t>(k);
      uint32_t column = 0;
      for (int j = 0; j < n; ++j) {
        RamByte(wr::kRebuiltRootPowers + static_cast<uint32_t>(n * k + j)) =
            static_cast<uint8_t>(column);
        column += root;
        if (column > 254) column = (column + 1) & 0xFF;  // subtracts 255
      }
    }
  }

  // 8. t, the first stack argument. 9. The length.
  WriteWord(core.get(), wr::kStackArguments, static_cast<uint32_t>(parityCount >> 1));
  core->regs[3] = static_cast<uint32_t>(n);

  // 10. Step until the final return, within the budget; an SWI halts the run.
  const ArmRunResult run = RunArmCore(*core, wr::kReturn, options.stepBudget,
                                      options.strict ? ArmRunMode::Strict : ArmRunMode::Lenient);
  out.outcome = OutcomeOf(run.stop);
  out.steps = run.steps;
  out.stopPc = run.pc;
  out.lastInstr = run.lastInstr;
  if (run.stop != ArmRunStop::ReachedStop) return -1;  // nothing meaningful to read back

  // 11. The codeword back from log form, parity complemented, whatever the result.
  std::array<uint8_t, kMaxLength> received{};
  std::memcpy(received.data(), codeword, static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const uint32_t p = static_cast<uint32_t>(n - 1 - i);
    uint8_t v = RamByte(wr::kAntilogTable + RamByte(wr::kCodeword + p));
    if (i >= messageLength) v ^= 0xFF;
    codeword[i] = v;
  }

  // 12. The routine's r0, signed; the core is released on return.
  const int result = static_cast<int32_t>(core->regs[0]);
  out.claimed = result;
  if (result < 0) {
    std::memcpy(codeword, received.data(), static_cast<size_t>(n));
    return -1;
  }
  // A user's image may claim anything; taken at its word, a strip no reader can scan would be
  // printed as a good one. Only a result that can be checked is passed on.
  if (!ResultIsPossible(received.data(), codeword, erasureMap, n, parityCount, result,
                        out.changed)) {
    out.outcome = EmulatedRunOutcome::ImpossibleResult;
    std::memcpy(codeword, received.data(), static_cast<size_t>(n));
    return -1;
  }
  return result;
}

}  // namespace varn
