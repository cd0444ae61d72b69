#include "varnlib/strip/strip_loader.h"

#include <fcntl.h>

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

int Fail(LoadReport& report, LoadFailure why) {
  report.failure = why;
  return 1;
}

// The first reading order whose blocks the corrector accepts, with the corrected strip in
// work; NoReadingOrder when none does.
ReadingOrder OrderThatCorrects(StripImage& image, int stripLength, uint8_t* work,
                               LoadReport& report) {
  for (ReadingOrder order : {Forward, ForwardInverted, Backward, BackwardInverted}) {
    DemodulateBlocksInOrder(image, order);
    std::memcpy(work, image.rawArea, kWorkBufferSize);
    report.codingResult = CorrectRawStrip(work, stripLength, &report.correction);
    if (report.codingResult == 0) return order;
  }
  return NoReadingOrder;
}

}  // namespace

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
  return LoadStrip(image, path, dpi, nullptr);
}

int LoadStrip(StripImage& image, const char* path, int dpi, LoadReport* report) {
  return LoadStripAt(image, AT_FDCWD, path, dpi, report);
}

int LoadStripAt(StripImage& image, int folderFd, const char* path, int dpi, LoadReport* report) {
  LoadReport local;
  LoadReport& out = report != nullptr ? *report : local;
  out = LoadReport{};
  // The whole file, read before anything of the image changes; one byte past the largest
  // form tells a longer file (or pipe) without reading it further.
  std::array<uint8_t, kLargestStripFile + 1> bytes;
  const BoundedRead read = ReadBoundedFileAt(folderFd, path, bytes.data(), kLargestStripFile);
  out.fileSize = read.size;
  switch (read.failure) {
    case BoundedReadFailure::None:
      break;
    case BoundedReadFailure::CannotOpen:
      out.systemError = read.systemError;
      return Fail(out, LoadFailure::CannotOpen);
    case BoundedReadFailure::NotRegular:
      out.fileType = read.fileType;
      return Fail(out, LoadFailure::NotAFile);
    case BoundedReadFailure::CannotRead:
      out.systemError = read.systemError;
      return Fail(out, LoadFailure::ShortRead);
    case BoundedReadFailure::TooLong:
      return Fail(out, LoadFailure::UnknownLength);
  }
  const long size = read.size;
  const StripForm* form = StripFormForLength(size);
  if (form == nullptr) return Fail(out, LoadFailure::UnknownLength);
  image.blockCount = static_cast<int8_t>(form->blockCount);
  image.rowBytes = static_cast<int8_t>(form->rowBytes);
  const InputKind kind = KindOf(form->form);
  out.kind = kind;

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
      out.order = DemodulateBlocks(image);
      if (out.order == NoReadingOrder) {
        // The order is told by 40 dots of the header symbols alone, and one wrong dot among
        // them must not lose a strip the corrector can repair: try each order through it.
        out.order = OrderThatCorrects(image, stripLength, work.data(), out);
        if (out.order == NoReadingOrder) return Fail(out, LoadFailure::NoDotCode);
        std::memcpy(image.rawArea, work.data(), kWorkBufferSize);
        break;
      }
      std::memcpy(work.data(), image.rawArea, kWorkBufferSize);
      [[fallthrough]];  // the dots read back are a raw strip to correct
    case RawInput:
      out.codingResult = CorrectRawStrip(work.data(), stripLength, &out.correction);
      if (out.codingResult != 0) return Fail(out, LoadFailure::Uncorrectable);
      std::memcpy(image.rawArea, work.data(), kWorkBufferSize);
      break;
    case BinaryInput:
      out.codingResult = EncodeCardBinary(image.binaryArea, work.data(), static_cast<int>(size));
      if (out.codingResult != 0) return Fail(out, LoadFailure::EncodeFailed);
      std::memcpy(image.rawArea, work.data(), kWorkBufferSize);
      break;
    case NoInput:
      break;
  }

  RenderStrip(image);
  return 0;
}

}  // namespace varn
