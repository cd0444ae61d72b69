// Turns a card binary into the raw strip that prints it.
#pragma once

#include <cstdint>

namespace varn {

inline constexpr int kLongCardLength = 2076;
inline constexpr int kShortCardLength = 1308;

// 0 on success, -2 when cardLength is neither 2076 nor 1308, -3 when the codec fails.
// Writes every strip byte but the 40 (long) or 44 (short) spare bytes at the end.
int EncodeCardBinary(const uint8_t* card, uint8_t* strip, int cardLength);

// The 48-byte message of codeword 0 for a card; 2076 selects the long form.
void BuildHeaderChunk(const uint8_t* card, uint8_t* chunk, int cardLength);

// Byte i of codeword goes to area[column + i * C], C = 44 for cardLength 2076, else 28.
void ScatterCodeword(const uint8_t* codeword, uint8_t* area, int column, int cardLength);

}  // namespace varn
