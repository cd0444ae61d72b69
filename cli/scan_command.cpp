// scan: reads the strips back from page files and flatbed scans, writes each that passes the
// card's checks as a corrected raw strip or its card binary and, with a layout, says whether
// every printed strip reads back as its source.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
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

#include "app/scan_pages.h"
#include "cli/commands.h"
#include "cli/helper_command_table.h"
#include "cli/option_checks.h"
#include "cli/scan_report.h"
#include "cli/terminal_text.h"
#include "platform/page_images/page_images.h"
#include "varnlib/coding/rs_block_codec.h"

namespace kelvane::cli {
namespace {

struct ScanOptions {
  std::vector<std::string> images;
  std::string outputDir = ".";
  int dpi = 0;
  std::string expect;
  ScanOutputForm form = ScanOutputForm::Raw;
  bool force = false;
  int maxPages = 1000;
  double maxSeconds = 3600;
};

// A stable short tag of a text: FNV-1a, 32 bits, in hex.
std::string Tag(const std::string& text) {
  uint32_t h = 2166136261u;
  for (const unsigned char c : text) h = (h ^ c) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", h);
  return hex;
}

// One input: the path as given, the stem its strips are written under before the page and
// strip numbers, and its pages (0 when it cannot be opened: it is named when it is read).
struct Input {
  std::string path;
  std::string stem;
  int pages = 0;
};

// STEM, or STEM-pP in a file of several pages: what a page's strip numbers follow.
std::string PagePrefix(const Input& input, int page) {
  return input.pages > 1 ? input.stem + "-p" + std::to_string(page) : input.stem;
}

// Reserves every page's names across all inputs before anything is written: each input's stem
// is its file's stem and, where two inputs would write a name alike (the same stem, or `x.tif`
// of two pages beside `x-p1.png`), the stem and a tag of the path as given. false, with the
// reason in error, when an input is given twice.
bool ReserveNames(std::vector<Input>& inputs, std::string& error) {
  std::map<std::string, int> uses;
  for (const Input& in : inputs) ++uses[std::filesystem::path(in.path).stem().string()];
  std::set<std::string> taken;
  std::vector<bool> tagged(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    Input& in = inputs[i];
    in.stem = std::filesystem::path(in.path).stem().string();
    if (uses[in.stem] > 1) {
      in.stem += "-" + Tag(in.path);
      tagged[i] = true;
    }
    if (!taken.insert(in.stem).second) {
      error = Printable(in.path) + ": given twice";
      return false;
    }
  }
  // The pages' prefixes: a prefix two inputs would share tags them both.
  for (bool changed = true; changed;) {
    changed = false;
    std::map<std::string, std::set<size_t>> owners;
    for (size_t i = 0; i < inputs.size(); ++i)
      for (int p = 1; p <= std::max(1, inputs[i].pages); ++p)
        owners[PagePrefix(inputs[i], p)].insert(i);
    for (const auto& [prefix, who] : owners) {
      if (who.size() < 2) continue;
      for (const size_t i : who) {
        if (tagged[i]) continue;
        inputs[i].stem += "-" + Tag(inputs[i].path);
        tagged[i] = changed = true;
      }
    }
  }
  return true;
}

// The name of a page's strips before "-NN" and the extension; a stem too long for the folder's
// file names is cut, with a tag of the whole stem, so that the name stays unique and stable.
std::string OutputPrefix(const std::string& folder, const Input& input, int page, size_t nameMax) {
  const std::string pagePart = input.pages > 1 ? "-p" + std::to_string(page) : "";
  // Room for "-NNN" and the extension the report adds (".raw", ".bin").
  const size_t suffix = pagePart.size() + 4 + 4;
  const size_t room = nameMax > 16 + suffix ? nameMax - suffix : 16;
  std::string name = input.stem;
  if (name.size() > room) {
    size_t cut = room - 9;
    // Never inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut) + "~" + Tag(input.stem);
  }
  return (std::filesystem::path(folder) / (name + pagePart)).string();
}

// PREFIX-NN: strip N of a page.
std::string OutputStem(const std::string& prefix, int strip) {
  char number[16];
  std::snprintf(number, sizeof number, "-%02d", strip);
  return prefix + number;
}

// The strip files of an earlier run that this one would write over: the folder's entries named
// PREFIX-NN.EXT for a prefix of this run.
std::vector<std::string> ExistingStripFiles(const std::string& folder,
                                            const std::set<std::string>& prefixes,
                                            const std::string& extension) {
  std::vector<std::string> existing;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= extension.size() ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
      continue;
    const std::string base = name.substr(0, name.size() - extension.size());
    const size_t dash = base.rfind('-');
    if (dash == std::string::npos || base.size() - dash < 3 ||
        base.find_first_not_of("0123456789", dash + 1) != std::string::npos)
      continue;
    const std::string prefix = (std::filesystem::path(folder) / base.substr(0, dash)).string();
    if (prefixes.count(prefix)) existing.push_back((std::filesystem::path(folder) / name).string());
  }
  std::sort(existing.begin(), existing.end());
  return existing;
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

// What the workers share: the memory budget, the run's bounds, and stderr for progress.
struct Run {
  Run(const ScanOptions& o, int64_t memoryBudget) : options(o), memory(memoryBudget) {}
  const ScanOptions& options;
  kelvane::PageMemoryBudget memory;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::atomic<int> pagesStarted{0};
  std::mutex progress;
};

void ScanFile(Run& run, const Input& input, size_t nameMax, FileResult& result) {
  const ScanOptions& o = run.options;
  kelvane::ScanFileOptions options;
  options.pdfDpi = o.dpi;
  options.memory = &run.memory;
  bool stopped = false;
  options.mayRead = [&](const std::string& where) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run.start).count();
    // The first page of a run is always read, whatever the bounds.
    const int started = run.pagesStarted++;
    if (started > 0 && seconds > o.maxSeconds) {
      result.err << "kelvane: " << Printable(where) << ": not read"
                 << (input.pages > 1 ? ", nor the pages after it" : "") << ": the run's bound of "
                 << o.maxSeconds << " seconds is reached (--max-seconds raises it)\n";
    } else if (started >= o.maxPages) {
      result.err << "kelvane: " << Printable(where) << ": not read"
                 << (input.pages > 1 ? ", nor the pages after it" : "") << ": the run's bound of "
                 << o.maxPages << " pages is reached (--max-pages raises it)\n";
    } else {
      return true;
    }
    stopped = true;
    return false;
  };
  const auto onPage = [&](PageScan& page) {
    if (page.pages != std::max(1, input.pages)) {
      // Its names were reserved for the pages it held when the run began.
      result.err << "kelvane: " << Printable(input.path) << ": changed while it was read (it held "
                 << input.pages << " pages)\n";
      result.failed = true;
      return;
    }
    const std::string prefix = OutputPrefix(o.outputDir, input, page.number, nameMax);
    if (!ReportPage(
            page, [&](int k) { return OutputStem(prefix, k); }, o.form, result.out, result.err,
            result.found))
      result.failed = true;
    if (page.pages > 1) {
      // A long file says how far it has got as it goes, before its report.
      const std::lock_guard<std::mutex> lock(run.progress);
      std::cerr << "kelvane: " << Printable(input.path) << ": page " << page.number << " of "
                << page.pages << " read\n"
                << std::flush;
    }
  };
  std::string error;
  try {
    if (!kelvane::ScanPageFile(input.path, input.path, options, onPage, error)) {
      result.err << "kelvane: " << Printable(input.path) << ": " << Printable(error) << "\n";
      result.failed = true;
    }
  } catch (const std::bad_alloc&) {
    result.err << "kelvane: " << Printable(input.path)
               << ": not read to its end: out of memory (std::bad_alloc)\n";
    result.failed = true;
  } catch (const std::exception& e) {
    result.err << "kelvane: " << Printable(input.path)
               << ": not read to its end: " << Printable(e.what()) << "\n";
    result.failed = true;
  }
  if (stopped) result.failed = true;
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
  std::vector<Input> inputs;
  for (const std::string& path : o.images) inputs.push_back({path, "", 0});
  std::string error;
  // The pages each input holds, for the run's bound and its names; a file that cannot be
  // opened is named when its turn comes.
  platform::PageImageOptions imageOptions;
  imageOptions.pdfDpi = o.dpi;
  long long pages = 0;
  for (Input& in : inputs) {
    std::string ignored;
    if (const auto file = platform::PageImageFile::Open(in.path, imageOptions, ignored))
      in.pages = file->PageCount();
    pages += in.pages;
  }
  if (!ReserveNames(inputs, error)) {
    std::cerr << "kelvane: " << error << ": each input is read once\n";
    return 1;
  }
  if (pages > o.maxPages) {
    std::cerr << "kelvane: the inputs hold " << pages << " pages, more than the " << o.maxPages
              << " one run reads (--max-pages raises the bound); nothing was read\n";
    return 1;
  }
  if (!PrepareOutputFolder(o.outputDir)) return 1;
  const long nameMax = pathconf(o.outputDir.c_str(), _PC_NAME_MAX);
  const size_t names = nameMax > 0 ? static_cast<size_t>(nameMax) : 255;
  if (!o.force) {
    std::set<std::string> prefixes;
    for (const Input& in : inputs)
      for (int p = 1; p <= std::max(1, in.pages); ++p)
        prefixes.insert(OutputPrefix(o.outputDir, in, p, names));
    const std::vector<std::string> existing =
        ExistingStripFiles(o.outputDir, prefixes, o.form == ScanOutputForm::Raw ? ".raw" : ".bin");
    constexpr size_t kNamed = 10;
    for (size_t i = 0; i < existing.size() && i < kNamed; ++i)
      std::cerr << "kelvane: " << Printable(existing[i])
                << ": already exists (--force replaces it)\n";
    if (existing.size() > kNamed)
      std::cerr << "kelvane: and " << existing.size() - kNamed
                << " more strip files of these inputs already exist\n";
    if (!existing.empty()) {
      std::cerr << "kelvane: nothing was read or written\n";
      return 1;
    }
  }

