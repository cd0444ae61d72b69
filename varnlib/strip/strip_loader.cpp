#include "varnlib/strip/strip_loader.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "varnlib/coding/card_encoder.h"
#include "varnlib/coding/strip_corrector.h"
#include "varnlib/strip/bounded_read.h"
#include "varnlib/strip/dot_renderer.h"

namespace varn {
namespace {

constexpr int kWorkBufferSize = kMaxBlocks * kBlockBytes;
constexpr size_t kLargestStripFile = static_cast<size_t>(LongestStripFile());

LoadReport lastReport;

InputKind KindOf(FileForm form) {
  switch (form) {
    case FileForm::RawStrip:
      return RawInput;
    case FileForm::StripBitmap:
      return BitmapInput;
    case FileForm::CardBinary:
      return BinaryInput;
  }
  return NoInput;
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
  // "L or S (form), ..." for each form, long length first, in the table's order.
  static const std::string text = [] {
    std::string t;
    for (const StripForm& f : kStripForms) {
      if (!f.isLong) continue;
      if (!t.empty()) t += ", ";
      t += std::to_string(f.fileLength) + " or " +
           std::to_string(StripFormOf(f.form, false).fileLength) + " (" + FileFormName(f.form) +
           ")";
    }
    return t;
  }();
  return text.c_str();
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
  const StripForm* form = StripFormForLength(size);
  if (form == nullptr) return Fail(LoadFailure::UnknownLength);
  image.blockCount = static_cast<int8_t>(form->blockCount);
  image.rowBytes = static_cast<int8_t>(form->rowBytes);
  const InputKind kind = KindOf(form->form);
  lastReport.kind = kind;

  // Cleared, so the spare bytes after the last codeword of an encoded card are zero.
  std::array<uint8_t, kWorkBufferSize> work{};
  switch (kind) {
    case RawInput:
      std::memcpy(work.data(), bytes.data(), static_cast<size_t>(size));
      break;
    case BitmapInput: {
      // The header is not looked at: the rows are taken where a strip bitmap has them.
      uint8_t* area = form->isLong ? &image.longBitmapArea[0][0] : &image.shortBitmapArea[0][0];
      std::memcpy(area, bytes.data() + kBitmapHeaderSize,
                  static_cast<size_t>(kStripRows * form->rowBytes));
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

  const int stripLength = form->rawLength;
  switch (kind) {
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
