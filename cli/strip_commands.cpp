// render, encode, decode and check: the strip file commands.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/option_checks.h"
#include "cli/strip_messages.h"
#include "cli/strip_png.h"
#include "cli/terminal_text.h"
#include "platform/files/atomic_file.h"
#include "varnlib/coding/card_decoder.h"
#include "varnlib/coding/card_encoder.h"
#include "varnlib/coding/strip_corrector.h"
#include "varnlib/strip/bounded_read.h"
#include "varnlib/strip/strip_loader.h"
#include "varnlib/strip/strip_view.h"

namespace kelvane::cli {
namespace {

// Only s is lowered, so suffix must be given in lower case: "OUT.PNG" matches ".png".
bool EndsWith(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) {
      return false;
    }
  }
  return true;
}

// The shared image is initialised on the first call only; each later load reuses it and overwrites
// what the last load left.
varn::StripImage& Image() {
  static bool ready = false;
  varn::StripImage& image = varn::SharedStripImage();
  if (!ready) varn::InitStripImage(image);
  ready = true;
  return image;
}

int Render(const std::string& input, int dpi, const std::string& output) {
  varn::StripImage& image = Image();
  varn::LoadReport report;
  if (varn::LoadStrip(image, input.c_str(), dpi, &report) != 0) {
    std::cerr << "kelvane: " << DescribeLoadFailure(input, report) << "\n";
    return 1;
  }
  std::string error;
  // A ".png" name gets a one-bit PNG; any other name gets the bitmap's bytes from its header
  // onward, fileLength of them, as they are held in memory.
  const bool written =
      EndsWith(output, ".png")
          ? WriteStripPng(image, dpi, output, error)
          : platform::WriteFileAtomically(output, image.bitmapHeader,
                                          varn::ViewOfStripBitmap(image).fileLength, error);
  if (!written) {
    std::cerr << "kelvane: " << Printable(output) << ": could not write: " << error << "\n";
    return 1;
  }
  return 0;
}

int Encode(const std::string& input, const std::string& output) {
  // Bounded and never blocking: /dev/zero or a FIFO is refused at once, a longer file is
  // refused without being read, and a pipe on standard input is read one byte past a card.
  std::vector<uint8_t> card(varn::kLongCardLength + 1);
  const varn::BoundedRead read =
      varn::ReadBoundedFile(input.c_str(), card.data(), varn::kLongCardLength);
  // TooLong is not an error here: it falls through to the length check below, where the reported
  // size is either the file's length or negative for a pipe that ran past a long card.
  if (read.failure != varn::BoundedReadFailure::None &&
      read.failure != varn::BoundedReadFailure::TooLong) {
    std::cerr << "kelvane: " << Printable(input) << ": " << varn::DescribeBoundedReadFailure(read)
              << "\n";
    return 1;
  }
  const long length = read.size;
  // Only the two exact card lengths go on; a 100-byte file is refused as "length 100 bytes".
  if (length != varn::kLongCardLength && length != varn::kShortCardLength) {
    std::cerr << "kelvane: " << Printable(input) << ": "
              << (length >= 0
                      ? "length " + std::to_string(length) + " bytes"
                      : "a pipe longer than " + std::to_string(varn::kLongCardLength) + " bytes")
              << " is not a card binary (accepted: " << varn::kLongCardLength << " long or "
              << varn::kShortCardLength << " short)\n";
    return 1;
  }
  std::vector<uint8_t> strip(varn::kLongStripLength, 0);  // spare tail stays zero
  // The strip buffer has the long length, so both forms fit; any non-zero result is reported as
  // the codec's failure number.
  if (const int result =
          varn::EncodeCardBinary(card.data(), strip.data(), static_cast<int>(length));
      result != 0) {
    std::cerr << "kelvane: " << Printable(input) << ": could not be encoded (codec failure "
              << result << ")\n";
    return 1;
  }
  // A short card writes only the first kShortStripLength bytes of the buffer.
  const size_t stripLength =
      length == varn::kLongCardLength ? varn::kLongStripLength : varn::kShortStripLength;
  std::string error;
  if (!platform::WriteFileAtomically(output, strip.data(), stripLength, error)) {
    std::cerr << "kelvane: " << Printable(output) << ": could not write: " << error << "\n";
    return 1;
  }
  return 0;
}

