// The strip finder and reader on arbitrary grey images.
//
// Input: two bytes (little-endian) giving the width, 1 + value mod 1024; then the grey pixels row
// by row, as many whole rows as the input holds.
// Properties: every strip found has 18 or 28 blocks; a strip read without failure is a raw strip
// of its form that the corrector accepts unchanged.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "varnlib/coding/strip_corrector.h"
#include "varnlib/scan/strip_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = 1 + ((data[0] | (data[1] << 8)) % 1024);
  const int height = static_cast<int>((size - 2) / static_cast<size_t>(width));
  const varn::GreyImage image{data + 2, width, height, width};
  for (const varn::ScannedStrip& s : varn::ScanStrips(image)) {
    FUZZ_CHECK(s.grid.blocks == 18 || s.grid.blocks == 28);
    if (s.failure != varn::ScanFailure::None) continue;
    FUZZ_CHECK(s.rawLength == (s.grid.blocks == 28 ? 2912 : 1872));
    std::vector<uint8_t> copy(s.raw, s.raw + s.rawLength);
    FUZZ_CHECK(varn::CorrectRawStrip(copy.data(), s.rawLength) == 0);
    FUZZ_CHECK(std::memcmp(copy.data(), s.raw, copy.size()) == 0);
  }
  return 0;
}
