// Emulated instructions per second of the core's run loop against Unicorn, on the same compiled
// routine (arm_bench_routine.c: table look-ups, loops and calls). The argument is the routine's
// number of rounds: 10 rounds take about as many instructions as one encode-mode codec call.
#include <benchmark/benchmark.h>
#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstring>

#include "varnlib/arm/arm_core.h"
#include "varnlib/arm/arm_run.h"

namespace {

constexpr uint8_t kRoutine[] = {
#include "bench/arm_bench_routine.inc"
};

constexpr uint32_t kEntry = 0x03000000;
constexpr uint32_t kWorkArea = 0x03004000;  // the routine's tables and data
constexpr uint32_t kStack = 0x03007F00;
constexpr uint32_t kReturn = 0x03007FF0;  // the run stops when the routine returns here

void LoadImage(uint8_t* ram) {
  std::memset(ram, 0, varn::kWorkRamSize);
  std::memcpy(ram, kRoutine, sizeof kRoutine);
}

// What one run of the routine gives: its step count (0 if it did not return) and its r0.
struct CoreRun {
  uint64_t instructions;
  uint32_t result;
};

// A fresh core on a fresh memory image per run, as a codec call makes them.
CoreRun RunOnCore(uint32_t rounds) {
  LoadImage(varn::WorkRam);
  varn::BuildArmTables();
  auto core = varn::CreateArmCore();
  core->regs[0] = kWorkArea;
  core->regs[1] = rounds;
  core->regs[13] = kStack;
  core->regs[14] = kReturn;
  core->regs[15] = kEntry;
  core->pc = kEntry;
  const varn::ArmRunResult run = varn::RunArmCore(*core, kReturn, varn::kDefaultStepBudget);
  return {run.stop == varn::ArmRunStop::ReachedStop ? run.steps : 0, core->regs[0]};
}

bool Ok(uc_err err) {
  return err == UC_ERR_OK;
}

uc_engine* OpenUnicorn() {
  uc_engine* uc = nullptr;
  if (!Ok(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc))) return nullptr;
  if (!Ok(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_TI925T)) ||
      !Ok(uc_mem_map(uc, kEntry, varn::kWorkRamSize, UC_PROT_ALL)) ||
      !Ok(uc_mem_write(uc, kEntry, kRoutine, sizeof kRoutine))) {
    uc_close(uc);
    return nullptr;
  }
  return uc;
}

bool RunOnUnicorn(uc_engine* uc, uint32_t rounds, uint32_t& result) {
  uint32_t values[] = {kWorkArea, rounds, kStack, kReturn};
  int ids[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_SP, UC_ARM_REG_LR};
  void* ptrs[] = {&values[0], &values[1], &values[2], &values[3]};
  return Ok(uc_reg_write_batch(uc, ids, ptrs, 4)) && Ok(uc_emu_start(uc, kEntry, kReturn, 0, 0)) &&
         Ok(uc_reg_read(uc, UC_ARM_REG_R0, &result));
}

void SetRate(benchmark::State& state, uint64_t instructionsPerRun) {
  state.counters["instructions_per_run"] = static_cast<double>(instructionsPerRun);
  state.counters["instructions_per_second"] = benchmark::Counter(
      static_cast<double>(instructionsPerRun) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_CoreFreshRun(benchmark::State& state) {
  const auto rounds = static_cast<uint32_t>(state.range(0));
  const CoreRun ref = RunOnCore(rounds);
  if (ref.instructions == 0) return state.SkipWithError("routine did not return");
  for (auto _ : state) {
    const CoreRun run = RunOnCore(rounds);
    benchmark::DoNotOptimize(run);
  }
  SetRate(state, ref.instructions);
}

void BM_UnicornFreshEngine(benchmark::State& state) {
  const auto rounds = static_cast<uint32_t>(state.range(0));
  const CoreRun ref = RunOnCore(rounds);
  for (auto _ : state) {
    uc_engine* uc = OpenUnicorn();
    uint32_t result = 0;
    const bool ok = uc && RunOnUnicorn(uc, rounds, result);
    if (uc) uc_close(uc);
    if (!ok || result != ref.result) return state.SkipWithError("Unicorn run failed or differs");
  }
  SetRate(state, ref.instructions);
}

void BM_UnicornReusedEngine(benchmark::State& state) {
  const auto rounds = static_cast<uint32_t>(state.range(0));
  const CoreRun ref = RunOnCore(rounds);
  uc_engine* uc = OpenUnicorn();
  if (!uc) return state.SkipWithError("uc_open failed");
  uint32_t result = 0;
  if (!RunOnUnicorn(uc, rounds, result)) return state.SkipWithError("Unicorn run failed");
  for (auto _ : state) {
    // The routine rebuilds everything it reads, so only the registers are set again.
    if (!RunOnUnicorn(uc, rounds, result) || result != ref.result) {
      state.SkipWithError("Unicorn run failed or differs");
      break;
    }
  }
  uc_close(uc);
  SetRate(state, ref.instructions);
}

BENCHMARK(BM_CoreFreshRun)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnicornFreshEngine)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnicornReusedEngine)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
