// Per codeword: an encode-by-erasure call, a correct call on an intact codeword and one with 8
// wrong bytes, run by the emulated codec, by Unicorn (fresh engine per call, as the codec's
// call shape has it, and one engine reused) and natively; and a whole long strip encoded.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "examples/generator/synthetic_card.h"
#include "tests/coding/workram_unicorn.h"
#include "varnlib/coding/card_encoder.h"
#include "varnlib/coding/emulated_codec.h"
#include "varnlib/coding/rs_block_codec.h"
#include "varnlib/coding/strip_corrector.h"
#include "varnlib/coding/workram/workram_image.h"

namespace {

// One codec call's input: a 64-byte codeword, an erasure map whose 1 bytes mark the positions to
// fill, the mode passed to the codec, and the result each timed call must return.
struct CodecCase {
  std::array<uint8_t, 64> codeword{};
  std::array<uint8_t, 64> erasures{};
  int encodeMode = 0;
  int expected = 0;
};

// 0: encode by erasure, 1: correct an intact codeword, 2: correct 8 wrong bytes.
CodecCase MakeCase(int kind) {
  CodecCase c;
  // 48 data bytes from a fixed formula, e.g. byte 1 is 36 and byte 9 is 268, wrapped to 12. The
  // native codec in mode 1, with the last 16 positions erased, then fills in the parity, so every
  // case starts from an intact codeword.
  for (int i = 0; i < 48; ++i) c.codeword[i] = static_cast<uint8_t>(i * 29 + 7);
  std::array<uint8_t, 64> parityErased{};
  std::fill(parityErased.begin() + 48, parityErased.end(), 1);
  varn::NativeRsBlockCodec(c.codeword.data(), parityErased.data(), 64, 16, 1);
  switch (kind) {
    case 0:
      c.erasures = parityErased;
      c.encodeMode = 1;
      c.expected = 16;
      // The encode case erases exactly the 16 parity positions and zeroes them, so the codec has
      // to rebuild all of them.
      std::fill(c.codeword.begin() + 48, c.codeword.end(), 0);
      break;
    case 1:
      break;
    default:
      // Corrupts one byte in each 8-byte group (positions 2, 10, ..., 58), each with a different
      // nonzero mask from 0x31 to 0x38. That makes 8 wrong bytes, the most that 16 Reed-Solomon
      // parity bytes can correct.
      for (int i = 0; i < 8; ++i) c.codeword[i * 8 + 2] ^= static_cast<uint8_t>(0x31 + i);
      c.expected = 8;
      break;
  }
  return c;
}

const char* const kCaseNames[] = {"encode", "intact", "8 errors"};

template <typename Call>
void RunCase(benchmark::State& state, Call call) {
  // range(0) selects the case (0 to 2, from DenseRange) and also indexes kCaseNames, so the two
  // must stay in step.
  const CodecCase c = MakeCase(static_cast<int>(state.range(0)));
  state.SetLabel(kCaseNames[state.range(0)]);
  for (auto _ : state) {
    // The codec works in place, so each iteration starts from a fresh copy; without it, later
    // calls would see an already encoded or corrected word.
    std::array<uint8_t, 64> cw = c.codeword;
    const int result = call(cw.data(), c.erasures.data(), c.encodeMode);
    if (result != c.expected) state.SkipWithError("unexpected codec result");
    benchmark::DoNotOptimize(cw);
  }
}

void BM_Emulated(benchmark::State& state) {
  varn::EmulatedRunReport run;
  RunCase(state, [&run](uint8_t* cw, const uint8_t* map, int mode) {
    return varn::EmulatedRsBlockCodec(cw, map, 64, 16, mode, &run);
  });
  state.counters["instructions"] = static_cast<double>(run.steps);
}

void BM_UnicornFreshEngine(benchmark::State& state) {
  // Constructed with false here and with true in BM_UnicornReusedEngine; that argument is the only
  // difference between the two timings.
  kelvane_test::UnicornWorkRam unicorn(false);
  RunCase(state, [&](uint8_t* cw, const uint8_t* map, int mode) {
    return unicorn.Run(varn::BuiltInWorkRamImage(), cw, map, 64, 16, mode);
  });
}

void BM_UnicornReusedEngine(benchmark::State& state) {
  kelvane_test::UnicornWorkRam unicorn(true);
  RunCase(state, [&](uint8_t* cw, const uint8_t* map, int mode) {
    return unicorn.Run(varn::BuiltInWorkRamImage(), cw, map, 64, 16, mode);
  });
  // Counted once, outside the timing: the hook slows Unicorn down.
  const CodecCase c = MakeCase(static_cast<int>(state.range(0)));
  std::array<uint8_t, 64> cw = c.codeword;
  unicorn.SetCounting(true);
  unicorn.Run(varn::BuiltInWorkRamImage(), cw.data(), c.erasures.data(), 64, 16, c.encodeMode);
  state.counters["instructions"] = static_cast<double>(unicorn.LastInstructionCount());
}

void BM_Native(benchmark::State& state) {
  RunCase(state, [](uint8_t* cw, const uint8_t* map, int mode) {
    return varn::NativeRsBlockCodec(cw, map, 64, 16, mode);
  });
}

void BM_LongStripEncode(benchmark::State& state) {
  // Argument 1 selects the emulated backend, 0 the native one.
  const bool emulated = state.range(0) == 1;
  state.SetLabel(emulated ? "emulated" : "native");
  const varn::RsCodecBackend backend = &varn::EmulatedRsBlockCodec;
  // The backend is process-wide state used by EncodeCardBinary; it is cleared after the loop so
  // the choice does not carry over into later benchmarks.
  varn::SetRsCodecBackend(emulated ? backend : &varn::NativeRsBlockCodec);
  const std::vector<uint8_t> card = varn::examples::MakeSyntheticCard(3, varn::kLongCardLength);
  std::vector<uint8_t> strip(varn::kLongStripLength);
  for (auto _ : state) {
    if (varn::EncodeCardBinary(card.data(), strip.data(), varn::kLongCardLength) != 0) {
      state.SkipWithError("encode failed");
    }
    benchmark::DoNotOptimize(strip.data());
  }
  varn::SetRsCodecBackend(nullptr);
}

BENCHMARK(BM_Emulated)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnicornFreshEngine)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnicornReusedEngine)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Native)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongStripEncode)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
