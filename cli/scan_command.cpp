// scan: reads the strips back from page files and flatbed scans, writes each that passes the
// card's checks as a corrected raw strip or its card binary and, with a layout, says whether
// every printed strip reads back as its source.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/option_checks.h"
#include "cli/scan_report.h"
#include "cli/terminal_text.h"
#include "platform/page_images/page_images.h"
#include "varnlib/coding/rs_block_codec.h"
#include "varnlib/scan/strip_scanner.h"

namespace kelvane::cli {
namespace {

struct ScanOptions {
  std::vector<std::string> images;
  std::string outputDir = ".";
  int dpi = 0;
  std::string expect;
  ScanOutputForm form = ScanOutputForm::Raw;
};

// A stable short tag of a text: FNV-1a, 32 bits, in hex.
std::string Tag(const std::string& text) {
  uint32_t h = 2166136261u;
  for (const unsigned char c : text) h = (h ^ c) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", h);
  return hex;
}

// The names the inputs' strips are written under, before the page and strip numbers: the file's
// stem, or, where two inputs share a stem, the stem and a tag of the path as given. Empty with
// the reason in error when an input is given twice.
bool OutputStems(const std::vector<std::string>& images, std::vector<std::string>& stems,
                 std::string& error) {
  std::map<std::string, int> uses;
  for (const std::string& path : images) ++uses[std::filesystem::path(path).stem().string()];
  std::set<std::string> taken;
  for (const std::string& path : images) {
    std::string stem = std::filesystem::path(path).stem().string();
    if (uses[stem] > 1) stem += "-" + Tag(path);
    if (!taken.insert(stem).second) {
      error = Printable(path) + ": given twice";
      return false;
    }
    stems.push_back(stem);
  }
  return true;
}

// STEM-NN.raw, or STEM-pP-NN.raw in a file of several pages; a stem too long for the folder's
// file names is cut, with a tag of the whole stem, so that the name stays unique and stable.
std::string OutputStem(const std::string& folder, const std::string& stem, int page, int pages,
                       int strip, size_t nameMax) {
  char numbers[32];
  if (pages > 1)
    std::snprintf(numbers, sizeof numbers, "-p%d-%02d", page, strip);
  else
    std::snprintf(numbers, sizeof numbers, "-%02d", strip);
  // Room for the extension the report adds (".raw", ".bin").
  const size_t room = nameMax > 16 + sizeof numbers ? nameMax - std::strlen(numbers) - 4 : 16;
  std::string name = stem;
  if (name.size() > room) {
    size_t cut = room - 9;
    // Never inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut) + "~" + Tag(stem);
  }
  return (std::filesystem::path(folder) / (name + numbers)).string();
}

// The folder for the strips, made when it is missing (its parent must exist).
bool PrepareOutputFolder(const std::string& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  if (std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
    std::cerr << "kelvane: " << Printable(folder) << ": not a folder to write the strips into\n";
    return false;
  }
  if (mkdir(folder.c_str(), 0777) != 0) {
    std::cerr << "kelvane: " << Printable(folder)
              << ": the folder cannot be made: " << std::strerror(errno)
              << (errno == ENOENT ? " (its parent must exist)" : "") << "\n";
    return false;
  }
  return true;
}

// What reading one input gave: its report lines, and the strips it read.
struct FileResult {
  std::ostringstream out, err;
  std::vector<FoundStrip> found;
  bool failed = false;
};

void ScanFile(const ScanOptions& o, const std::string& path, const std::string& stem,
              size_t nameMax, FileResult& result) {
  platform::PageImageOptions options;
  options.pdfDpi = o.dpi;
  std::string error;
  const std::unique_ptr<platform::PageImageFile> file =
      platform::PageImageFile::Open(path, options, error);
  if (!file) {
    result.err << "kelvane: " << Printable(path) << ": " << Printable(error) << "\n";
    result.failed = true;
    return;
  }
  const int pages = file->PageCount();
  int number = 0;  // strips counted through the file, or through each page of several
  for (int p = 1; p <= pages; ++p) {
    const std::string where = Printable(pages > 1 ? path + " page " + std::to_string(p) : path);
    if (pages > 1) number = 0;
    platform::GreyPage page;
    if (!file->ReadPage(p, page, error)) {
      result.err << "kelvane: " << where << ": " << Printable(error) << "\n";
      result.failed = true;
      continue;
    }
    std::string refusal;
    const std::vector<varn::ScannedStrip> strips = varn::ScanStrips(page.View(), &refusal);
    if (!refusal.empty()) {
      result.err << "kelvane: " << where << ": " << refusal << "\n";
      result.failed = true;
    } else if (strips.empty()) {
      result.err << "kelvane: " << where << ": no strip found\n";
      result.failed = true;
    }
    const auto outputStem = [&](int k) {
      return OutputStem(o.outputDir, stem, p, pages, k, nameMax);
    };
    if (!ReportStrips(where, page.dpi, strips, outputStem, o.form, number, result.out, result.err,
                      result.found))
      result.failed = true;
  }
}

// Cores this process may run on.
unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

int Scan(const ScanOptions& o) {
  std::vector<PrintedStrip> expected;
  if (!o.expect.empty() && !LoadExpected(o.expect, expected)) return 1;
  std::vector<std::string> stems;
  std::string error;
  if (!OutputStems(o.images, stems, error)) {
    std::cerr << "kelvane: " << error << ": each input is read once\n";
    return 1;
  }
  if (!PrepareOutputFolder(o.outputDir)) return 1;
  const long nameMax = pathconf(o.outputDir.c_str(), _PC_NAME_MAX);
  const size_t names = nameMax > 0 ? static_cast<size_t>(nameMax) : 255;

  // Files are read on every core at once, one page in flight on each, and reported in the
  // order given. The native block codec the reader uses holds no state between calls.
  const size_t count = o.images.size();
  std::vector<FileResult> results(count);
  std::vector<bool> done(count, false);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < count; i = next++) {
      ScanFile(o, o.images[i], stems[i], names, results[i]);
      const std::lock_guard<std::mutex> lock(mutex);
      done[i] = true;
      finished.notify_all();
    }
  };
  const bool parallel = varn::GetRsCodecBackend() == &varn::NativeRsBlockCodec;
  const size_t workers = parallel ? std::min<size_t>(UsableCores(), count) : 1;
  std::vector<std::thread> threads;
  // The workers read; this thread reports each file once it and those before it are done.
  for (size_t t = 0; t < workers && workers > 1; ++t) threads.emplace_back(work);
  if (workers == 1) work();
  bool failed = false;
  std::vector<FoundStrip> found;
  for (size_t i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return done[i]; });
    }
    std::cout << results[i].out.str() << std::flush;
    std::cerr << results[i].err.str() << std::flush;
    failed = failed || results[i].failed;
    for (FoundStrip& s : results[i].found) found.push_back(std::move(s));
    results[i] = FileResult{};
  }
  for (std::thread& t : threads) t.join();
  if (!o.expect.empty() && !MatchExpected(expected, found)) failed = true;
  return failed ? 1 : 0;
}

}  // namespace

