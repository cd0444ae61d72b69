// print: the print job on a layout file, to a PDF or PNG page at the device resolution.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "app/layout_file.h"
#include "app/print_job.h"
#include "app/print_report_text.h"
#include "app/print_resolution.h"
#include "app/printer_context.h"
#include "cli/commands.h"
#include "cli/helper_command_table.h"
#include "cli/layout_loading.h"
#include "cli/option_checks.h"
#include "cli/terminal_text.h"
#include "platform/cups/cups_connection.h"
#include "platform/cups/print_dialog.h"
#include "platform/print/file_page_sinks.h"
#include "platform/print/page_geometry.h"
#include "platform/print/printer_device.h"
#include "varnlib/strip/strip_image.h"

namespace kelvane::cli {
namespace {

struct PrintOptions {
  std::string layout;
  std::string output;
  std::string printer;  // CUPS destination; with neither this nor output: the default one
  int dpi = 300;
  bool test = false;
  std::string paper = "letter";
  double margin = platform::kFilePrinterMarginInch;
  bool strict = false;
};

// One line on stderr, rewritten for each strip.
class TerminalProgress final : public PrintProgress {
 public:
  void StripStarted(int card, bool bottom, int done, int planned) override {
    std::cerr << "\rprinting card " << card << (bottom ? " bottom" : " top") << " strip ("
              << done + 1 << "/" << planned << ")   " << std::flush;
    shown_ = true;
  }
  ~TerminalProgress() override {
    if (shown_) std::cerr << "\r\033[K" << std::flush;
  }

 private:
  bool shown_ = false;
};

int Print(const PrintOptions& o) {
  // Reading the printer, sending the page and reading its queue again share one time limit.
  const platform::CupsCommandLimit serverLimit;
  PrintLayout layout;
  if (!LoadLayoutOrSay(o.layout, layout)) return 1;
  layout.printDpi = o.dpi;
  layout.testMode = o.test;

  std::unique_ptr<platform::PrinterDevice> device;
  std::string error;
  if (o.output.empty()) {
    // The CUPS destination (the default one for an empty name) set up for a page at --dpi, as
    // the window sets up the printer chosen in its dialog.
    platform::PrinterChoice choice;
    choice.printer = o.printer;
    choice.dpi = o.dpi;
    device = platform::OpenPrinterDevice(choice, error);
  } else {
    platform::PageFileType type = platform::PageFileType::Pdf;
    platform::PageFileTypeOf(o.output, type);
    device = platform::PrinterDevice::Create(
        platform::MakePageGeometry(*platform::ParsePaper(o.paper), o.dpi, o.margin),
        platform::MakeFilePageSink(type, o.output));
  }
  if (!device) {
    std::cerr << "kelvane: " << Printable(error) << "\n";
    return 1;
  }
  // The print job prints on the printer context, which owns the device from here.
  PrinterContext printer;
  HoldPrinter(printer, std::move(device));
  // Refused when the printer cannot print the page at all; a warning (a failure under
  // --strict) when it prints it, but not dot for dot.
  const ResolutionNotice notice = DescribeResolution(printer, o.dpi);
  if (notice.job.deviceDpi <= 0) {
    std::cerr << "kelvane: " << Printable(notice.reason) << "\n";
    return 1;
  }
  const bool inexact = !notice.job.exact;
  if (inexact) std::cerr << "kelvane: warning: " << Printable(notice.reason) << "\n";
  varn::StripImage& image = varn::SharedStripImage();
  varn::InitStripImage(image);
  PrintReport report;
  {
    TerminalProgress terminal;
    report = RunPrintJob(layout, printer, image, isatty(STDERR_FILENO) ? &terminal : nullptr);
  }
  if (report.status == PrintReport::Status::BadResolution) {  // the option's check refuses it
    std::cerr << "kelvane: --dpi: " << o.dpi << " is not 300, 600 or 1200\n";
    return 2;
  }
  if (report.status == PrintReport::Status::DeviceFailed) {
    std::cerr << "kelvane: the page could not be " << (o.output.empty() ? "printed: " : "written: ")
              << Printable(report.deviceError) << "\n";
    return 1;
  }
  for (const std::string& line : ToolReportLines(report))
    std::cerr << "kelvane: " << Printable(line) << "\n";
  return o.strict && (PageIncomplete(report) || inexact || !report.printerNote.empty()) ? 1 : 0;
}

}  // namespace

void AddPrintCommand(CLI::App& app, int& status) {
  constexpr const HelperCommand& row = HelperCommandRow("print");
  auto* command = app.add_subcommand(row.name, row.description);
  static PrintOptions o;
  command->add_option("LAYOUT", o.layout, "Layout file (.dcl)")->required();
  auto* output = command->add_option(
      "-o,--output", o.output,
      "PAGE.pdf (the sheet, the page as one 1-bit image at 72/DPI points per pixel) "
      "or PAGE.png (1-bit, resolution in pHYs)");
  output->check(
      [](const std::string& path) {
        platform::PageFileType type;
        if (platform::PageFileTypeOf(path, type) && type != platform::PageFileType::Pbm)
          return std::string();
        return std::string("the page is written as .pdf or .png");
      },
      "PAGE.pdf|PAGE.png");
  command
      ->add_option("-p,--printer", o.printer,
                   "CUPS printer (see 'kelvane printers'); it prints at --dpi, or at the "
                   "smallest multiple of it that it offers")
      ->excludes(output);
  AddDpiOption(*command, o.dpi);
  command->add_flag("--test", o.test,
                    "Test mode: only the top strips of the first two flagged cards");
  command->add_option("--paper", o.paper, "Paper of a page file: letter or a4")
      ->check(CLI::IsMember({"letter", "a4"}, CLI::ignore_case))
      ->capture_default_str();
  auto* margin = command->add_option(
      "--margin", o.margin,
      "Margin of a page file on every side, in inches: what the sheet's printer "
      "cannot print on");
  margin->check(kFiniteNumber)->check(CLI::Range(0.0, 2.0))->capture_default_str()->needs(output);
  command->add_flag("--strict", o.strict,
                    "Exit with status 1 when any strip was left off or any part of a card was "
                    "cut by the printable area, the printer cannot print the page's pixels "
                    "exactly, or the job waits on a stopped printer");
  command->callback([&status] { status = Print(o); });
}

}  // namespace kelvane::cli
