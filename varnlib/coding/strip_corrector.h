// Repairs a raw strip in place, codeword by codeword.
#pragma once

#include <cstdint>

namespace varn {

inline constexpr int kLongStripLength = 2912;
inline constexpr int kShortStripLength = 1872;

// What one correction did, for front ends that report it.
struct CorrectionReport {
  int headerResult = 0;          // codec result on the header codeword
  int codewordCount = 0;         // 44 long, 28 short
  int codewordResults[44] = {};  // codec result per data codeword, in column order
  int failedCodeword = -2;       // -1 header, 0.. data codeword, -2 none
};

// 0 on success, -2 for a length other than 2912 or 1872, -3 when the header codeword or a
// data codeword cannot be corrected.
int CorrectRawStrip(uint8_t* strip, int stripLength);
int CorrectRawStrip(uint8_t* strip, int stripLength, CorrectionReport* report);

// Byte i of codeword comes from area[column + i * C], C = 44 for stripLength 2912, else 28.
void GatherCodeword(uint8_t* codeword, const uint8_t* area, int column, int stripLength);

}  // namespace varn
