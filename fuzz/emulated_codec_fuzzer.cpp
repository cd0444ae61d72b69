// The emulated codec running an arbitrary work-memory image.
//
// Input: flags byte (bit 0: whole image from the input, else patches on the built-in image;
// bit 1: encode mode), length byte (mod 65), parityCount byte (mod 17), 8 bytes of erasure
// bits (bit i of byte i / 8 erases codeword byte i), the codeword's `length` bytes, then
//   patches: 6-byte records, a 16-bit image offset (little-endian, taken mod 32768 and to the
//            word) and the 32-bit word written there;
//   whole image: the image's bytes from offset 0, zero-padded to 32768.
// Properties: every run ends within the step budget; a failure (-1, the only negative result)
// leaves the codeword as it was; a success is a result no correct decoder would disown, whatever
// the routine claims: at most 2t, no fewer than the bytes changed, no more than the errors found
// plus the erasures, 2 errors + erasures within 2t, and a codeword left; on the built-in image
// unpatched (or given whole), result and codeword equal the native codec's.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "varnlib/coding/emulated_codec.h"
#include "varnlib/coding/rs_block_codec.h"
#include "varnlib/coding/workram/workram_image.h"

namespace {

// Our routine takes about 26,000 steps and the card reader's own about 200,000; this leaves
// room for both while keeping a non-returning image to a fraction of a second.
constexpr uint64_t kFuzzStepBudget = 400'000;

uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kFixed = 3 + 8;
  static std::vector<uint8_t> image(varn::kWorkRamImageSize);
  if (size < kFixed) return 0;
  const bool wholeImage = (data[0] & 1) != 0;
  const int encodeMode = (data[0] >> 1) & 1;
  const int length = data[1] % 65;
  const int parityCount = data[2] % 17;
  std::array<uint8_t, 64> erasureMap{}, codeword{};
  for (int i = 0; i < 64; ++i) erasureMap[i] = (data[3 + i / 8] >> (i % 8)) & 1;
  data += kFixed;
  size -= kFixed;
  const size_t codewordBytes = std::min(size, static_cast<size_t>(length));
  std::memcpy(codeword.data(), data, codewordBytes);
  data += codewordBytes;
  size -= codewordBytes;

  bool builtIn = true;
  const auto builtInImage = varn::BuiltInWorkRamImage();
  if (wholeImage) {
    std::fill(image.begin(), image.end(), 0);
    std::memcpy(image.data(), data, std::min(size, image.size()));
    builtIn = std::equal(image.begin(), image.end(), builtInImage.begin());
  } else {
    std::copy(builtInImage.begin(), builtInImage.end(), image.begin());
    for (; size >= 6; data += 6, size -= 6) {
      const size_t offset = (data[0] | data[1] << 8) & 0x7FFC;
      std::memcpy(image.data() + offset, data + 2, 4);
      builtIn = builtIn && Le32(data + 2) == Le32(builtInImage.data() + offset);
    }
  }

  varn::EmulatedCodecOptions options;
  options.image = image.data();
  options.stepBudget = kFuzzStepBudget;
  varn::SetEmulatedCodecOptions(options);

  const std::array<uint8_t, 64> received = codeword;
  varn::EmulatedRunReport run;
  const int result = varn::EmulatedRsBlockCodec(codeword.data(), erasureMap.data(), length,
                                                parityCount, encodeMode, &run);

  FUZZ_CHECK(run.steps <= kFuzzStepBudget);
  FUZZ_CHECK(run.outcome != varn::EmulatedRunOutcome::NotRun &&
             run.outcome != varn::EmulatedRunOutcome::StrictFailure);
  FUZZ_CHECK(result >= -1);
  if (result == -1) FUZZ_CHECK(codeword == received);
  if (run.outcome != varn::EmulatedRunOutcome::Returned &&
      run.outcome != varn::EmulatedRunOutcome::ImpossibleResult) {
    FUZZ_CHECK(result == -1);
    FUZZ_CHECK(run.outcome == varn::EmulatedRunOutcome::SoftwareInterrupt ||
               run.steps == kFuzzStepBudget);
  }
  if (run.outcome == varn::EmulatedRunOutcome::ImpossibleResult) FUZZ_CHECK(result == -1);
  if (result >= 0) {
    // Whatever the image's routine claims, success is what a decoder can have done, counted
    // here independently of the codec's own check.
    const int twoT = parityCount & ~1;
    int erasures = 0, changed = 0, errors = 0;
    for (int i = 0; i < length; ++i) {
      erasures += erasureMap[i] != 0;
      if (codeword[i] == received[i]) continue;
      ++changed;
      errors += erasureMap[i] == 0;
    }
    FUZZ_CHECK(result <= twoT && changed <= result);
    if (result > 0) FUZZ_CHECK(result <= errors + erasures && 2 * errors + erasures <= twoT);
    std::array<uint8_t, 64> check = codeword;
    const std::array<uint8_t, 64> noErasures{};
    FUZZ_CHECK(varn::NativeRsBlockCodec(check.data(), noErasures.data(), length, parityCount, 0) ==
               0);
  }
  if (builtIn) {
    FUZZ_CHECK(run.outcome == varn::EmulatedRunOutcome::Returned);
    std::array<uint8_t, 64> native = received;
    const int nativeResult =
        varn::NativeRsBlockCodec(native.data(), erasureMap.data(), length, parityCount, encodeMode);
    FUZZ_CHECK(result == nativeResult);
    if (result >= 0) FUZZ_CHECK(codeword == native);
  }
  return 0;
}
