// What the window's printLog and the tool say of a printer and of a print, in words, from the
// print report alone: both fronts show the same outcome, each in its own form.
#pragma once

#include <string>
#include <vector>

#include "app/print_job.h"

namespace kelvane {

// printLog: the printer's lines (its information, or the notice while none is held), then
// the last print's report when there is one.
std::string PrintLogText(const std::string& printerLines, const std::string& lastReport);
// The notice while no printer was ever held, naming the print server that did not answer.
std::string NoPrinterLogText(const std::string& serverNote);

// "Page written to PATH", "Page sent to printer q at 127.0.0.1:631, job 12", or "Page sent to
// the printer" when the printer cannot say.
std::string DestinationText(const platform::DocumentDestination& destination);

// The last print's report for printLog, each line ended by CR LF: "*** Last Print ***", where
// the page went, the cards and strips, every strip left off and part cut with its card and
// reason, and the printer's note on a job its queue holds. "*** Last Print: FAILED ***" with
// the reason, or "... NOTHING PRINTED ..." without a destination. "" for NoPrinter.
std::string LastPrintText(const PrintReport& report);

// The message box a print ends with: why it failed or printed nothing; "" when the page was
// printed (even with strips left off: printLog tells those).
std::string PrintMessage(const PrintReport& report);

// The tool's lines for a printed page, each to follow "kelvane: ": where a queue took the page
// (a page file's name is the user's own and is not repeated), the printer's note as a warning,
// and every issue.
std::vector<std::string> ToolReportLines(const PrintReport& report);

}  // namespace kelvane
