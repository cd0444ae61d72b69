// Repairs a raw strip in place, codeword by codeword.
#pragma once

#include <cstdint>

#include "varnlib/coding/strip_form.h"

namespace varn {

inline constexpr int kLongStripLength = StripFormOf(FileForm::RawStrip, true).fileLength;
inline constexpr int kShortStripLength = StripFormOf(FileForm::RawStrip, false).fileLength;

// What one correction did, for front ends that report it.
struct CorrectionReport {
  int headerResult = 0;   // codec result on the header codeword
  int codewordCount = 0;  // 44 long, 28 short
  int codewordResults[StripFormOf(FileForm::RawStrip, true).codewords] = {};  // in column order
  int failedCodeword = -2;  // -1 header, 0.. data codeword, -2 none
};

// 0 on success, -2 for a length other than kLongStripLength or kShortStripLength, -3 when the
// header codeword or a data codeword cannot be corrected.
int CorrectRawStrip(uint8_t* strip, int stripLength);
int CorrectRawStrip(uint8_t* strip, int stripLength, CorrectionReport* report);

// Byte i of codeword comes from area[column + i * C], C the form's codewords (44 long, 28 short).
void GatherCodeword(uint8_t* codeword, const uint8_t* area, int column, int stripLength);

}  // namespace varn
