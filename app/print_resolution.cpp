/*
 * Applies one resolution policy to a held PrinterContext. JobResolutionFor asks the platform what
 * a page at a given DPI gets, and FitPrinterToPage holds again a printer that follows the page.
 * DescribeResolution puts the outcome into words, and MatchResolution settles it before printing
 * by asking. RestorePrinter and MatchResolution both fit the printer first, so what follows sees
 * the printer as it will print.
 */
#include "app/print_resolution.h"

#include <cctype>

#include "app/printer_setup.h"
#include "platform/print/dot_grid.h"
#include "platform/print/page_geometry.h"

namespace kelvane {

platform::CupsJobResolution JobResolutionFor(const PrinterContext& printer, int printDpi) {
  return platform::JobResolutionOf(printer.printerDC.get(), printDpi);
}

int PrinterDeviceDpi(const PrinterContext& printer) {
  // Querying at logPixelsX asks about a page at the printer's own resolution; only deviceDpi is
  // taken from the answer.
  return JobResolutionFor(printer, printer.logPixelsX).deviceDpi;
}

bool PrinterFollowsPage(const PrinterContext& printer, int pageDpi) {
  const auto& choice = printer.printDlg.devMode;
  // Nothing follows when nothing is held, no dialog choice exists, the printer already sits at
  // pageDpi, or pageDpi is not positive.
  if (!printer.printerDC || !choice || printer.logPixelsX == pageDpi || pageDpi <= 0) return false;
  if (choice->kind == platform::PrinterChoice::Kind::File) return choice->dpiFollowsWindow;
  // A page at pageDpi prints as whole squares of the queue's dots.
  return platform::LandsOnWholeDots(PrinterDeviceDpi(printer), pageDpi);
}

void FitPrinterToPage(PrinterContext& printer, int pageDpi) {
  std::string error;
  // The error is dropped: on failure the printer held before stays, and DescribeResolution reports
  // the mismatch.
  if (PrinterFollowsPage(printer, pageDpi)) HoldPrinterAt(printer, pageDpi, error);
}

ResolutionNotice DescribeResolution(const PrinterContext& printer, int pageDpi) {
  ResolutionNotice notice;
  notice.job = JobResolutionFor(printer, pageDpi);
  notice.held = printer.printerDC != nullptr;
  const platform::CupsJobResolution& job = notice.job;
  const std::string page = std::to_string(pageDpi);
  const std::string device = std::to_string(job.deviceDpi);
  if (!notice.held) {
    notice.hint = "Print resolution";
    return notice;
  }
  if (job.exact) {
    // Exact at a multiple: deviceDpi 600 and pageDpi 300 give 2 and add a log line; at equal
    // resolutions logLines stays empty.
    notice.dotsPerPixel = platform::WholeDotsPerPixel(job.deviceDpi, pageDpi);
    notice.hint =
        "Print resolution: the printer prints every pixel as whole dots (" + device + " DPI)";
    if (job.deviceDpi != pageDpi) {
      // A CUPS queue at a multiple of the page's resolution.
      const std::string n = std::to_string(notice.dotsPerPixel);
      notice.logLines =
          "Printer Dots        : " + device + " DPI, " + n + " x " + n + " per pixel\r\n";
    }
    return notice;
  }
  // Pixels that fall between the printer's dots are the reason only where no whole number of
  // dots makes a pixel; a printer set up for a page at a multiple (a 600-DPI file printer,
  // the window at 300) gets its own reason, as does a queue set up for the page.
  const bool notWhole =
      job.deviceDpi > 0 && pageDpi > 0 && !platform::LandsOnWholeDots(job.deviceDpi, pageDpi);
  // The whole-dots text is chosen only when the printer was not set up for this page; otherwise
  // the platform's problem text is used.
  notice.reason = notWhole && printer.logPixelsX != pageDpi
                      ? platform::NotWholeDotsText("the printer", job.deviceDpi, pageDpi)
                      : job.problem;
  notice.hint = job.deviceDpi > 0 ? "The printer prints at " + device + " DPI: strips printed at " +
                                        page + " DPI will not scan"
                                  : "The printer cannot print the page: " + job.problem;
  notice.logLines = "Print Resolution    : " + page + " x " + page + "  NOT the printer's\r\n";
  if (!notice.reason.empty()) notice.logLines += "Warning             : " + notice.reason + "\r\n";
  return notice;
}

ResolutionQuestion AskForResolution(const platform::CupsJobResolution& job, int pageDpi) {
  ResolutionQuestion question;
  const std::string printer = std::to_string(job.deviceDpi);
  const std::string window = std::to_string(pageDpi);
  // Offering the printer's choice first makes printerChoice 0 and windowChoice 1; without it
  // windowChoice is 0 and printerChoice stays -1.
  if (platform::IsPrintDpi(job.deviceDpi)) {
    question.printerChoice = 0;
    question.choices.push_back("Print at " + printer + " DPI (the _printer's)");
  }
  question.windowChoice = static_cast<int>(question.choices.size());
  question.choices.push_back("Print at " + window + " DPI (the _window's)");
  question.choices.push_back("_Cancel");
  std::string rule = platform::kWholeDotsRule;
  // Only the first character of the shared rule text is upper-cased, so that it can start a
  // sentence.
  rule.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(rule.front())));
  question.text = "The printer prints at " + printer + " DPI, the window is set to " + window +
                  " DPI.\n\n" + rule + ".";
  return question;
}

