// Turns a card binary into the raw strip that prints it.
#pragma once

#include <cstdint>

#include "varnlib/coding/strip_form.h"

namespace varn {

inline constexpr int kLongCardLength = StripFormOf(FileForm::CardBinary, true).fileLength;
inline constexpr int kShortCardLength = StripFormOf(FileForm::CardBinary, false).fileLength;

// 0 on success, -2 when cardLength is neither kLongCardLength nor kShortCardLength, -3 when
// the codec fails. Writes every strip byte but the 40 (long) or 44 (short) spare bytes at the
// end.
int EncodeCardBinary(const uint8_t* card, uint8_t* strip, int cardLength);

// The 48-byte message of codeword 0 for a card; kLongCardLength selects the long form.
void BuildHeaderChunk(const uint8_t* card, uint8_t* chunk, int cardLength);

// Byte i of codeword goes to area[column + i * C], C the form's codewords (44 long, 28 short).
void ScatterCodeword(const uint8_t* codeword, uint8_t* area, int column, int cardLength);

}  // namespace varn
