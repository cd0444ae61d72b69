// Loads a strip file of any of the six accepted sizes and renders it into a StripImage.
#pragma once

#include <cstdint>

#include "varnlib/coding/strip_corrector.h"
#include "varnlib/strip/strip_image.h"

namespace varn {

enum InputKind : int { NoInput = 0, RawInput = 1, BitmapInput = 2, BinaryInput = 3 };

enum ReadingOrder : int {
  Forward = 0,
  ForwardInverted = 1,
  Backward = 2,
  BackwardInverted = 3,
  NoReadingOrder = -1,
};

// Why a LoadStrip failed, for front ends that tell the user; LoadStrip itself only answers 0
// or 1.
enum class LoadFailure {
  None,
  CannotOpen,
  NotAFile,       // a device, FIFO or socket: never opened for reading
  ShortRead,      // the file could not be read to its full size
  UnknownLength,  // size is not one of the six (fileSize -1: a pipe longer than any)
  NoDotCode,      // a bitmap that no reading order finds the strip header in or corrects
  Uncorrectable,  // corrector refused the strip
  EncodeFailed,   // encoder refused the card binary
};

struct LoadReport {
  LoadFailure failure = LoadFailure::None;
  InputKind kind = NoInput;
  long fileSize = -1;
  int systemError = 0;                  // errno of a failed open or read
  const char* fileType = "";            // NotAFile: "a FIFO", "a character device", ...
  ReadingOrder order = NoReadingOrder;  // bitmap input only
  int codingResult = 0;                 // what the corrector or encoder returned
  CorrectionReport correction;          // raw and bitmap input: what the corrector did
};

// 0 when the strip has been rendered into the StripBitmap, 1 on any failure.
int LoadStrip(StripImage& image, const char* path, int dpi);
// The same, and what this load found in report (may be null). A load keeps nothing of its own
// outside the image and the report: with the native codec, loads into different images may run
// at once, each telling its own report.
int LoadStrip(StripImage& image, const char* path, int dpi, LoadReport* report);
// The same for a path opened in the folder of descriptor folderFd (AT_FDCWD: the current one),
// as ReadBoundedFileAt opens it.
int LoadStripAt(StripImage& image, int folderFd, const char* path, int dpi, LoadReport* report);

// Text naming the accepted sizes, for messages.
const char* AcceptedStripSizesText();

// Bitmap path, exposed for tests: read the rows of longBitmapArea/shortBitmapArea into the
// DotMatrix (with the upright check), collect the data dots, find the order and demodulate
// into rawArea.
void ReadBitmapDots(StripImage& image);
void CollectDataDots(StripImage& image);
ReadingOrder FindReadingOrder(StripImage& image);
ReadingOrder DemodulateBlocks(StripImage& image);
// Demodulates every block into rawArea in the given order (not NoReadingOrder).
void DemodulateBlocksInOrder(StripImage& image, ReadingOrder order);

}  // namespace varn
