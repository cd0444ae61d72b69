// The emulated ARM processor (ARMv4, ARM state only) that runs the card reader's decoding
// routine: its record, its 32 KiB memory, the decode tables and the single-step entry point.
//
// Memory is one global 32 KiB array mirrored over the whole address space, the tables and the
// error flag are global too, so only one core may run at a time (nothing here is re-entrant).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace varn {

inline constexpr uint32_t kWorkRamSize = 32768;
// Every address maps to WorkRam at (address & kWorkRamMask).
inline constexpr uint32_t kWorkRamMask = kWorkRamSize - 1;

// The processor's entire memory. Not owned by any core; the user fills it before a run.
extern uint8_t WorkRam[kWorkRamSize];

// Raised by an instruction that completes but makes its step report failure (a multiply whose
// destination is its first operand or r15, a register shift by r15, LDC/STC to coprocessor 1).
// Cleared at the start of every step.
extern int ArmErrorFlag;

// Raised by a software interrupt that SwiHandler did not handle: the run must stop for good at
// that instruction. Cleared only by the run loop (RunArmCore) when it starts a run.
extern int ArmHaltFlag;

// Results of ArmStep.
inline constexpr int StepDone = 2;     // carried out
inline constexpr int StepSkipped = 1;  // condition failed; only instructionCount changed
inline constexpr int StepFailed = 0;   // declined form, ArmErrorFlag raised, or a halting SWI

inline constexpr int kBankCount = 7;

// Processor record. All fields are plain 32-bit words; the flag words hold exactly 0 or 1.
// The condition flags live only in flagN..flagV: cpsr is a stored word that no instruction reads.
struct ArmCore {
  std::array<uint32_t, 16> regs;  // r15 holds the address of the instruction being stepped
  std::array<std::array<uint32_t, 16>, kBankCount> bankedRegs;  // entries 8..14 used
  uint32_t cpsr;
  std::array<uint32_t, kBankCount> spsr;
  uint32_t flagN;
  uint32_t flagZ;
  uint32_t flagC;
  uint32_t flagV;
  uint32_t interruptBits;  // I and F, status word bits 7..6
  uint32_t bank;           // register bank in use, 0..6
  uint32_t mode;           // status word bits 4..0 in use
  uint32_t pc;             // the run loop's program counter; ArmStep never touches it
  uint32_t seqAccesses;    // statistics only
  uint32_t nonSeqAccesses;
  uint32_t internalCycles;
  uint32_t instructionCount;
  uint32_t coprocWriteback;  // base write-back value prepared by LDC/STC
};

// Entry i: (i & 0xFF) rotated right by 2 * (i >> 8); indexed by a data-processing immediate.
extern uint32_t ImmediateTable[4096];
// Entry i: 4 * popcount(i); a register list's byte count is the sum of its two halves' entries.
extern uint8_t RegisterCountTable[256];
// Mode number (status bits 4..0) to register bank; numbers 28 and above map to bank 6.
extern const uint32_t ModeBankTable[28];
// Internal cycles of a multiply, indexed by the highest set bit of the multiplier (0 for 0 or 1).
extern const uint32_t MultiplyCycleTable[32];

// Fills ImmediateTable and RegisterCountTable. Must run before the first step; idempotent.
void BuildArmTables();

// A zeroed record put into its reset state.
std::unique_ptr<ArmCore> CreateArmCore();

// Reset state: r0..r14 = 0, r15 = 0x0C000003, cpsr = 0xC3, mode 3 (bank 3), interruptBits 3,
// flags, banks, saved status words and counters 0. Works on a used core as well.
void ResetArmCore(ArmCore& core);

// Carries out one instruction word `instr` located at `pc`. Expects core.regs[15] == pc.
// A jump is a write to regs[15]; the caller advances to pc + 4 when regs[15] still equals pc.
int ArmStep(uint32_t pc, uint32_t instr, ArmCore& core);

// Memory access on WorkRam, little-endian. Word accesses ignore the two low address bits.
// The core is taken for form only and may be null; these functions count no accesses.
uint32_t ReadWord(const ArmCore* core, uint32_t address);
void WriteWord(ArmCore* core, uint32_t address, uint32_t value);
uint32_t ReadByte(const ArmCore* core, uint32_t address);
void WriteByte(ArmCore* core, uint32_t address, uint32_t value);

// The core's message hook ("LDC unimplemented", "STC unimplemented"); the texts are discarded.
void ArmDiagnostic(const char* text);

// Offered every software interrupt whose condition passes; returns whether it handled the call.
// The built-in handler handles none, which makes the interrupt halt the run (ArmHaltFlag).
bool SwiHandler(uint32_t instr, ArmCore& core, uint32_t comment);

}  // namespace varn
