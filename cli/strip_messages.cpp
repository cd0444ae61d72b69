/*
 * Builds the one-line texts for strip loads: the form a load found, and why a load failed, led by
 * the printable path. Both read only the LoadReport, and the failure text for an uncorrectable
 * strip ends with the form text too.
 */
#include "cli/strip_messages.h"

#include <cstring>

#include "cli/terminal_text.h"

namespace kelvane::cli {

std::string DescribeForm(const varn::LoadReport& report) {
  // "unknown form" stays for NoInput; long or short comes from the file size, and a size that
  // matches no form is called short.
  const char* kind = "unknown form";
  switch (report.kind) {
    case varn::RawInput:
      kind = "raw strip";
      break;
    case varn::BitmapInput:
      kind = "strip bitmap";
      break;
    case varn::BinaryInput:
      kind = "card binary";
      break;
    case varn::NoInput:
      break;
  }
  const varn::StripForm* form = varn::StripFormForLength(report.fileSize);
  return std::string(kind) + (form != nullptr && form->isLong ? ", long" : ", short");
}

std::string DescribeLoadFailure(const std::string& path, const varn::LoadReport& report) {
  std::string why;
  switch (report.failure) {
    case varn::LoadFailure::None:
      // A report with no failure still gives a full "PATH: loaded" line.
      why = "loaded";
      break;
    case varn::LoadFailure::CannotOpen:
      why = std::string("cannot be opened: ") + std::strerror(report.systemError);
      break;
    case varn::LoadFailure::NotAFile:
      why = std::string("is ") + report.fileType + ", not a regular file";
      break;
    case varn::LoadFailure::ShortRead:
      why = report.systemError != 0
                ? std::string("cannot be read: ") + std::strerror(report.systemError)
                : std::string("cannot be read to its full length");
      break;
    case varn::LoadFailure::UnknownLength:
      // A negative size means a pipe that ran past the longest strip file.
      why = (report.fileSize >= 0
                 ? "length " + std::to_string(report.fileSize) + " bytes"
                 : "a pipe longer than " + std::to_string(varn::LongestStripFile()) + " bytes") +
            " is not a strip file (accepted: " + varn::AcceptedStripSizesText() + ")";
      break;
    case varn::LoadFailure::NoDotCode:
      why = "no dot code found in the bitmap";
      break;
    case varn::LoadFailure::Uncorrectable:
      // failedCodeword -1 stands for the header codeword.
      why = report.correction.failedCodeword == -1
                ? "header codeword uncorrectable"
                : "data codeword " + std::to_string(report.correction.failedCodeword) +
                      " uncorrectable";
      why += " (" + DescribeForm(report) + ")";
      break;
    case varn::LoadFailure::EncodeFailed:
      why = "card binary could not be encoded (codec failure " +
            std::to_string(report.codingResult) + ")";
      break;
  }
  return Printable(path) + ": " + why;
}

}  // namespace kelvane::cli
