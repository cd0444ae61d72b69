/*
 * Turns a PrintReport into the text each front shows: printLog's CR LF block, the message box's LF
 * text, and the tool's separate lines. The status decides which parts appear. In all three, the
 * issue lines come from PrintIssues in the same card, what and reason form.
 */
#include "app/print_report_text.h"

#include "app/printer_setup.h"
#include "platform/text/display_text.h"

namespace kelvane {
namespace {

// "1 card", "2 cards".
std::string Counted(int n, const std::string& thing) {
  // Adds "s" for every count but 1, so 0 gives "0 cards".
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string CountsText(const PrintReport& report) {
  return Counted(report.cardsPlaced, "card") + " placed, " + Counted(report.stripsDrawn, "strip") +
         " printed";
}

}  // namespace

std::string PrintLogText(const std::string& printerLines, const std::string& lastReport) {
  // The CR LF separator is added only when a report exists, so with none printLog shows the
  // printer lines unchanged.
  return lastReport.empty() ? printerLines : printerLines + "\r\n" + lastReport;
}

std::string NoPrinterLogText(const std::string& serverNote) {
  std::string text = kNoDefaultPrinterMessage;
  // The server note goes after a blank line, in parentheses, and only when one was given.
  if (!serverNote.empty()) text += "\n\n(" + serverNote + ")";
  return text;
}

std::string DestinationText(const platform::DocumentDestination& destination) {
  using Kind = platform::DocumentDestination::Kind;
  switch (destination.kind) {
    case Kind::File:
      return "Page written to " + destination.name;
    case Kind::Queue:
      return "Page sent to printer " + destination.name +
             (destination.server.empty() ? "" : " at " + destination.server) + ", job " +
             std::to_string(destination.job);
    // Kind::None leaves the switch and gets the general sentence below.
    case Kind::None:
      break;
  }
  return "Page sent to the printer";
}

std::string LastPrintText(const PrintReport& report) {
  switch (report.status) {
    case PrintReport::Status::NoPrinter:
      return "";
    case PrintReport::Status::BadResolution:
    case PrintReport::Status::DeviceFailed:
      // deviceError is converted to CR LF, so a reason of several lines matches the rest of
      // printLog.
      return "*** Last Print: FAILED ***\r\n" + platform::ToCrLf(report.deviceError) + "\r\n";
    case PrintReport::Status::NothingPrinted:
    case PrintReport::Status::Printed:
      break;
  }
  // Only NothingPrinted and Printed reach here; with nothing printed no destination line is
  // written.
  const bool nothing = report.status == PrintReport::Status::NothingPrinted;
  std::string text = nothing ? "*** Last Print: NOTHING PRINTED ***\r\n" : "*** Last Print ***\r\n";
  if (!nothing) text += DestinationText(report.destination) + "\r\n";
  text += CountsText(report) + "\r\n";
  // Every strip left off and every part the printable area cut, in print order.
  for (const PrintIssue& issue : PrintIssues(report))
    text += "Card " + std::to_string(issue.card) + " " + issue.what + ": " + issue.reason + "\r\n";
  if (!report.printerNote.empty()) text += "Job held            : " + report.printerNote + "\r\n";
  return text;
}

std::string PrintMessage(const PrintReport& report) {
  switch (report.status) {
    case PrintReport::Status::NoPrinter:
      return kPrinterNotReadyMessage;
    case PrintReport::Status::BadResolution:
    case PrintReport::Status::DeviceFailed:
      return "The page could not be printed:\n" + report.deviceError;
    case PrintReport::Status::Printed:
      return "";
    case PrintReport::Status::NothingPrinted:
      break;
  }
  // No card placed means none was marked; otherwise cards were marked but none gave a usable
  // strip, and the issues below say why.
  if (report.cardsPlaced == 0) return "Nothing was printed: no card is marked \"Print This Card\".";
  std::string lines;
  for (const PrintIssue& issue : PrintIssues(report))
    lines += "Card " + std::to_string(issue.card) + " " + issue.what + ": " + issue.reason + "\n";
  return "Nothing was printed: no strip of the marked cards could be used.\n\n" +
         (lines.empty() ? std::string("No card names a strip file.") : lines);
}

std::vector<std::string> ToolReportLines(const PrintReport& report) {
  std::vector<std::string> lines;
  // Every other status gives an empty list.
  if (report.status != PrintReport::Status::Printed) return lines;
  const platform::DocumentDestination& to = report.destination;
  // A page written to a file gets no destination line; the note and the issues still follow.
  if (to.kind == platform::DocumentDestination::Kind::Queue) {
    // "job 12: the page was accepted by kvraster at 127.0.0.1:631, printed at 600 DPI (2 x 2
    // dots per pixel): 2 cards placed, 3 strips printed".
    std::string line = "job " + std::to_string(to.job) + ": the page was accepted by " + to.name +
                       (to.server.empty() ? "" : " at " + to.server);
    if (report.deviceDpi > 0) {
      line += ", printed at " + std::to_string(report.deviceDpi) + " DPI";
      // The dots-per-pixel note appears only above 1: a dotsPerPixel of 2 adds " (2 x 2 dots per
      // pixel)", while 1 adds nothing.
      if (report.dotsPerPixel > 1) {
        const std::string k = std::to_string(report.dotsPerPixel);
        line += " (" + k + " x " + k + " dots per pixel)";
      }
    }
    lines.push_back(line + ": " + CountsText(report));
  }
  if (!report.printerNote.empty())
    lines.push_back("warning: the job is held: " + report.printerNote);
  for (const PrintIssue& issue : PrintIssues(report))
    lines.push_back("card " + std::to_string(issue.card) + ", " + issue.what + " " + issue.reason);
  return lines;
}

}  // namespace kelvane
