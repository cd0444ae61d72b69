// What printLog and the tool say of a print, from the report alone: a table of outcomes, each
// with the window's report, its message box and the tool's lines.
#include "app/print_report_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/printer_setup.h"

namespace kelvane {
namespace {

using platform::DocumentDestination;

// Builds a report of a finished print. Its status stays at PrintReport's default, which the "file"
// case shows reads as a plain "*** Last Print ***" heading.
PrintReport Printed(DocumentDestination destination, int cards, int strips) {
  PrintReport report;
  report.destination = std::move(destination);
  report.cardsPlaced = cards;
  report.stripsDrawn = strips;
  return report;
}

// A bottom strip of card 1 left off because its file is missing. The expected texts show the full
// path, "/cards/gone.raw", and not the short name.
const LeftOffStrip kGoneBottom{1, true, "gone.raw", "/cards/gone.raw", StripProblem::FileMissing,
                               0};

// Each case pins three renderings of one report: printLog's CRLF text, the window's message box
// (empty when none is shown) and the tool's lines.
TEST(PrintReportText, EachOutcomeSaysTheSameInBothFronts) {
  struct Case {
    const char* name;
    PrintReport report;
    std::string log;      // printLog's report
    std::string message;  // the window's box after the print
    std::vector<std::string> tool;
  };
  // A file destination with no host or job, so the log says "Page written to" and the tool has
  // nothing to say.
  PrintReport toFile = Printed({DocumentDestination::Kind::File, "/out/page.pdf", "", 0}, 2, 4);
  // A queue with a host and job 7. deviceDpi 600 with dotsPerPixel 2 becomes "600 DPI (2 x 2 dots
  // per pixel)" in the tool's first line, and printerNote becomes both the log's "Job held" line
  // and the tool's warning.
  PrintReport held = Printed({DocumentDestination::Kind::Queue, "q", "127.0.0.1:631", 7}, 1, 1);
  held.leftOff = {kGoneBottom};
  held.deviceDpi = 600;
  held.dotsPerPixel = 2;
  held.printerNote = "job 7 waits on q at 127.0.0.1:631, which is stopped: Lid open";
  // An empty destination gives "Page sent to the printer". The expected tool lines stay empty even
  // though a resolution is set.
  PrintReport unnamed = Printed({}, 1, 2);
  unnamed.deviceDpi = 300;
  unnamed.dotsPerPixel = 1;
  // deviceError carries "\n" breaks: the log turns them into "\r\n", while the message box keeps
  // them and puts its own heading line first.
  PrintReport failed;
  failed.status = PrintReport::Status::DeviceFailed;
  failed.deviceError = "cannot write /out/page.pdf: No space left on device\nthe page is lost";
  PrintReport noCard;
  noCard.status = PrintReport::Status::NothingPrinted;
  // Copied from noCard, so the status stays NothingPrinted. The placed card and its left-off strip
  // then show in both the log and the box, and the box's line ends in "\n".
  PrintReport noStrip = noCard;
  noStrip.cardsPlaced = 1;
  noStrip.leftOff = {kGoneBottom};
  // A card is placed but no strip is left off, so the box falls back to "No card names a strip
  // file."
  PrintReport noName = noCard;
  noName.cardsPlaced = 1;
  // Without a printer, the log is empty and the box shows kPrinterNotReadyMessage verbatim.
  PrintReport noPrinter;
  noPrinter.status = PrintReport::Status::NoPrinter;

  const std::vector<Case> cases = {
      {"file",
       toFile,
       "*** Last Print ***\r\nPage written to /out/page.pdf\r\n2 cards placed, 4 strips "
       "printed\r\n",
       "",
       {}},
      {"held on a stopped queue, a strip left off",
       held,
       "*** Last Print ***\r\n"
       "Page sent to printer q at 127.0.0.1:631, job 7\r\n"
       "1 card placed, 1 strip printed\r\n"
       "Card 1 bottom strip: left off: /cards/gone.raw: file missing\r\n"
       "Job held            : job 7 waits on q at 127.0.0.1:631, which is stopped: Lid open\r\n",
       "",
       {"job 7: the page was accepted by q at 127.0.0.1:631, printed at 600 DPI (2 x 2 dots per "
        "pixel): 1 card placed, 1 strip printed",
        "warning: the job is held: job 7 waits on q at 127.0.0.1:631, which is stopped: Lid open",
        "card 1, bottom strip left off: /cards/gone.raw: file missing"}},
      {"a printer that cannot say where",
       unnamed,
       "*** Last Print ***\r\nPage sent to the printer\r\n1 card placed, 2 strips printed\r\n",
       "",
       {}},
      {"failed",
       failed,
       "*** Last Print: FAILED ***\r\ncannot write /out/page.pdf: No space left on device\r\nthe "
       "page is lost\r\n",
       "The page could not be printed:\ncannot write /out/page.pdf: No space left on device\nthe "
       "page is lost",
       {}},
      {"no card marked",
       noCard,
       "*** Last Print: NOTHING PRINTED ***\r\n0 cards placed, 0 strips printed\r\n",
       "Nothing was printed: no card is marked \"Print This Card\".",
       {}},
      {"no strip usable",
       noStrip,
       "*** Last Print: NOTHING PRINTED ***\r\n1 card placed, 0 strips printed\r\n"
       "Card 1 bottom strip: left off: /cards/gone.raw: file missing\r\n",
       "Nothing was printed: no strip of the marked cards could be used.\n\n"
       "Card 1 bottom strip: left off: /cards/gone.raw: file missing\n",
       {}},
      {"no strip named",
       noName,
       "*** Last Print: NOTHING PRINTED ***\r\n1 card placed, 0 strips printed\r\n",
       "Nothing was printed: no strip of the marked cards could be used.\n\nNo card names a "
       "strip file.",
       {}},
      {"no printer", noPrinter, "", kPrinterNotReadyMessage, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LastPrintText(c.report), c.log);
    EXPECT_EQ(PrintMessage(c.report), c.message);
    EXPECT_EQ(ToolReportLines(c.report), c.tool);
  }
}

// A blank CRLF line goes between the printer text and the report only when the report is
// non-empty. NoPrinterLogText adds a non-empty reason in parentheses after "\n\n".
TEST(PrintReportText, PrintLogPutsTheReportBelowThePrinter) {
  struct Case {
    std::string printer, report, log;
  };
  const Case cases[] = {
      {"*** Printer Information ***\r\n", "", "*** Printer Information ***\r\n"},
      {"*** Printer Information ***\r\n", "*** Last Print ***\r\n",
       "*** Printer Information ***\r\n\r\n*** Last Print ***\r\n"},
      {NoPrinterLogText(""), "", kNoDefaultPrinterMessage},
      {NoPrinterLogText("no answer from 127.0.0.1:9"), "",
       std::string(kNoDefaultPrinterMessage) + "\n\n(no answer from 127.0.0.1:9)"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintLogText(c.printer, c.report), c.log);
}

}  // namespace
}  // namespace kelvane