// The card binary a strip file carries, checked by the card's own checks, written to output.
bool DecodeToCard(const std::string& input, const std::string& output) {
  std::error_code ec;
  // When output does not exist yet, equivalent sets ec and returns false, so decoding goes on; it
  // stops only when both names reach the same existing file, which the write would replace.
  if (std::filesystem::equivalent(input, output, ec)) {
    std::cerr << "kelvane: " << Printable(input)
              << ": is the card binary decode would write; choose another --output-dir\n";
    return false;
  }
  varn::StripImage& image = Image();
  varn::LoadReport report;
  // Loading is done at a fixed 300 dpi.
  if (varn::LoadStrip(image, input.c_str(), 300, &report) != 0) {
    std::cerr << "kelvane: " << DescribeLoadFailure(input, report) << "\n";
    return false;
  }
  // Long or short comes from the loaded block count; the card buffer has the long length so either
  // form fits.
  const bool isLong = image.blockCount == varn::kLongStripForm.blockCount;
  const varn::StripForm& form = varn::StripFormOf(varn::FileForm::CardBinary, isLong);
  std::vector<uint8_t> card(varn::kLongCardLength);
  const varn::CardCheckResult checked = varn::DecodeRawStrip(
      image.rawArea, varn::StripFormOf(varn::FileForm::RawStrip, isLong).fileLength, card.data());
  if (!checked.passed()) {
    std::cerr << "kelvane: " << Printable(input) << ": not decoded: " << DescribeCardCheck(checked)
              << "\n";
    return false;
  }
  std::string error;
  // Only the card binary length of that form is written, so a short card's file is shorter than
  // the buffer.
  if (!platform::WriteFileAtomically(output, card.data(), static_cast<size_t>(form.fileLength),
                                     error)) {
    std::cerr << "kelvane: " << Printable(output) << ": could not write: " << error << "\n";
    return false;
  }
  return true;
}

int Decode(const std::vector<std::string>& inputs, const std::string& outputDir) {
  std::error_code ec;
  // The folder is checked before any input is read, so a wrong folder decodes nothing.
  if (!std::filesystem::is_directory(outputDir, ec)) {
    std::cerr << "kelvane: " << Printable(outputDir)
              << ": not a folder to write the card binaries into\n";
    return 1;
  }
  // NAME.bin for every input, and none written when two inputs would share one.
  std::vector<std::string> outputs;
  std::map<std::string, std::string> writer;
  for (const std::string& input : inputs) {
    // stem drops the folder and the last extension: "a/card.raw" and "b/card.bmp" both give
    // card.bin, so the command stops before decoding either.
    const std::filesystem::path stem = std::filesystem::path(input).stem();
    outputs.push_back((std::filesystem::path(outputDir) / stem).string() + ".bin");
    const auto [at, added] = writer.emplace(outputs.back(), input);
    if (!added) {
      std::cerr << "kelvane: " << Printable(input) << ": would write " << Printable(outputs.back())
                << " as " << Printable(at->second)
                << " does; decode them into different folders (--output-dir)\n";
      return 1;
    }
  }
  int status = 0;
  // Every input is tried even after one fails; the status is 1 if any failed.
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!DecodeToCard(inputs[i], outputs[i])) status = 1;
  }
  return status;
}

// "2912/1872 raw": the long and the short length of a form.
std::string LengthPairs(const char* between, const char* after, varn::FileForm form) {
  return std::to_string(varn::StripFormOf(form, true).fileLength) + between +
         std::to_string(varn::StripFormOf(form, false).fileLength) + after;
}

const char* OrderName(varn::ReadingOrder order) {
  switch (order) {
    case varn::Forward:
      return "forward";
    case varn::ForwardInverted:
      return "forward, inverted";
    case varn::Backward:
      return "backward";
    case varn::BackwardInverted:
      return "backward, inverted";
    case varn::NoReadingOrder:
      break;
  }
  // NoReadingOrder, and any value the switch does not name, gives "none".
  return "none";
}

