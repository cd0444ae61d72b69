// Reed-Solomon block codec for the dot-code's code: GF(2^8) on x^8+x^7+x^2+x+1, roots
// alpha^120.., first codeword byte the highest power, parity bytes stored complemented.
#pragma once

#include <cstdint>

namespace varn {

// Computes (encodeMode != 0, erased positions filled in) or corrects one codeword in place.
// Returns the number of corrected bytes (errors plus erasures), 0 when the codeword was
// valid already, -1 on failure or when length > 64 or parityCount > 16.
int RsBlockCodec(uint8_t* codeword, const uint8_t* erasureMap, int length, int parityCount,
                 int encodeMode);

// A backend carries out the codec once the limit test has passed (0 <= length <= 64,
// 0 <= parityCount <= 16).
using RsCodecBackend = int (*)(uint8_t* codeword, const uint8_t* erasureMap, int length,
                               int parityCount, int encodeMode);

// The native errors-and-erasures decoder.
int NativeRsBlockCodec(uint8_t* codeword, const uint8_t* erasureMap, int length, int parityCount,
                       int encodeMode);

// The process-wide backend every RsBlockCodec call uses; NativeRsBlockCodec by default.
void SetRsCodecBackend(RsCodecBackend backend);
RsCodecBackend GetRsCodecBackend();

}  // namespace varn
