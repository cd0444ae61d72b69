/*
 * Keeps the codec choice in file-level state that the two option callbacks set while the command
 * line is parsed. --codec installs as the global block codec backend either the native codec or a
 * wrapper around the emulated one. --workram reads a work memory image, points the emulated
 * codec's options at a copy held here, and switches to the emulated backend. The wrapper reports
 * on stderr the first emulated run that neither returned nor was left unrun, naming the image from
 * workRamPath. workRamImage owns the bytes the emulated codec is given, so it must outlive every
 * codec call.
 */
#include "cli/codec_option.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/terminal_text.h"
#include "varnlib/coding/emulated_codec.h"
#include "varnlib/coding/rs_block_codec.h"
#include "varnlib/coding/workram/workram_image.h"
#include "varnlib/strip/bounded_read.h"

namespace kelvane::cli {
namespace {

// Read by UseWorkRam to refuse a --codec that is not emulated; stays "native" until --codec or
// --workram sets it.
std::string codecName = "native";
std::string workRamPath;
// The emulated codec's options keep a pointer to this vector's data, so it must not be resized or
// replaced while that pointer is in use.
std::vector<uint8_t> workRamImage;

std::string Hex(uint32_t v) {
  char text[16];
  // Always eight upper-case hex digits, e.g. 0x1A4 becomes "0x000001A4": ten characters plus the
  // terminator fit in the 16-byte buffer.
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// The emulated backend, telling the user once when the image's routine did not return or gave
// an impossible result: the codeword failure that follows would otherwise look like a damaged
// strip.
int ReportingEmulatedCodec(uint8_t* codeword, const uint8_t* erasureMap, int length,
                           int parityCount, int encodeMode) {
  // Static, so only the first faulty run is reported; later ones return their result without a
  // word.
  static bool told = false;
  varn::EmulatedRunReport run;
  const int result =
      varn::EmulatedRsBlockCodec(codeword, erasureMap, length, parityCount, encodeMode, &run);
  // Returned and NotRun need no message; the remaining outcomes are ImpossibleResult,
  // SoftwareInterrupt and, in the final branch, a routine that ran out of instructions.
  if (told || run.outcome == varn::EmulatedRunOutcome::Returned ||
      run.outcome == varn::EmulatedRunOutcome::NotRun) {
    return result;
  }
  told = true;
  const std::string image = workRamPath.empty() ? "the built-in work memory image" : workRamPath;
  std::cerr << "kelvane: " << Printable(image) << ": ";
  if (run.outcome == varn::EmulatedRunOutcome::ImpossibleResult) {
    std::cerr << "the routine gave an impossible result (" << run.claimed << " bytes corrected, "
              << run.changed
              << " changed, or no valid codeword left); the image's decoding routine does not "
                 "work\n";
  } else if (run.outcome == varn::EmulatedRunOutcome::SoftwareInterrupt) {
    std::cerr << "the routine stopped at a software interrupt (" << Hex(run.lastInstr) << " at "
              << Hex(run.stopPc) << "), which the emulated processor does not handle\n";
  } else {
    std::cerr << "the routine did not return within " << run.steps << " instructions (at "
              << Hex(run.stopPc) << "); the image's decoding routine does not work\n";
  }
  // The result is passed back unchanged, so the caller still treats the codeword as failed in its
  // usual way.
  return result;
}

void UseCodec(const std::string& name) {
  codecName = name;
  if (name == "emulated") {
    varn::SetRsCodecBackend(&ReportingEmulatedCodec);
  } else {
    varn::SetRsCodecBackend(&varn::NativeRsBlockCodec);
  }
}

void UseWorkRam(const std::string& path, bool codecGiven) {
  // Only an explicit --codec naming something other than emulated is refused; without --codec, the
  // default in codecName is simply replaced below.
  if (codecGiven && codecName != "emulated") {
    throw CLI::ValidationError(
        "--workram", "an image runs on the emulated codec only; drop --codec " + codecName);
  }
  // Read whole, bounded and without blocking: a FIFO or device is refused at once.
  std::vector<uint8_t> bytes(varn::kWorkRamImageSize + 1);
  const varn::BoundedRead read =
      varn::ReadBoundedFile(path.c_str(), bytes.data(), varn::kWorkRamImageSize);
  const std::string shown = Printable(path);
  // A read that produced a size, or a pipe that ran past the limit, must match the image size
  // exactly: a 32767-byte file is refused as "32767 bytes". Any other failure is described as not
  // a regular file, or by the system error.
  if (read.failure == varn::BoundedReadFailure::TooLong || read.size >= 0) {
    if (read.size != static_cast<long>(varn::kWorkRamImageSize)) {
      throw CLI::ValidationError(
          "--workram", shown + ": " +
                           (read.size >= 0 ? std::to_string(read.size) + " bytes"
                                           : std::string("a pipe longer than 32768 bytes")) +
                           " is not a work memory image (it must be exactly " +
                           std::to_string(varn::kWorkRamImageSize) + " bytes)");
    }
  } else {
    const std::string why = read.failure == varn::BoundedReadFailure::NotRegular
                                ? varn::DescribeBoundedReadFailure(read)
                                : "cannot be read: " + std::string(std::strerror(read.systemError));
    throw CLI::ValidationError("--workram", shown + ": " + why);
  }
  // Drops the spare byte, so the vector holds exactly one image.
  bytes.resize(varn::kWorkRamImageSize);
  workRamImage = std::move(bytes);
  workRamPath = path;
  // Only the image pointer changes; the other emulated codec options keep their current values.
  varn::EmulatedCodecOptions options = varn::GetEmulatedCodecOptions();
  options.image = workRamImage.data();
  varn::SetEmulatedCodecOptions(options);
  UseCodec("emulated");
}

}  // namespace

void AddCodecOptions(CLI::App& app, std::initializer_list<const char*> commands) {
  for (const char* name : commands) {
    CLI::App* command = app.get_subcommand(name);
    CLI::Option* codec =
        command
            ->add_option_function<std::string>("--codec", UseCodec,
                                               "Reed-Solomon codec: native (default) or emulated "
                                               "(the work memory image's routine on the emulated "
                                               "ARM processor)")
            ->check(CLI::IsMember({"native", "emulated"}));
    // The lambda captures the --codec option so that count() tells, when --workram's callback
    // runs, whether --codec had been given.
    command->add_option_function<std::string>(
        "--workram", [codec](const std::string& path) { UseWorkRam(path, codec->count() > 0); },
        "A 32768-byte work memory image whose routine the emulated codec runs instead of the "
        "built-in one (implies --codec emulated)");
  }
}

}  // namespace kelvane::cli
