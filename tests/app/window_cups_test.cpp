// The window's resolution check on real CUPS queues of a private server: a page the queue
// prints dot for dot goes without a word, any other asks whose resolution to print at; what
// the queue printed is decoded and compared with the page composed at the window's resolution.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/layout_file.h"
#include "app/print_job.h"
#include "app/printer_setup.h"
#include "app/varn_print.h"
#include "platform/cups/cups_page_sink.h"
#include "platform/cups/print_dialog.h"
#include "platform/print/printer_device.h"
#include "tests/app/scripted_dialogs.h"
#include "tests/app/strip_fixtures.h"
#include "tests/support/cups_job_wait.h"
#include "tests/support/cups_test_server.h"
#include "tests/support/page_capture.h"
#include "tests/support/printed_page.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unanswering_server.h"
#include "varnlib/strip/strip_image.h"

using namespace kelvane;

namespace {

const std::string kData = std::string(KELVANE_SOURCE_DIR) + "/tests/platform/cups/data/";

class WindowCupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kelvane_test::StartCupsOrSkip(server_)) return;
    std::string why;
    // 300, 600 and 1200 DPI, 300 by default.
    ASSERT_TRUE(server_.AddFileQueue("kvraster", {"-P", kData + "raster_file_printer.ppd"}, why))
        << why;
    // 600 and 1200 DPI only, 600 by default.
    ASSERT_TRUE(server_.AddFileQueue("twice", {"-P", kData + "raster_600_1200.ppd"}, why)) << why;
    ASSERT_TRUE(server_.AddFileQueue("raw", {"-m", "raw"}, why)) << why;
    ::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
    strips_ = kelvane_test::MakeStripFiles(dir_.path().string());
    app_ = std::make_unique<platform::TApplication>(windows_);
    app_->CreateForm(form_);
    ASSERT_NE(form_, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(windows_.exceptions.empty()) << windows_.exceptions.front();
  }

  static platform::PrinterChoice Queue(const std::string& name,
                                       std::vector<platform::CupsOption> options = {}) {
    platform::PrinterChoice c;
    c.kind = platform::PrinterChoice::Kind::Cups;
    c.printer = name;
    c.cupsOptions = std::move(options);
    return c;
  }

  kelvane_test::TempDir dir_;
  kelvane_test::CupsTestServer server_;
  kelvane_test::StripFiles strips_;
  kelvane_test::ScriptedDialogs dialogs_;
  kelvane_test::HeadlessWindows windows_;
  std::unique_ptr<platform::TApplication> app_;
  Tmorvex* form_ = nullptr;
};

