// Which resolution a page gets on the printer held, and what to say when it cannot be exact:
// the one policy the window and the tool both follow. Strips scan only when every pixel of the
// page prints as a whole square of printer dots, so a page at any other resolution is warned
// about (or refused, when the printer cannot print it at all).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/printer_context.h"
#include "platform/cups/cups_resolution.h"

namespace kelvane {

// The resolution a page composed at printDpi really gets on the held printer: deviceDpi, the
// printer's dots per inch (0 when it cannot print the page), exact when every page pixel lands
// on whole printer dots, and otherwise the reason in problem.
platform::CupsJobResolution JobResolutionFor(const PrinterContext& printer, int printDpi);

// The dots per inch the held printer prints at as it is set up, for a page at its own
// resolution; 0 when no printer is held or it cannot print a page image.
int PrinterDeviceDpi(const PrinterContext& printer);

// Whether the held printer, set up for another resolution, is to be set up again for a page at
// pageDpi: a file printer that follows the window's resolution, or a CUPS queue on whose dots
// such a page lands whole.
bool PrinterFollowsPage(const PrinterContext& printer, int pageDpi);
// Sets the held printer up for a page at pageDpi when it follows the page. When it cannot be
// set up, it stays as it was and DescribeResolution says what the page gets.
void FitPrinterToPage(PrinterContext& printer, int pageDpi);

// What a page at pageDpi gets on the held printer, in words.
struct ResolutionNotice {
  platform::CupsJobResolution job;
  bool held = false;  // a printer is held
  // Printer dots across each page pixel when exact, 0 otherwise.
  int dotsPerPixel = 0;
  // Why the page does not print dot for dot ("" when it does): a warning when job.deviceDpi
  // > 0, the refusal otherwise.
  std::string reason;
  // The resolution selector's tip.
  std::string hint;
  // The print log's lines after the printer information, each ended by CR LF: the resolution
  // and the warning when not exact, the dots per pixel at a multiple; "" dot for dot.
  std::string logLines;
};
ResolutionNotice DescribeResolution(const PrinterContext& printer, int pageDpi);

// The question Print asks before printing a page that the printer prints, but not exactly.
struct ResolutionQuestion {
  std::string text;
  std::vector<std::string> choices;  // the last one cancels
  int printerChoice = -1;  // index of "print at the printer's resolution"; -1 when not offered
  int windowChoice = 0;    // index of "print at the window's resolution"
};
// Offers the printer's resolution only when it is one a page can be composed at.
ResolutionQuestion AskForResolution(const platform::CupsJobResolution& job, int pageDpi);

// The printer of the last run held again when it can still be had (a file printer that
// follows the window at pageDpi), else the default printer, unless the print server did not
// answer: serverNote then says so. The printer is set up for a page at pageDpi when it follows
// the page.
struct RestoredPrinter {
  bool held = false;
  std::string serverNote;
};
RestoredPrinter RestorePrinter(PrinterContext& printer,
                               const std::optional<platform::PrinterChoice>& last, int pageDpi);

// How Print tells and asks while it matches the resolution.
struct ResolutionAsks {
  std::function<void()> shown;                        // the printer or the page changed
  std::function<void(const std::string&)> refuse;     // why the page is not printed
  std::function<int(const ResolutionQuestion&)> ask;  // the index of the choice taken
};
// Makes sure a page at pageDpi prints dot for dot on the held printer, asking whose resolution
// to print at when it would not: pageDpi becomes the printer's when that is the answer, and the
// printer is set up again for the page's. False when printing should not go on.
bool MatchResolution(PrinterContext& printer, int& pageDpi, const ResolutionAsks& asks);

}  // namespace kelvane
