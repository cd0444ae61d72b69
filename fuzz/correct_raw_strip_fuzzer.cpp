// CorrectRawStrip on arbitrary bytes, and the card decoder on what it leaves.
//
// Input: one selector byte, then the strip. Selector mod 3: 0 cuts or zero-pads the strip to
// 2912 bytes, 1 to 1872, 2 passes it at its own length as stripLength. The buffer is exactly
// that long, so a read or write past stripLength is caught.
// Properties: the result is 0, -2 or -3; -2 and a header failure change nothing; a data
// codeword failure changes only block headers; success rewrites every block header from the
// header codeword, leaves the spare bytes alone, corrects no codeword by more than 8 bytes, and
// leaves a strip that a second pass finds intact. The card decoder, on the bytes received and
// on the corrected strip, refuses any other length by it; a strip it accepts is exactly the
// strip its card binary encodes to, the spare bytes aside.
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "varnlib/coding/card_decoder.h"
#include "varnlib/coding/card_encoder.h"
#include "varnlib/coding/strip_corrector.h"

namespace {

void CheckDecoder(const std::vector<uint8_t>& strip) {
  const int length = static_cast<int>(strip.size());
  std::vector<uint8_t> card(varn::kLongCardLength);
  const varn::CardCheckResult checked = varn::DecodeRawStrip(strip.data(), length, card.data());
  const bool known = length == varn::kLongStripLength || length == varn::kShortStripLength;
  FUZZ_CHECK(known || checked.failed == varn::CardCheck::StripLength);
  if (!checked.passed()) return;
  const bool isLong = length == varn::kLongStripLength;
  std::vector<uint8_t> again(strip);
  FUZZ_CHECK(varn::EncodeCardBinary(card.data(), again.data(),
                                    isLong ? varn::kLongCardLength : varn::kShortCardLength) == 0);
  FUZZ_CHECK(again == strip);  // the spare bytes were the strip's already
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> strip(data + 1, data + size);
  const int selector = data[0] % 3;
  if (selector == 0) strip.resize(varn::kLongStripLength, 0);
  if (selector == 1) strip.resize(varn::kShortStripLength, 0);
  const int length = static_cast<int>(strip.size());
  const std::vector<uint8_t> received = strip;
  CheckDecoder(received);

  varn::CorrectionReport report;
  const int result = varn::CorrectRawStrip(strip.data(), length, &report);

  FUZZ_CHECK(result == 0 || result == -2 || result == -3);
  const bool known = length == varn::kLongStripLength || length == varn::kShortStripLength;
  if (!known) {
    FUZZ_CHECK(result == -2 && strip == received);
    return 0;
  }
  FUZZ_CHECK(result != -2);
  const bool isLong = length == varn::kLongStripLength;
  const int blocks = isLong ? 28 : 18;
  const int dataEnd = isLong ? 2872 : 1828;
  auto isHeaderByte = [](int offset) { return offset % 104 < 2; };

  if (result == -3) {
    FUZZ_CHECK(report.failedCodeword >= -1);
    for (int i = 0; i < length; ++i) {
      if (report.failedCodeword == -1 || !isHeaderByte(i)) FUZZ_CHECK(strip[i] == received[i]);
    }
    return 0;
  }

  FUZZ_CHECK(report.failedCodeword == -2);
  FUZZ_CHECK(report.headerResult >= 0 && report.headerResult <= 8);
  for (int c = 0; c < report.codewordCount; ++c)
    FUZZ_CHECK(report.codewordResults[c] >= 0 && report.codewordResults[c] <= 8);
  for (int i = dataEnd; i < length; ++i) FUZZ_CHECK(strip[i] == received[i]);
  for (int b = 0; b < blocks; ++b) {
    const int header = b % 12;  // block b carries header codeword bytes 2b, 2b+1 (mod 24)
    FUZZ_CHECK(strip[104 * b] == strip[104 * header]);
    FUZZ_CHECK(strip[104 * b + 1] == strip[104 * header + 1]);
  }
  int changedData = 0;
  for (int i = 0; i < dataEnd; ++i) changedData += !isHeaderByte(i) && strip[i] != received[i];
  int corrected = 0;
  for (int c = 0; c < report.codewordCount; ++c) corrected += report.codewordResults[c];
  FUZZ_CHECK(changedData <= corrected);

  const std::vector<uint8_t> once = strip;
  varn::CorrectionReport second;
  FUZZ_CHECK(varn::CorrectRawStrip(strip.data(), length, &second) == 0);
  FUZZ_CHECK(second.headerResult == 0 && strip == once);
  for (int c = 0; c < second.codewordCount; ++c) FUZZ_CHECK(second.codewordResults[c] == 0);
  CheckDecoder(strip);
  return 0;
}
