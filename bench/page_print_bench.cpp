// Printing the example layout (twelve cards, 24 strips) to a PDF page at 300 and 1200 DPI,
// with ImageMagick's convert of the same finished page from PBM to PDF as a yardstick.
//
// PagePrintJob runs the print job in this process. PageKelvanePrint and PageConvertPbmToPdf
// run `kelvane print` and `convert` as child processes, so that their peak memory (maximum
// resident set as GNU time reports it, counter peak_MiB) is a whole program's.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/layout_file.h"
#include "app/print_job.h"
#include "platform/print/file_page_sinks.h"
#include "platform/print/printer_device.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kLayout = KELVANE_SOURCE_DIR "/examples/example.dcl";

fs::path WorkFolder() {
  static const fs::path folder = [] {
    fs::path p = fs::temp_directory_path() / ("kelvane-page-bench-" + std::to_string(getpid()));
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

bool PrintTo(int dpi, const std::string& output) {
  kelvane::PrintLayout layout;
  if (kelvane::LoadLayoutFile(layout, kLayout) != kelvane::LayoutLoadResult::Loaded) return false;
  layout.printDpi = dpi;
  platform::PageFileType type;
  platform::PageFileTypeOf(output, type);
  kelvane::PrinterContext printer;
  kelvane::HoldPrinter(printer, platform::PrinterDevice::Create(
                                    platform::MakePageGeometry(platform::Paper::Letter, dpi),
                                    platform::MakeFilePageSink(type, output)));
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  const kelvane::PrintReport report = kelvane::RunPrintJob(layout, printer, *image);
  return report.status == kelvane::PrintReport::Status::Printed && report.stripsDrawn == 24;
}

// Runs argv under GNU time with extra environment entries; returns the program's peak
// resident set in KiB, or -1 when it failed. time's own child starts from time's small
// memory, where a child spawned straight from here would have this process's peak counted
// as its own when it execs.
long RunChild(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  const std::string report = (WorkFolder() / "peak.txt").string();
  std::vector<std::string> all = {"/usr/bin/time", "-f", "%M", "-o", report};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env(extraEnv);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  long kib = -1;
  std::ifstream(report) >> kib;
  return kib;
}

void PagePrintJob(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  const std::string out = (WorkFolder() / ("job-" + std::to_string(dpi) + ".pdf")).string();
  for (auto _ : state) {
    if (!PrintTo(dpi, out)) state.SkipWithError("the print job failed");
  }
}

void PageKelvanePrint(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  const std::string out = (WorkFolder() / ("cli-" + std::to_string(dpi) + ".pdf")).string();
  long peak = 0;
  for (auto _ : state) {
    const long kib = RunChild(
        {KELVANE_CLI, "print", kLayout, "--output", out, "--dpi", std::to_string(dpi)}, {});
    if (kib < 0) state.SkipWithError("kelvane print failed");
    peak = std::max(peak, kib);
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
}

// ImageMagick's Debian policy forbids writing PDF and caps image sizes below a 1200 DPI page.
// One policy file, for this measurement only, lifts both: found first through
// MAGICK_CONFIGURE_PATH its resource limits apply, and read again last from a private HOME
// its coder rights overrule the system's.
std::string ConvertHome() {
  const fs::path home = WorkFolder() / "home";
  fs::create_directories(home / ".config/ImageMagick");
  std::ofstream(home / ".config/ImageMagick/policy.xml")
      << "<policymap>\n"
         "  <policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>\n"
         "  <policy domain=\"resource\" name=\"map\" value=\"4GiB\"/>\n"
         "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
         "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
         "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
         "  <policy domain=\"resource\" name=\"disk\" value=\"8GiB\"/>\n"
         "  <policy domain=\"coder\" rights=\"read|write\" pattern=\"{PBM,PNM,PDF}\"/>\n"
         "</policymap>\n";
  return home.string();
}

void PageConvertPbmToPdf(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  const std::string pbm = (WorkFolder() / ("page-" + std::to_string(dpi) + ".pbm")).string();
  const std::string pdf = (WorkFolder() / ("convert-" + std::to_string(dpi) + ".pdf")).string();
  if (!PrintTo(dpi, pbm)) {
    state.SkipWithError("the page could not be made");
    return;
  }
  const std::string convert = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
  const std::string home = ConvertHome();
  const std::vector<std::string> env = {"HOME=" + home,
                                        "MAGICK_CONFIGURE_PATH=" + home + "/.config/ImageMagick"};
  long peak = 0;
  for (auto _ : state) {
    const long kib = RunChild({convert, pbm, pdf}, env);
    if (kib < 0) state.SkipWithError("convert failed");
    peak = std::max(peak, kib);
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
}

}  // namespace

BENCHMARK(PagePrintJob)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PageKelvanePrint)
    ->Arg(300)
    ->Arg(1200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(PageConvertPbmToPdf)
    ->Arg(300)
    ->Arg(1200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
