#include "varnlib/strip/strip_loader.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "varnlib/coding/card_encoder.h"
#include "varnlib/coding/strip_corrector.h"
#include "varnlib/strip/bounded_read.h"
#include "varnlib/strip/dot_renderer.h"

namespace varn {
namespace {

constexpr int kWorkBufferSize = kMaxBlocks * kBlockBytes;  // 2912
constexpr long kBitmapRowsOffset = 62;
constexpr size_t kLargestStripFile = 5518;

struct AcceptedSize {
  long fileSize;
  InputKind kind;
  int8_t blockCount;
  int8_t rowBytes;
};

constexpr AcceptedSize kAcceptedSizes[] = {
    {2912, RawInput, 28, 124},   {1872, RawInput, 18, 80},     {5518, BitmapInput, 28, 124},
    {3582, BitmapInput, 18, 80}, {2076, BinaryInput, 28, 124}, {1308, BinaryInput, 18, 80},
};

LoadReport lastReport;

const AcceptedSize* FindSize(long size) {
  for (const AcceptedSize& row : kAcceptedSizes) {
    if (row.fileSize == size) return &row;
  }
  return nullptr;
}

int Fail(LoadFailure why) {
  lastReport.failure = why;
  return 1;
}

// The first reading order whose blocks the corrector accepts, with the corrected strip in
// work; NoReadingOrder when none does.
ReadingOrder OrderThatCorrects(StripImage& image, int stripLength, uint8_t* work) {
  for (ReadingOrder order : {Forward, ForwardInverted, Backward, BackwardInverted}) {
    DemodulateBlocksInOrder(image, order);
    std::memcpy(work, image.rawArea, kWorkBufferSize);
    lastReport.codingResult = CorrectRawStrip(work, stripLength, &lastReport.correction);
    if (lastReport.codingResult == 0) return order;
  }
  return NoReadingOrder;
}

}  // namespace

const LoadReport& LastLoadReport() {
  return lastReport;
}

const char* AcceptedStripSizesText() {
  return "2912 or 1872 (raw strip), 5518 or 3582 (strip bitmap), 2076 or 1308 (card binary)";
}

int LoadStrip(StripImage& image, const char* path, int dpi) {
  lastReport = LoadReport{};
  // The whole file, read before anything of the image changes; one byte past the largest
  // form tells a longer file (or pipe) without reading it further.
  std::array<uint8_t, kLargestStripFile + 1> bytes;
  const BoundedRead read = ReadBoundedFile(path, bytes.data(), kLargestStripFile);
  lastReport.fileSize = read.size;
  switch (read.failure) {
    case BoundedReadFailure::None:
      break;
    case BoundedReadFailure::CannotOpen:
      lastReport.systemError = read.systemError;
      return Fail(LoadFailure::CannotOpen);
    case BoundedReadFailure::NotRegular:
      lastReport.fileType = read.fileType;
      return Fail(LoadFailure::NotAFile);
    case BoundedReadFailure::CannotRead:
      lastReport.systemError = read.systemError;
      return Fail(LoadFailure::ShortRead);
    case BoundedReadFailure::TooLong:
      return Fail(LoadFailure::UnknownLength);
  }
  const long size = read.size;
  const AcceptedSize* form = FindSize(size);
  if (form == nullptr) return Fail(LoadFailure::UnknownLength);
  image.blockCount = form->blockCount;
  image.rowBytes = form->rowBytes;
  lastReport.kind = form->kind;

  // Cleared, so the spare bytes after the last codeword of an encoded card are zero.
  std::array<uint8_t, kWorkBufferSize> work{};
  switch (form->kind) {
    case RawInput:
      std::memcpy(work.data(), bytes.data(), static_cast<size_t>(size));
      break;
    case BitmapInput: {
      uint8_t* area =
          form->blockCount == 28 ? &image.longBitmapArea[0][0] : &image.shortBitmapArea[0][0];
      std::memcpy(area, bytes.data() + kBitmapRowsOffset, 44u * form->rowBytes);
      break;
    }
    case BinaryInput:
      std::memcpy(image.binaryArea, bytes.data(), static_cast<size_t>(size));
      break;
    case NoInput:
      break;
  }

  switch (dpi) {
    case 300:
      image.scale = 1;
      break;
    case 600:
      image.scale = 2;
      break;
    case 1200:
      image.scale = 4;
      break;
    default:
      break;  // keeps the scale of the previous load
  }

  const int stripLength = form->blockCount == 28 ? kLongStripLength : kShortStripLength;
  switch (form->kind) {
    case BitmapInput:
      ClearDotMatrix(image);
      ReadBitmapDots(image);
      CollectDataDots(image);
      lastReport.order = DemodulateBlocks(image);
      if (lastReport.order == NoReadingOrder) {
        // The order is told by 40 dots of the header symbols alone, and one wrong dot among
        // them must not lose a strip the corrector can repair: try each order through it.
        lastReport.order = OrderThatCorrects(image, stripLength, work.data());
        if (lastReport.order == NoReadingOrder) return Fail(LoadFailure::NoDotCode);
        std::memcpy(image.rawArea, work.data(), kWorkBufferSize);
        break;
      }
      std::memcpy(work.data(), image.rawArea, kWorkBufferSize);
      [[fallthrough]];  // the dots read back are a raw strip to correct
    case RawInput:
      lastReport.codingResult = CorrectRawStrip(work.data(), stripLength, &lastReport.correction);
      if (lastReport.codingResult != 0) return Fail(LoadFailure::Uncorrectable);
      std::memcpy(image.rawArea, work.data(), kWorkBufferSize);
      break;
    case BinaryInput:
      lastReport.codingResult =
          EncodeCardBinary(image.binaryArea, work.data(), static_cast<int>(size));
      if (lastReport.codingResult != 0) return Fail(LoadFailure::EncodeFailed);
      std::memcpy(image.rawArea, work.data(), kWorkBufferSize);
      break;
    case NoInput:
      break;
  }

  RenderStrip(image);
  return 0;
}

}  // namespace varn