// One line per file: form, length, and the bytes corrected in each codeword.
bool Check(const std::string& path) {
  varn::LoadReport r;
  // Loading is done at a fixed 300 dpi; whatever form the file has, the load has already corrected
  // it.
  if (varn::LoadStrip(Image(), path.c_str(), 300, &r) != 0) {
    std::cerr << "kelvane: " << DescribeLoadFailure(path, r) << "\n";
    return false;
  }
  std::cout << Printable(path) << ": " << DescribeForm(r) << ", " << r.fileSize << " bytes";
  // A card binary has no corrections to report, only the raw strip form its length encodes to; a
  // length with no known form is called short.
  if (r.kind == varn::BinaryInput) {
    const varn::StripForm* form = varn::StripFormForLength(r.fileSize);
    std::cout << ": encodes to a " << (form != nullptr && form->isLong ? "long" : "short")
              << " raw strip\n";
    return true;
  }
  if (r.kind == varn::BitmapInput) std::cout << ", read " << OrderName(r.order);
  const varn::CorrectionReport& c = r.correction;
  // Each count as a number: a work memory image of the user's own may return any value.
  long total = c.headerResult;
  std::string perCodeword;
  // Counts are listed space-separated in codeword order and summed into a long together with the
  // header's count.
  for (int i = 0; i < c.codewordCount; ++i) {
    total += c.codewordResults[i];
    if (i > 0) perCodeword += ' ';
    perCodeword += std::to_string(c.codewordResults[i]);
  }
  std::cout << "; corrected bytes: header " << c.headerResult << ", data " << perCodeword << " ("
            << total << " in all)\n";
  return true;
}

}  // namespace

// The value must first pass the finite-number check and then be one of the three resolutions.
CLI::Option* AddDpiOption(CLI::App& command, int& dpi) {
  return command
      .add_option("--dpi", dpi, "Printer resolution: 300, 600 or 1200 (1, 2 or 4 pixels per dot)")
      ->check(kFiniteNumber)
      ->check(CLI::IsMember({300, 600, 1200}))
      ->capture_default_str();
}

void AddRenderCommand(CLI::App& app, int& status) {
  auto* command = app.add_subcommand(
      "render", "Render a strip file (raw strip, strip bitmap or card binary) to a strip bitmap");
  // Static storage keeps the parsed values alive for the callback, which runs after parsing;
  // status is captured by reference, so the caller's variable must outlive parsing.
  static std::string input, output;
  static int dpi = 300;
  static const std::string help =
      "Strip file: " + LengthPairs("/", " raw", varn::FileForm::RawStrip) + ", " +
      LengthPairs("/", " bitmap", varn::FileForm::StripBitmap) + ", " +
      LengthPairs("/", " card", varn::FileForm::CardBinary);
  command->add_option("STRIP", input, help)->required();
  AddDpiOption(*command, dpi);
  command
      ->add_option("-o,--output", output, "OUT.bmp (the bitmap byte for byte) or OUT.png (1-bit)")
      ->required();
  command->callback([&status] { status = Render(input, dpi, output); });
}

void AddEncodeCommand(CLI::App& app, int& status) {
  auto* command = app.add_subcommand("encode", "Encode a card binary into a raw strip");
  static std::string input, output;
  static const std::string cardHelp = "Card binary: " + std::to_string(varn::kLongCardLength) +
                                      " (long) or " + std::to_string(varn::kShortCardLength) +
                                      " (short) bytes";
  static const std::string outputHelp =
      "Raw strip to write (" + LengthPairs(" or ", "", varn::FileForm::RawStrip) + " bytes)";
  command->add_option("CARD", input, cardHelp)->required();
  command->add_option("-o,--output", output, outputHelp)->required();
  command->callback([&status] { status = Encode(input, output); });
}

void AddDecodeCommand(CLI::App& app, int& status) {
  auto* command = app.add_subcommand(
      "decode",
      "Turn strip files (raw strip, strip bitmap or card binary) back into card binaries, "
      "NAME.bin, refusing a strip whose header chunk or checksums the card's own checks deny");
  static std::vector<std::string> inputs;
  static std::string outputDir = ".";
  command->add_option("STRIP", inputs, "Strip files")->required();
  command->add_option("--output-dir", outputDir, "Folder for the card binaries")
      ->capture_default_str();
  command->callback([&status] { status = Decode(inputs, outputDir); });
}

void AddCheckCommand(CLI::App& app, int& status) {
  auto* command = app.add_subcommand(
      "check", "Report each strip file's form and the bytes its codewords needed corrected");
  static std::vector<std::string> inputs;
  command->add_option("FILE", inputs, "Strip files")->required();
  // status is only ever set to 1, never reset, so one failed file marks the run failed while the
  // rest are still checked.
  command->callback([&status] {
    for (const std::string& path : inputs) {
      if (!Check(path)) status = 1;
    }
  });
}

}  // namespace kelvane::cli
