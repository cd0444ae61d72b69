// RsBlockCodec on arbitrary codewords, mainly in correct mode.
//
// Input: length byte (mod 72, so lengths past 64 occur), parityCount byte (mod 20), flags byte
// (bit 0: take an erasure map from the input, else none erased; bit 1: encode mode), then the
// codeword's `length` bytes and, with bit 0, `length` erasure map bytes (missing bytes are 0).
// Properties: length > 64 or parityCount > 16 gives -1 before anything is touched; a failure
// leaves the codeword as received; a success changes at most `result` bytes, of which at most
// (2t - e) / 2 outside the erased positions, and leaves a codeword that checks clean.
#include <algorithm>
#include <array>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "varnlib/coding/rs_block_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int length = data[0] % 72;
  const int parityCount = data[1] % 20;
  const bool withErasures = (data[2] & 1) != 0;
  const int encodeMode = (data[2] >> 1) & 1;
  data += 3;
  size -= 3;

  // Room for the largest length the codec may touch; bytes past `length` must stay put.
  std::array<uint8_t, 72> codeword{}, erasureMap{};
  const size_t codewordBytes = std::min(size, static_cast<size_t>(length));
  std::memcpy(codeword.data(), data, codewordBytes);
  if (withErasures) {
    const size_t mapBytes = std::min(size - codewordBytes, static_cast<size_t>(length));
    std::memcpy(erasureMap.data(), data + codewordBytes, mapBytes);
  }
  const std::array<uint8_t, 72> received = codeword;

  const int result =
      varn::RsBlockCodec(codeword.data(), erasureMap.data(), length, parityCount, encodeMode);

  if (length > 64 || parityCount > 16) {
    FUZZ_CHECK(result == -1 && codeword == received);
    return 0;
  }
  FUZZ_CHECK(std::equal(codeword.begin() + length, codeword.end(), received.begin() + length));
  if (result < 0) {
    FUZZ_CHECK(result == -1 && codeword == received);
    return 0;
  }

  const int roots = parityCount & ~1;  // 2t
  int erased = 0, changed = 0, changedUnerased = 0;
  for (int i = 0; i < length; ++i) {
    erased += erasureMap[i] != 0;
    changed += codeword[i] != received[i];
    changedUnerased += codeword[i] != received[i] && erasureMap[i] == 0;
  }
  FUZZ_CHECK(changed <= result);
  if (result > 0) {
    // Within the erasure limit, and no more errors found than the remaining parity can place.
    FUZZ_CHECK(encodeMode ? erased <= roots : erased < roots);
    FUZZ_CHECK(result >= erased && 2 * (result - erased) <= roots - erased);
    FUZZ_CHECK(2 * changedUnerased <= roots - erased);
  }

  const std::array<uint8_t, 72> noErasures{};
  std::array<uint8_t, 72> again = codeword;
  FUZZ_CHECK(varn::RsBlockCodec(again.data(), noErasures.data(), length, parityCount, 0) == 0);
  FUZZ_CHECK(again == codeword);
  return 0;
}
