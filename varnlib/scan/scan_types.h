// What the reader finds and reads, shared by its stages and its callers: a strip's grid of sync
// marks on the image, why a strip was not read, what its print got wrong, and the strip read.
#pragma once

#include <cstdint>

#include "varnlib/coding/card_decoder.h"
#include "varnlib/coding/strip_form.h"
#include "varnlib/scan/grey_image.h"

namespace varn {

inline constexpr int kMaxScannedCodewords = StripFormOf(FileForm::RawStrip, true).codewords;

// The 2 x (blocks + 1) sync marks of one strip, as image positions, boundary k of the strip's
// own layout (block 0 first) in column k, the marks of dot row 4 in row 0.
struct StripGrid {
  int blocks = 0;       // 28 long, 18 short
  bool turned = false;  // block 0 at the image's left: the strip lies turned by 180 degrees
  double markX[2][29] = {};
  double markY[2][29] = {};
  double dotPitch = 0;  // image pixels from one dot to the next
  // The skew: degrees from the nearest quarter turn of the reading direction.
  double angleDegrees = 0;
  // The reading direction on the image, from block 0 to the last block: degrees, 0 along the
  // image's x axis, 90 down it. An upright strip reads at 180.
  double readingDegrees = 0;
};

enum class ScanFailure {
  None,
  NoHeader,       // the header codeword could not be corrected
  Uncorrectable,  // a data codeword could not be corrected
  CardCheck,      // every codeword corrected, but the card's own checks deny the strip
  TooCoarse,      // not read, at fewer than 1.5 image pixels per dot: no reader can be sure there
};

// Image pixels per dot below which a strip that does not read is put down to the scan's
// resolution ("scan at 600 DPI or more").
inline constexpr double kFewestPixelsPerDot = 1.5;

// What the print of a strip got wrong, as measured on the image (print_measure.h).
struct PrintMeasure {
  bool marks = false;  // the sync marks were measured
  double spread = 0;   // toner spread per side, dots (below 0: thinner than drawn)
  bool dots = false;   // the data dots were measured (the strip was read)
  double dotSide = 0;  // a data dot's ink as the side of a square, dots
  // What print draws for a data dot, as told by its measured size: a whole cell (1, at 300 DPI)
  // or a quarter of one (0.5 a side, at 600 and 1200 DPI).
  double drawnSide = 0;
};

struct ScannedStrip {
  StripGrid grid;
  // Bounding box of the sync mark centres, image pixels.
  double left = 0, top = 0, right = 0, bottom = 0;
  ScanFailure failure = ScanFailure::None;
  int failedCodeword = -2;  // -1 header, 0.. data codeword, -2 none
  int rawLength = 0;        // the raw strip's length, long or short
  uint8_t raw[StripFormOf(FileForm::RawStrip, true).fileLength] = {};  // corrected, if no failure
  // Per codeword: bytes the code repaired (errors plus erasures) and bytes read as erasures.
  int headerCorrected = 0, headerErasures = 0;
  int codewordCount = 0;
  int corrected[kMaxScannedCodewords] = {};
  int erasures[kMaxScannedCodewords] = {};
  // Further wrong bytes the weakest codeword (header included) could still have taken.
  int weakestMargin = 0;
  int weakestCodeword = -1;  // -1 the header
  // Bytes after the last codeword, which no parity covers, read with doubtful dots.
  int doubtfulSpareBytes = 0;
  // The card's own checks (header chunk checksums) on the corrected strip: a strip is read only
  // when they pass.
  CardCheckResult cardCheck;
  // Where the strip stood on the sheet, as the page order found it: the bottom strip of its
  // card (printed turned), and the sheet's turn on the image in quarter turns anticlockwise.
  bool cardBottom = false;
  int sheetQuarterTurns = 0;
  // The toner's spread from the sync marks, and the data dots' size once the strip is read.
  PrintMeasure print;
};

}  // namespace varn
