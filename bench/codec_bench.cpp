// The native block codec against libfec on the same codewords, and the card's own checks on a
// whole strip (what reading a strip back adds to every strip it corrects).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "examples/generator/synthetic_card.h"
#include "tests/coding/libfec_oracle.h"
#include "varnlib/coding/card_decoder.h"
#include "varnlib/coding/card_encoder.h"
#include "varnlib/coding/rs_block_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A valid codeword of length n, and `errors` corrupted copies to cycle through.
struct Inputs {
  Bytes valid;
  std::vector<Bytes> received;
  Bytes erasures;
};

Inputs MakeInputs(int n, int errors, bool encodeByErasure) {
  const kelvane_test::LibfecCode code(n, 16);
  std::mt19937 rng(static_cast<unsigned>(n * 100 + errors));
  Inputs in;
  in.valid.resize(n);
  for (auto& b : in.valid) b = static_cast<uint8_t>(rng());
  code.Encode(in.valid.data());
  in.erasures.assign(n, 0);
  if (encodeByErasure) {
    for (int i = n - 16; i < n; ++i) in.erasures[i] = 1;
  }
  for (int k = 0; k < 64; ++k) {
    Bytes word = in.valid;
    if (encodeByErasure) {
      for (int i = n - 16; i < n; ++i) word[i] = static_cast<uint8_t>(rng());
    }
    for (int e = 0; e < errors; ++e) word[(rng() % n)] ^= static_cast<uint8_t>(1 + rng() % 255);
    in.received.push_back(word);
  }
  return in;
}

template <bool kLibfec>
void Codec(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int errors = static_cast<int>(state.range(1));
  const bool encode = state.range(2) != 0;
  const Inputs in = MakeInputs(n, errors, encode);
  void* rs = init_rs_char(8, 0x187, 120, 1, 16, 255 - n);
  std::vector<int> positions(16);
  int erasureCount = 0;
  for (int i = 0; i < n; ++i) {
    if (in.erasures[i] != 0) positions[erasureCount++] = i;
  }
  Bytes work(n);
  size_t k = 0;
  for (auto _ : state) {
    std::memcpy(work.data(), in.received[k++ & 63].data(), n);  // 64 inputs, a power of two
    int result;
    if constexpr (kLibfec) {
      // libfec works on field values: parity bytes are complemented around the call.
      for (int i = n - 16; i < n; ++i) work[i] ^= 0xFF;
      result = decode_rs_char(rs, work.data(), positions.data(), erasureCount);
      for (int i = n - 16; i < n; ++i) work[i] ^= 0xFF;
    } else {
      result = varn::RsBlockCodec(work.data(), in.erasures.data(), n, 16, encode ? 1 : 0);
    }
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(work.data());
  }
  free_rs_char(rs);
}

void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "errors", "encode"});
  b->Args({64, 0, 1});  // encode by erasure, as the encoder calls it
  b->Args({64, 0, 0});  // intact codeword
  b->Args({64, 1, 0});
  b->Args({64, 4, 0});
  b->Args({64, 8, 0});
  b->Args({24, 0, 0});  // header codeword
  b->Args({24, 8, 0});
}

BENCHMARK(Codec<false>)->Name("native")->Apply(Cases);
BENCHMARK(Codec<true>)->Name("libfec")->Apply(Cases);

// DecodeRawStrip on an encoded strip: every codeword's parity, the header chunk rebuilt, the
// three checksums; arg 1 a long strip, 0 a short one.
void CardChecks(benchmark::State& state) {
  const int cardLength = state.range(0) ? varn::kLongCardLength : varn::kShortCardLength;
  const Bytes card = varn::examples::MakeSyntheticCard(7, cardLength);
  Bytes strip(2912, 0), decoded(varn::kLongCardLength);
  varn::EncodeCardBinary(card.data(), strip.data(), cardLength);
  const int stripLength = state.range(0) ? 2912 : 1872;
  for (auto _ : state) {
    benchmark::DoNotOptimize(varn::DecodeRawStrip(strip.data(), stripLength, decoded.data()));
  }
}
BENCHMARK(CardChecks)->ArgName("long")->Arg(1)->Arg(0);

}  // namespace