void AddScanCommand(CLI::App& app, int& status) {
  auto* command = app.add_subcommand(
      "scan",
      "Read the strips back from page files and scans (PNG, JPEG, TIFF, PNM/PBM, BMP, PDF): "
      "each strip found is corrected, checked by the card's own checks and written as "
      "IMAGE-NN.raw (or the card binary IMAGE-NN.bin; IMAGE-pP-NN for page P of a file of "
      "several pages)");
  static ScanOptions o;
  command->add_option("IMAGE", o.images, "Page files or flatbed scans")->required();
  command->add_option("--output-dir", o.outputDir, "Folder for the raw strips, made if missing")
      ->capture_default_str();
  command
      ->add_option("--dpi", o.dpi,
                   "Resolution to rasterise PDF pages at (default: that of the page's image)")
      ->check(kFiniteNumber)
      ->check(CLI::Range(72, 4800));
  command
      ->add_option("--form", o.form,
                   "What to write of each strip read: raw (the raw strip, IMAGE-NN.raw) or bin "
                   "(its card binary, IMAGE-NN.bin)")
      ->transform(CLI::CheckedTransformer(std::map<std::string, ScanOutputForm>{
          {"raw", ScanOutputForm::Raw}, {"bin", ScanOutputForm::Card}}))
      ->default_str("raw");
  command->add_option("--expect", o.expect,
                      "Layout (.dcl) printed on the page: say, card by card, whether each strip "
                      "reads back as its source");
  command->callback([&status] { status = Scan(o); });
}

}  // namespace kelvane::cli
