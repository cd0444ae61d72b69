// Checks shared by every way of running a work-memory image (Unicorn, the emulated backend):
// the listed codec cases and agreement with libfec on random received words.
#pragma once

#include <cstdint>
#include <functional>

namespace kelvane_test {

using CodecCall = std::function<int(uint8_t* codeword, const uint8_t* erasureMap, int length,
                                    int parityCount, int encodeMode)>;

// The codec's listed cases: known parity, header codewords, erasure limits in both modes.
void ExpectListedCases(const CodecCall& codec);

// Random words in the shapes n = 64/24/32 with 16 parity bytes and n = 64 with 8, errors and
// erasures up to beyond capacity, both modes; `cases` in total. Also compares with `reference`
// (for example the native backend) when it is given.
void ExpectAgreementWithLibfec(const CodecCall& codec, int cases,
                               const CodecCall& reference = nullptr);

}  // namespace kelvane_test