TEST_F(WindowCupsTest, APageTheQueuePrintsDotForDotGoesWithoutAQuestion) {
  enum Answer { PrinterDpi = 0, WindowDpi = 1, Cancel = 2, None = -1 };
  struct Case {
    const char* name;
    const char* queue;
    std::vector<platform::CupsOption> options;  // as the dialog's printer tab set them
    int windowItem;                             // 0: 300, 1: 600, 2: 1200 DPI
    int answer;                                 // None: no question may come
    int printedDpi;                             // the queue's dots; 0 for no job
    int windowDpiAfter;
  };
  const std::vector<Case> cases = {
      {"300 on a 600 queue: 2 x 2 dots a pixel", "twice", {}, 0, None, 600, 300},
      {"600 on the 1200 chosen in the dialog",
       "twice",
       {{"Resolution", "1200dpi"}},
       1,
       None,
       1200,
       600},
      {"600 on a 300 queue, the printer's", "kvraster", {}, 1, PrinterDpi, 300, 300},
      {"600 on a 300 queue, the window's", "kvraster", {}, 1, WindowDpi, 600, 600},
      {"600 on a 300 queue, cancelled", "kvraster", {}, 1, Cancel, 0, 600},
  };
  Tmorvex& f = *form_;
  f.Card1File1.UserType(strips_.longCard);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.cbDPI.UserSelect(c.windowItem);
    dialogs_.printDialog.answers = {Queue(c.queue, c.options)};
    f.PrintSetup.UserClick();
    // A printer that could not be set up says why in a message box.
    ASSERT_NE(f.printer.printerDC, nullptr)
        << (dialogs_.messages.empty() ? "" : dialogs_.messages.back().text);
    // What printLog and the selector say before printing agrees with what Print does.
    const bool asks = c.answer != None;
    EXPECT_EQ(f.cbDPI.Warning(), asks);
    EXPECT_EQ(f.printLog.Text().find("NOT the printer's") != std::string::npos, asks)
        << f.printLog.Text();

    dialogs_.messages.clear();
    if (asks) dialogs_.messageAnswers = {c.answer};
    f.Print.UserClick();
    if (asks) {
      ASSERT_GE(dialogs_.messages.size(), 1u);
      const auto& q = dialogs_.messages[0];
      ASSERT_EQ(q.choices.size(), 3u);
      EXPECT_EQ(q.defaultButton, PrinterDpi);
      EXPECT_NE(q.choices[PrinterDpi].find("300"), std::string::npos);
      EXPECT_NE(q.choices[WindowDpi].find("600"), std::string::npos);
    } else {
      EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages[0].text;
    }
    EXPECT_EQ(f.layout.printDpi, c.windowDpiAfter);
    if (c.printedDpi == 0) {
      EXPECT_EQ(f.LastPrintReport(), "");
      continue;
    }
    EXPECT_NE(f.LastPrintReport().find("Page sent to"), std::string::npos) << f.LastPrintReport();
    EXPECT_FALSE(f.cbDPI.Warning());

    // The same page composed into memory at the window's resolution, on the held sheet.
    const platform::PrinterDevice& held = *platform::DeviceOf(f.printer.printerDC.get());
    const platform::PageGeometry geometry = held.Geometry();
    ASSERT_EQ(geometry.dpi, f.layout.printDpi);
    kelvane_test::CaptureLog log;
    PrinterContext memory;
    HoldPrinter(memory, platform::PrinterDevice::Create(
                            geometry, std::make_unique<kelvane_test::CapturingSink>(log)));
    RunPrintJob(f.layout, memory, varn::SharedStripImage());
    memory.printerDC.reset();
    ASSERT_EQ(log.pages.size(), 1u);

    std::string error;
    const auto* queue = dynamic_cast<const platform::CupsPageSink*>(&held.Sink());
    ASSERT_NE(queue, nullptr);
    const int job = queue->LastJobId();
    ASSERT_EQ(kelvane_test::WaitForCupsJob(job, 60000, error), kelvane_test::CupsJobEnd::Completed)
        << error;
    kelvane_test::PrintedPage printed;
    ASSERT_TRUE(kelvane_test::DecodeRasterFile(server_.OutputFile(c.queue), printed, error))
        << error;
    EXPECT_EQ(printed.dpiX, c.printedDpi);
    const kelvane_test::PageComparison cmp =
        kelvane_test::ComparePrinted(printed, log.pages[0], geometry);
    EXPECT_EQ(cmp.dotsPerPixel, c.printedDpi / f.layout.printDpi);
    EXPECT_EQ(cmp.differing, 0) << cmp.first;
    EXPECT_GT(cmp.inkDots, 0);
  }
}

// A raw queue takes no page image: Print says so and sends nothing, rather than asking about
// resolutions.
TEST_F(WindowCupsTest, ARawQueueIsRefusedWithItsReason) {
  form_->Card1File1.UserType(strips_.longCard);
  dialogs_.printDialog.answers = {Queue("raw")};
  form_->PrintSetup.UserClick();
  ASSERT_NE(form_->printer.printerDC, nullptr)
      << (dialogs_.messages.empty() ? "" : dialogs_.messages.back().text);
  EXPECT_TRUE(form_->cbDPI.Warning());
  EXPECT_NE(form_->cbDPI.Hint().find("raw queue"), std::string::npos) << form_->cbDPI.Hint();
  form_->Print.UserClick();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_TRUE(dialogs_.messages[0].choices.empty());
  EXPECT_EQ(dialogs_.messages[0].icon, platform::MessageIcon::Error);
  EXPECT_NE(dialogs_.messages[0].text.find("raw queue"), std::string::npos);
  EXPECT_EQ(form_->LastPrintReport(), "");
}

