// Turns a raw strip back into the card binary it encodes, believing nothing the card's own
// checks deny: the block headers, every codeword's parity, the header chunk's template bytes
// and the three checksums the encoder wrote into it.
#pragma once

#include <cstdint>
#include <string>

namespace varn {

// The checks, in the order they are made; the first that fails is the one reported.
enum class CardCheck : int8_t {
  Passed,
  StripLength,     // the length is no raw strip's
  BlockHeaders,    // a block header is not the form's header codeword
  CodewordParity,  // a codeword is not a codeword of the code
  HeaderTemplate,  // a header chunk byte the template fixes differs from it
  DataChecksum,    // header chunk bytes 19-20 against the card data
  HeaderXor,       // header chunk byte 46 against the card header
  GlobalChecksum,  // header chunk byte 47 against the chunk and the data
};

struct CardCheckResult {
  CardCheck failed = CardCheck::Passed;
  // The block (BlockHeaders), codeword (CodewordParity) or header chunk byte (HeaderTemplate)
  // that failed; -1 otherwise.
  int where = -1;
  // For the header chunk checks: the value the strip holds and the one the card gives.
  unsigned found = 0, expected = 0;

  bool passed() const { return failed == CardCheck::Passed; }
};

// Writes into `card` the card binary that encodes to `strip` (kLongCardLength bytes for a
// long strip, kShortCardLength for a short one; `card` must hold the long length) when every
// check passes; otherwise `card` holds nothing useful. The spare bytes after the last codeword
// are neither read nor checked. Expects a corrected strip: a codeword with a wrong byte fails.
CardCheckResult DecodeRawStrip(const uint8_t* strip, int stripLength, uint8_t* card);

// The same checks without keeping the card.
CardCheckResult CheckCardStrip(const uint8_t* strip, int stripLength);

// The check's short name: "data checksum", "header XOR", ...; "" for Passed.
const char* CardCheckName(CardCheck check);

// Why the strip was refused, as the end of a sentence: "the data checksum (header chunk bytes
// 19-20) is 0x1234 but the card data gives 0x5678"; "" when every check passed.
std::string DescribeCardCheck(const CardCheckResult& result);

}  // namespace varn
