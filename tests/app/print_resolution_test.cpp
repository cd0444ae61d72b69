// The printer-resolution policy on printers held as the window and the tool hold them: file
// printers, and CUPS queues as their devices stand once set up (no job is sent, so no server).
#include "app/print_resolution.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/cups/cups_page_sink.h"
#include "platform/print/printer_device.h"

namespace kelvane {
namespace {

// A file printer chosen in the dialog, set up for a page at dpi.
void HoldFilePrinter(PrinterContext& printer, int dpi, bool followsWindow) {
  // The path is never written: the printer is only held, never printed to. The ASSERT below
  // returns only from this helper, so a failure is recorded while the caller goes on.
  platform::PrinterChoice choice;
  choice.kind = platform::PrinterChoice::Kind::File;
  choice.printer = "Print to File";
  choice.path = "/nonexistent/page.pdf";  // nothing is printed
  choice.dpi = dpi;
  choice.dpiFollowsWindow = followsWindow;
  // The dialog's record is kept on the context so that later steps, such as FitPrinterToPage, read
  // and update its dpi.
  printer.printDlg.devMode = choice;
  std::string error;
  ASSERT_TRUE(HoldChosenPrinter(printer, choice, error)) << error;
}

// The queue "q" set up for a page at pageDpi as the dialog's choice leaves it: it prints at
// deviceDpi, exactly or with problem.
void HoldCupsQueue(PrinterContext& printer, int pageDpi, int deviceDpi, bool exact,
                   const std::string& problem, bool takesPdf = true) {
  // The kind is left at PrinterChoice's default, so this is a queue choice, not a file one.
  platform::PrinterChoice choice;
  choice.printer = "q";
  choice.dpi = pageDpi;
  printer.printDlg.devMode = choice;
  platform::CupsJobSettings settings;
  settings.printer = "q";
  settings.dpi = pageDpi;
  // A false takesPdf models a raw queue; the "raw_queue" cases pass it with deviceDpi 0.
  settings.takesPdf = takesPdf;
  // The fields are, in order: the page's dpi, the dpi the device prints at, whether that match is
  // exact, an empty member, and the problem text that DescribeResolution repeats verbatim as its
  // reason.
  settings.resolution = {pageDpi, deviceDpi, exact, {}, problem};
  // The sink only records the settings; with CUPS_SERVER unused and no job sent, no server is
  // needed.
  HoldPrinter(printer, platform::PrinterDevice::Create(
                           platform::MakePageGeometry(platform::Paper::Letter, pageDpi),
                           std::make_unique<platform::CupsPageSink>(settings)));
}

// The expected ResolutionNotice for one printer setup and window resolution. logLines are the CRLF
// lines the notice adds to printLog.
struct NoticeCase {
  const char* name;
  std::function<void(PrinterContext&)> hold;
  int pageDpi;
  bool exact;
  int deviceDpi;
  int dotsPerPixel;
  const char* reason;
  const char* hint;
  const char* logLines;
};

// gtest prints a parameter through PrintTo in failure messages, so a failing case shows its name
// and numbers instead of raw bytes.
void PrintTo(const NoticeCase& c, std::ostream* out) {
  *out << c.name << ": page " << c.pageDpi << " dpi" << (c.exact ? " exact" : "") << ", device "
       << c.deviceDpi << ", " << c.dotsPerPixel << " dots a pixel";
}

class DescribeResolutionTest : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(DescribeResolutionTest, SaysWhatThePageGets) {
  const NoticeCase& c = GetParam();
  PrinterContext printer;
  c.hold(printer);
  const ResolutionNotice notice = DescribeResolution(printer, c.pageDpi);
  // held must mirror whether holding the printer left a device context; in the "none" case nothing
  // is held.
  EXPECT_EQ(notice.held, printer.printerDC != nullptr);
  EXPECT_EQ(notice.job.exact, c.exact);
  EXPECT_EQ(notice.job.deviceDpi, c.deviceDpi);
  EXPECT_EQ(notice.dotsPerPixel, c.dotsPerPixel);
  EXPECT_EQ(notice.reason, c.reason);
  EXPECT_EQ(notice.hint, c.hint);
  EXPECT_EQ(notice.logLines, c.logLines);
}

const char kRaw[] =
    "q is a raw queue: it passes data to the device untouched and cannot print a page image";

// file_dot_for_dot shows an exact 600-on-600 match: 1 dot per pixel and no log lines.
// queue_at_a_multiple puts 300 DPI pixels on a 600 DPI device: exact, 600/300 = 2 dots per pixel,
// and a "Printer Dots" log line. In every inexact case dotsPerPixel is 0 and the log marks the
// page resolution "NOT the printer's".
INSTANTIATE_TEST_SUITE_P(
    Printers, DescribeResolutionTest,
    ::testing::Values(
        NoticeCase{"none", [](PrinterContext&) {}, 300, false, 0, 0, "", "Print resolution", ""},
        NoticeCase{"file_dot_for_dot", [](PrinterContext& p) { HoldFilePrinter(p, 600, false); },
                   600, true, 600, 1, "",
                   "Print resolution: the printer prints every pixel as whole dots (600 DPI)", ""},
        NoticeCase{"file_at_another", [](PrinterContext& p) { HoldFilePrinter(p, 300, false); },
                   600, false, 300, 0,
                   "the printer prints at 300 DPI, on which 600 DPI pixels are not whole dots",
                   "The printer prints at 300 DPI: strips printed at 600 DPI will not scan",
                   "Print Resolution    : 600 x 600  NOT the printer's\r\n"
                   "Warning             : the printer prints at 300 DPI, on which 600 DPI "
                   "pixels are not whole dots\r\n"},
        // A page file at twice the window's resolution: its pixels would be whole dots; the
        // reason is the page file's own resolution.
        NoticeCase{"file_at_a_multiple", [](PrinterContext& p) { HoldFilePrinter(p, 600, false); },
                   300, false, 600, 0,
                   "the printer is set up for a page at 600 DPI, the page is composed at 300 DPI",
                   "The printer prints at 600 DPI: strips printed at 300 DPI will not scan",
                   "Print Resolution    : 300 x 300  NOT the printer's\r\n"
                   "Warning             : the printer is set up for a page at 600 DPI, the page "
                   "is composed at 300 DPI\r\n"},
        NoticeCase{"queue_at_a_multiple",
                   [](PrinterContext& p) { HoldCupsQueue(p, 300, 600, true, ""); }, 300, true, 600,
                   2, "",
                   "Print resolution: the printer prints every pixel as whole dots (600 DPI)",
                   "Printer Dots        : 600 DPI, 2 x 2 per pixel\r\n"},
        NoticeCase{"queue_inexact",
                   [](PrinterContext& p) {
                     HoldCupsQueue(p, 1200, 300, false, "q prints at 300 DPI (it offers 300)");
                   },
                   1200, false, 300, 0, "q prints at 300 DPI (it offers 300)",
                   "The printer prints at 300 DPI: strips printed at 1200 DPI will not scan",
                   "Print Resolution    : 1200 x 1200  NOT the printer's\r\n"
                   "Warning             : q prints at 300 DPI (it offers 300)\r\n"},
        NoticeCase{"raw_queue",
                   [](PrinterContext& p) { HoldCupsQueue(p, 300, 0, false, "", false); }, 300,
                   false, 0, 0, kRaw,
                   "The printer cannot print the page: q is a raw queue: it passes data to the "
                   "device untouched and cannot print a page image",
                   "Print Resolution    : 300 x 300  NOT the printer's\r\n"
                   "Warning             : q is a raw queue: it passes data to the device "
                   "untouched and cannot print a page image\r\n"}),
    [](const ::testing::TestParamInfo<NoticeCase>& c) { return std::string(c.param.name); });

// The printer follows the page only if it was set to follow the window and the page differs.
// file_following moves from 300 to 600 DPI. For queues, device dots must divide evenly: a 600 DPI
// device takes 300 (600/300 = 2) but not 1200.
TEST(PrinterFollowsPage, WhenThePageLandsOnWholeDots) {
  struct Case {
    const char* name;
    std::function<void(PrinterContext&)> hold;
    int pageDpi;
    bool follows;
  };
  const Case cases[] = {
      {"none", [](PrinterContext&) {}, 600, false},
      {"file_following", [](PrinterContext& p) { HoldFilePrinter(p, 300, true); }, 600, true},
      {"file_set_by_user", [](PrinterContext& p) { HoldFilePrinter(p, 300, false); }, 600, false},
      {"already_there", [](PrinterContext& p) { HoldFilePrinter(p, 600, true); }, 600, false},
      {"queue_dots_divide", [](PrinterContext& p) { HoldCupsQueue(p, 600, 600, true, ""); }, 300,
       true},
      {"queue_dots_do_not_divide", [](PrinterContext& p) { HoldCupsQueue(p, 600, 600, true, ""); },
       1200, false},
      {"raw_queue", [](PrinterContext& p) { HoldCupsQueue(p, 600, 0, false, "", false); }, 300,
       false},
  };
  for (const Case& c : cases) {
    PrinterContext printer;
    c.hold(printer);
    EXPECT_EQ(PrinterFollowsPage(printer, c.pageDpi), c.follows) << c.name;
  }
}

// Fitting re-creates the file printer at the page's 1200 DPI. logPixelsX, the dialog's dpi and the
// exactness of the match then all agree.
TEST(PrinterFollowsPage, FittingSetsAFileSinkUpAgain) {
  PrinterContext printer;
  HoldFilePrinter(printer, 300, true);
  FitPrinterToPage(printer, 1200);
  EXPECT_EQ(printer.logPixelsX, 1200);
  EXPECT_EQ(printer.printDlg.devMode->dpi, 1200);
  EXPECT_TRUE(DescribeResolution(printer, 1200).job.exact);
}

// The printer's own resolution is offered only when it is a whole multiple of the window's.
// 600/300 = 2 is offered; 360/300 is not. When it is missing, printerChoice is -1 and the window's
// choice moves to index 0.
TEST(AskForResolution, OffersThePrintersResolutionOnlyWhenAPageCanHaveIt) {
  struct Case {
    int deviceDpi;
    int pageDpi;
    std::vector<std::string> choices;
    int printerChoice;
    int windowChoice;
  };
  const Case cases[] = {
      {600,
       300,
       {"Print at 600 DPI (the _printer's)", "Print at 300 DPI (the _window's)", "_Cancel"},
       0,
       1},
      {360, 300, {"Print at 300 DPI (the _window's)", "_Cancel"}, -1, 0},
  };
  for (const Case& c : cases) {
    // Only deviceDpi is set; the question is built from that and the page dpi alone.
    platform::CupsJobResolution job;
    job.deviceDpi = c.deviceDpi;
    const ResolutionQuestion q = AskForResolution(job, c.pageDpi);
    EXPECT_EQ(q.choices, c.choices) << c.deviceDpi;
    EXPECT_EQ(q.printerChoice, c.printerChoice) << c.deviceDpi;
    EXPECT_EQ(q.windowChoice, c.windowChoice) << c.deviceDpi;
    // The question text names both resolutions whichever choices are offered.
    EXPECT_EQ(q.text, "The printer prints at " + std::to_string(c.deviceDpi) +
                          " DPI, the window is set to " + std::to_string(c.pageDpi) +
                          " DPI.\n\nStrips scan only when every page pixel prints as whole "
                          "printer dots.");
  }
}

}  // namespace
}  // namespace kelvane