  // Files are read on every core at once, one page in flight on each while the pages' memory
  // fits the budget, and reported in the order given. The native block codec the reader uses
  // holds no state between calls.
  const size_t count = inputs.size();
  const bool parallel = varn::GetRsCodecBackend() == &varn::NativeRsBlockCodec;
  const size_t workers = parallel ? std::min<size_t>(UsableCores(), count) : 1;
  // Each worker's stack and allocation arena take address space of their own.
  const int64_t budget =
      kelvane::AvailablePageMemory() - static_cast<int64_t>(workers) * (80 << 20);
  Run run(o, std::max<int64_t>(budget, 1));
  std::vector<FileResult> results(count);
  std::vector<bool> done(count, false);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < count; i = next++) {
      ScanFile(run, inputs[i], names, results[i]);
      const std::lock_guard<std::mutex> lock(mutex);
      done[i] = true;
      finished.notify_all();
    }
  };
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
    {
      const std::lock_guard<std::mutex> lock(run.progress);
      std::cerr << results[i].err.str() << std::flush;
    }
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
  constexpr const HelperCommand& row = HelperCommandRow("scan");
  auto* command = app.add_subcommand(row.name, row.description);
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
  command->add_flag("--force", o.force,
                    "Replace strip files of these inputs left by an earlier run");
  command->add_option("--max-pages", o.maxPages, "Most pages one run reads, over all its inputs")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  command
      ->add_option("--max-seconds", o.maxSeconds,
                   "Time after which no further page is started (the pages read are reported)")
      ->capture_default_str()
      ->check(kFiniteNumber)
      ->check(CLI::PositiveNumber);
  command->add_option("--expect", o.expect,
                      "Layout (.dcl) printed on the page: say, card by card, whether each strip "
                      "reads back as its source");
  command->callback([&status] { status = Scan(o); });
}

}  // namespace kelvane::cli
