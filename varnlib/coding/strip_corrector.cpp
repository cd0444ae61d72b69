/*
 * Repairs a raw strip in place by first correcting the header codeword, rewriting the block
 * headers from it, and only then correcting the data. The data bytes are copied into an
 * interleaved area, each column is corrected as one codeword and scattered back, and the area is
 * copied into the strip. Correction stops at the first codeword the codec rejects.
 */
#include "varnlib/coding/strip_corrector.h"

#include <array>

#include "varnlib/coding/card_encoder.h"
#include "varnlib/coding/card_format.h"
#include "varnlib/coding/rs_block_codec.h"

namespace varn {
namespace {

// Nothing is ever declared erased when correcting.
constexpr std::array<uint8_t, kCodewordLength> kCorrectErasureMap{};

}  // namespace

// Bytes are strided by the layout's column count: column 3 of the 44-column long layout takes
// area[3], area[47], area[91] and so on.
void GatherCodeword(uint8_t* codeword, const uint8_t* area, int column, int stripLength) {
  const int columns = stripLength == kLongStripLength ? kLongLayout.columns : kShortLayout.columns;
  for (int i = 0; i < kCodewordLength; ++i) codeword[i] = area[column + i * columns];
}

int CorrectRawStrip(uint8_t* strip, int stripLength) {
  return CorrectRawStrip(strip, stripLength, nullptr);
}

int CorrectRawStrip(uint8_t* strip, int stripLength, CorrectionReport* report) {
  std::array<uint8_t, kCodewordLength> erasureMap = kCorrectErasureMap;
  CorrectionReport local;
  // Resetting the report leaves failedCodeword at -2 unless a codeword fails.
  CorrectionReport& out = report != nullptr ? *report : local;
  out = CorrectionReport{};
  if (stripLength != kLongStripLength && stripLength != kShortStripLength) return -2;
  const CodewordLayout& form = stripLength == kLongStripLength ? kLongLayout : kShortLayout;
  out.codewordCount = form.columns;

  // The header codeword is read from blocks 0..11 only; later copies are rewritten unread.
  std::array<uint8_t, kCodewordLength> codeword{};
  // Bytes 2b and 2b+1 are the first two bytes of block b, so twelve blocks give 24 bytes.
  for (int b = 0; b < 12; ++b) {
    codeword[2 * b] = strip[kBlockBytes * b];
    codeword[2 * b + 1] = strip[kBlockBytes * b + 1];
  }
  out.headerResult =
      RsBlockCodec(codeword.data(), erasureMap.data(), kHeaderCodewordLength, kParityLength, 0);
  if (out.headerResult < 0) {
    out.failedCodeword = -1;
    return -3;
  }
  WriteBlockHeaders(form, codeword.data(), strip);

  // Sized for the long layout so both lengths fit.
  std::array<uint8_t, kCodewordLength * kLongLayout.columns> area{};
  ForEachStreamByte(form, [&](int offset, int position) { area[position] = strip[offset]; });
  for (int column = 0; column < form.columns; ++column) {
    GatherCodeword(codeword.data(), area.data(), column, stripLength);
    const int result =
        RsBlockCodec(codeword.data(), erasureMap.data(), kCodewordLength, kParityLength, 0);
    out.codewordResults[column] = result;
    // Returning here skips the final copy-back, so the strip's data bytes stay as read although
    // its headers were already rewritten.
    if (result < 0) {
      out.failedCodeword = column;
      return -3;
    }
    ScatterCodeword(codeword.data(), area.data(), column, form.cardLength);
  }
  ForEachStreamByte(form, [&](int offset, int position) { strip[offset] = area[position]; });
  return 0;
}

}  // namespace varn