RestoredPrinter RestorePrinter(PrinterContext& printer,
                               const std::optional<platform::PrinterChoice>& last, int pageDpi) {
  RestoredPrinter restored;
  std::string why;
  if (last) {
    platform::PrinterChoice choice = *last;
    // The dialog keeps the stored choice unchanged; only the copy opened below takes pageDpi.
    printer.printDlg.devMode = choice;
    if (choice.kind == platform::PrinterChoice::Kind::File && choice.dpiFollowsWindow)
      choice.dpi = pageDpi;
    // A file printer without a path is not opened again; a CUPS queue is always tried.
    if (!choice.path.empty() || choice.kind == platform::PrinterChoice::Kind::Cups)
      restored.held = HoldChosenPrinter(printer, choice, why);
  }
  // Without it, the default printer (the dialog still opens with the last run's choice),
  // unless the print server has just not answered.
  if (!restored.held && !platform::IsNoAnswer(why)) {
    // why is cleared so the check below sees only the default printer's failure.
    why.clear();
    restored.held = ChoosePrinter(printer, true, &why) == kPrinterHeld;
  }
  // serverNote is set only when nothing is held and the last failure was the server not answering.
  if (!restored.held && platform::IsNoAnswer(why)) restored.serverNote = why;
  FitPrinterToPage(printer, pageDpi);
  return restored;
}

bool MatchResolution(PrinterContext& printer, int& pageDpi, const ResolutionAsks& asks) {
  // Fitting first lets an exact result return at once, without telling or asking anything.
  FitPrinterToPage(printer, pageDpi);
  const platform::CupsJobResolution job = JobResolutionFor(printer, pageDpi);
  if (job.exact) return true;
  asks.shown();
  if (job.deviceDpi <= 0) {
    asks.refuse("The page cannot be printed on this printer:\n" + job.problem);
    return false;
  }
  const ResolutionQuestion question = AskForResolution(job, pageDpi);
  const int answer = asks.ask(question);
  // Any other answer, such as the last Cancel choice, stops printing.
  if (answer != question.printerChoice && answer != question.windowChoice) return false;
  const int dpi = answer == question.printerChoice ? job.deviceDpi : pageDpi;
  std::string error;
  // The printer is held again only when it is not already at the chosen dpi; pageDpi changes only
  // after that succeeds.
  if (printer.logPixelsX != dpi && !HoldPrinterAt(printer, dpi, error)) {
    asks.refuse("The printer cannot be set to " + std::to_string(dpi) + " DPI:\n" + error);
    return false;
  }
  pageDpi = dpi;
  asks.shown();
  return true;
}

}  // namespace kelvane