// A job sent to a stopped queue is accepted and held: the window's printLog and the tool both
// say where the page went, that the queue is stopped and that the job waits on it.
TEST_F(WindowCupsTest, BothFrontsSayAJobOnAStoppedQueueIsHeld) {
  std::string why;
  ASSERT_TRUE(server_.AddFileQueue("stopped", {"-P", kData + "raster_file_printer.ppd"}, why))
      << why;
  ASSERT_TRUE(server_.Run("/usr/sbin/cupsdisable",
                          {"-h", server_.Address(), "-r", "Lid open", "stopped"}, why))
      << why;
  const std::string stopped = "waits on stopped at " + server_.Address() + ", which is stopped";

  form_->Card1File1.UserType(strips_.longCard);
  form_->Card1File2.UserType(dir_.File("gone.raw"));
  dialogs_.printDialog.answers = {Queue("stopped")};
  form_->PrintSetup.UserClick();
  ASSERT_NE(form_->printer.printerDC, nullptr)
      << (dialogs_.messages.empty() ? "" : dialogs_.messages.back().text);
  dialogs_.messages.clear();
  form_->Print.UserClick();
  EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages[0].text;
  const std::string log = form_->printLog.Text();
  for (const std::string& said : std::vector<std::string>{
           "Page sent to printer stopped at " + server_.Address() + ", job ",
           std::string("12 cards placed, 1 strip printed\r\n"),
           "Card 1 bottom strip: left off: " + dir_.File("gone.raw") + ": file missing\r\n",
           "Job held            : job ", stopped + ", paused: Lid open\r\n"})
    EXPECT_NE(log.find(said), std::string::npos) << said << " in:\n" << log;

  const std::string layout = dir_.File("held.dcl");
  std::string error;
  ASSERT_TRUE(SaveLayoutFile(form_->layout, layout, error)) << error;
  const kelvane_test::CommandResult tool = kelvane_test::RunCommand(
      "timeout 120 " + std::string(KELVANE_TOOL) + " print " + layout + " --printer stopped");
  EXPECT_EQ(tool.status, 0) << tool.err;
  for (const std::string& said : std::vector<std::string>{
           "kelvane: job ",
           ": the page was accepted by stopped at " + server_.Address() +
               ", printed at 300 DPI: 12 cards placed, 1 strip printed\n",
           "kelvane: warning: the job is held: job ", stopped + ", paused: Lid open\n",
           "kelvane: card 1, bottom strip left off: " + dir_.File("gone.raw") + ": file missing\n"})
    EXPECT_NE(tool.err.find(said), std::string::npos) << said << " in:\n" << tool.err;
}

// A print server that takes the connection and never answers: the window starts once the time
// limit has passed, with the notice and the server that did not answer below it.
TEST(WindowPrintServerTest, AServerThatDoesNotAnswerIsNamedAtStart) {
  kelvane_test::UnansweringServer server(kelvane_test::UnansweringServer::Manner::Silent);
  ASSERT_NE(server.Port(), 0);
  kelvane_test::TempDir dir;
  // libcups reads CUPS_SERVER once; this sets what it would have read.
  cupsSetServer(server.Address().c_str());
  ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
  kelvane_test::ScriptedDialogs dialogs;
  kelvane_test::HeadlessWindows windows;
  // The application clears this pointer when it destroys the form: it must outlive the app.
  Tmorvex* form = nullptr;
  platform::TApplication app(windows);
  app.CreateForm(form);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->printLog.Text(),
            "No Default Printer set\r\n\r\nPlease Press 'Setup Printer'\r\n\r\n"
            "(the print server " +
                server.Address() + " did not answer within 5 s)");
  EXPECT_EQ(form->printer.printerDC, nullptr);
  cupsSetServer(nullptr);
}

}  // namespace
