// The block codec carried out by a work-memory image's Reed-Solomon routine on the emulated ARM
// core: the image is copied into WorkRam, the codeword placed in log form, a fresh core runs
// the routine from its entry to its final return, and the codeword is read back.
#pragma once

#include <cstdint>

namespace varn {

// A generous bound on the steps of one run: our routine takes about 26,000 and the card reader's
// own about 200,000. A run that reaches it is an image whose routine does not return.
inline constexpr uint64_t kEmulatedStepBudget = 10'000'000;

struct EmulatedCodecOptions {
  const uint8_t* image = nullptr;  // 32768 bytes, kept alive by the caller; nullptr: built-in
  uint64_t stepBudget = kEmulatedStepBudget;
  bool strict = false;  // any step that reports failure ends the run (result -1); for tests
};

// Process-wide, like the codec backend; set before coding, not during a call.
void SetEmulatedCodecOptions(const EmulatedCodecOptions& options);
EmulatedCodecOptions GetEmulatedCodecOptions();

enum class EmulatedRunOutcome {
  NotRun,              // refused before a core was created (length or parity count too large)
  Returned,            // reached the final return; the result is the routine's
  StepBudgetExceeded,  // did not return within the step budget
  SoftwareInterrupt,   // halted by an SWI the core does not handle
  StrictFailure,       // strict mode: a step reported failure
  ImpossibleResult,    // returned a result no correct decoder gives (see EmulatedRsBlockCodec)
};

struct EmulatedRunReport {
  EmulatedRunOutcome outcome = EmulatedRunOutcome::NotRun;
  uint64_t steps = 0;      // instructions stepped
  uint32_t stopPc = 0;     // where the run ended
  uint32_t lastInstr = 0;  // the SWI or failing instruction word, when that ended the run
  int claimed = 0;         // Returned or ImpossibleResult: the routine's r0
  int changed = 0;         // ImpossibleResult: codeword bytes the routine changed
};

// The RsCodecBackend (see rs_block_codec.h). Results as RsBlockCodec's. -1, with the codeword
// as received, also when the run does not reach the final return, when the routine returns a
// negative result, or when its result is impossible: more than 2t, fewer than the bytes it
// changed, more errors than the parity bytes left by the erasures allow (so encoding with all
// parity bytes erased must keep the message), or a word that is not a codeword.
int EmulatedRsBlockCodec(uint8_t* codeword, const uint8_t* erasureMap, int length, int parityCount,
                         int encodeMode);
// The same, telling how this run ended in report (may be null): what tells an image that does
// not return apart from a codeword that cannot be corrected (both give -1).
int EmulatedRsBlockCodec(uint8_t* codeword, const uint8_t* erasureMap, int length, int parityCount,
                         int encodeMode, EmulatedRunReport* report);

}  // namespace varn
