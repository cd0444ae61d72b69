// kelvane printers and kelvane print --printer against a private CUPS server.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/cups/cups_page_sink.h"
#include "platform/cups/cups_printers.h"
#include "tests/support/cups_job_wait.h"
#include "tests/support/cups_test_server.h"
#include "tests/support/printed_page.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unanswering_server.h"

using kelvane_test::CommandResult;

namespace {

// This PPD's output is read by PrintedDpi, and its NickName line is rewritten by the escaping
// test.
const std::string kRasterPpd =
    std::string(KELVANE_SOURCE_DIR) + "/tests/platform/cups/data/raster_file_printer.ppd";
const std::string kExampleLayout = std::string(KELVANE_SOURCE_DIR) + "/examples/example.dcl";

// Shell command with args pasted as given, so callers single-quote paths. The timeout stops a hung
// tool after 120 s with status 124.
CommandResult Kelvane(const std::string& args) {
  // CUPS_SERVER points the tool at the test's server.
  return kelvane_test::RunCommand("timeout 120 " + std::string(KELVANE_TOOL) + " " + args);
}

class CupsCliTest : public ::testing::Test {
 protected:
  // When no server can be started, the fixture returns before adding queues. It adds three file
  // queues: kvraster from the raster PPD, laserjet from the sample driver, and rawqueue with no
  // filter.
  void SetUp() override {
    if (!kelvane_test::StartCupsOrSkip(server_)) return;
    std::string why;
    ASSERT_TRUE(server_.AddFileQueue("kvraster", {"-P", kRasterPpd}, why)) << why;
    ASSERT_TRUE(server_.AddFileQueue("laserjet", {"-m", "drv:///sample.drv/laserjet.ppd"}, why))
        << why;
    ASSERT_TRUE(server_.AddFileQueue("rawqueue", {"-m", "raw"}, why)) << why;
    // Makes kvraster the default; the listing expects "(default)" after it, and the print without
    // --printer relies on it.
    ASSERT_TRUE(server_.Admin({"-d", "kvraster"}, why)) << why;
  }

  // The resolution of the last page the raster queue printed, once its jobs have ended.
  unsigned PrintedDpi() {
    cups_job_t* jobs = nullptr;
    // The highest job id across all of kvraster's jobs is taken as the one the last command
    // submitted; with no jobs it stays 0.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "kvraster", 0, CUPS_WHICHJOBS_ALL);
    int last = 0;
    for (int i = 0; i < n; ++i) last = std::max(last, jobs[i].id);
    cupsFreeJobs(n, jobs);
    std::string error;
    // A job that does not complete within 60 s fails the expectation, but the output file is still
    // read.
    EXPECT_EQ(kelvane_test::WaitForCupsJob(last, 60000, error), kelvane_test::CupsJobEnd::Completed)
        << error;
    std::vector<kelvane_test::RasterPage> pages;
    // Returns 0 when the raster file cannot be read, which then fails the caller's DPI check.
    if (!kelvane_test::ReadRasterFile(server_.OutputFile("kvraster"), pages, error)) return 0;
    return pages.back().dpiX;
  }

  kelvane_test::CupsTestServer server_;
};

TEST_F(CupsCliTest, PrintersListsQueuesWithDefaultResolutionsAndPrintableSize) {
  const CommandResult r = Kelvane("printers");
  ASSERT_EQ(r.status, 0) << r.err;
  // Each line is a substring search on stdout, so other lines and their order do not matter. Sizes
  // scale with resolution: 2400 x 3000 at 300 DPI is 8 x 10 in, and at 1200 DPI both sizes and
  // offsets are four times larger (75, 150 become 300, 600).
  for (const char* line : {
           "kvraster  (default)\n",
           "  resolutions: 300, 600, 1200 DPI (default 300)\n",
           "  paper: Letter\n",
           "  printable at 300 DPI: 2400 x 3000 pixels (8.00 x 10.00 in), offset 75, 150\n",
           "  printable at 1200 DPI: 9600 x 12000 pixels (8.00 x 10.00 in), offset 300, 600\n",
           "laserjet\n",
           "  resolutions: 150, 300, 600 DPI (default 300)\n",
           "rawqueue\n",
           "  rawqueue is a raw queue: it passes data to the device untouched and cannot print a "
           "page image\n",
       })
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;
}

TEST_F(CupsCliTest, PrintGoesToTheNamedOrDefaultPrinterAtTheChosenResolution) {
  // 600 is one of kvraster's offered resolutions, so no warning may appear.
  CommandResult r = Kelvane("print '" + kExampleLayout + "' --printer kvraster --dpi 600");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("accepted by kvraster"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_EQ(PrintedDpi(), 600u);

  // With neither --printer nor --dpi, the job goes to the default queue at its default 300 DPI.
  r = Kelvane("print '" + kExampleLayout + "' --test");  // the default printer
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("accepted by kvraster"), std::string::npos) << r.err;
  EXPECT_EQ(PrintedDpi(), 300u);
}

TEST_F(CupsCliTest, ResolutionMismatchIsSaidAndBadPrintersFail) {
  // laserjet does not offer 1200, so it prints at its 300 default, where a 1200 DPI pixel is a
  // quarter dot. This is only a warning, so the status is 0.
  CommandResult r = Kelvane("print '" + kExampleLayout + "' --printer laserjet --dpi 1200 --test");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: laserjet prints at 300 DPI (it offers 150, 300, 600), on which "
                       "1200 DPI pixels are not whole dots"),
            std::string::npos)
      << r.err;

  r = Kelvane("print '" + kExampleLayout + "' --printer rawqueue");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("rawqueue is a raw queue"), std::string::npos) << r.err;

  r = Kelvane("print '" + kExampleLayout + "' --printer nosuchqueue");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no printer \"nosuchqueue\""), std::string::npos) << r.err;

  // This combination ends with status 2, unlike the print failures above, which end with 1.
  r = Kelvane("print '" + kExampleLayout + "' --printer kvraster --output page.pdf");
  EXPECT_EQ(r.status, 2) << r.err;

  std::string why;
  // cupsreject makes kvraster refuse new jobs; the tool reports the refusal and exits 1.
  ASSERT_TRUE(server_.Run("/usr/sbin/cupsreject", {"-h", server_.Address(), "kvraster"}, why));
  r = Kelvane("print '" + kExampleLayout + "' --printer kvraster");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the page could not be printed: kvraster refused the job"),
            std::string::npos)
      << r.err;
}

TEST_F(CupsCliTest, StoppedQueuesAreShownAndTheirJobsSaidToWait) {
  std::string why;
  // This driver's default resolution is 120x72, so the listing reports no exact choice and
  // printing to it is refused.
  ASSERT_TRUE(server_.AddFileQueue("epson9", {"-m", "drv:///sample.drv/epson9.ppd"}, why)) << why;
  // Stops kvraster with a reason; the listing must show the stopped state, the reason and that
  // jobs wait.
  ASSERT_TRUE(server_.Run("/usr/sbin/cupsdisable",
                          {"-h", server_.Address(), "-r", "Lid open", "kvraster"}, why))
      << why;
  CommandResult r = Kelvane("printers");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("printers on " + server_.Address() + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  state: stopped, paused: Lid open (jobs wait until it is resumed)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    600 DPI by PPD Resolution: Resolution=600dpi\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  resolutions: none that can be selected exactly (default 120x72): it "
                       "offers no resolution with equal dots across and down"),
            std::string::npos)
      << r.out;

  // A stopped queue still accepts the job, so the status is 0 with a note that it waits. --strict
  // turns that into status 1.
  r = Kelvane("print '" + kExampleLayout + "' --printer kvraster --test");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("accepted by kvraster at " + server_.Address()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("waits on kvraster at " + server_.Address() + ", which is stopped"),
            std::string::npos)
      << r.err;
  r = Kelvane("print '" + kExampleLayout + "' --printer kvraster --test --strict");
  EXPECT_EQ(r.status, 1) << r.err;

  // Nothing to select exactly: refused, nothing queued.
  r = Kelvane("print '" + kExampleLayout + "' --printer epson9 --test");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("epson9 cannot be set to an exact resolution"), std::string::npos) << r.err;
}

TEST_F(CupsCliTest, ResolutionWithoutAMultipleWarnsAndFailsUnderStrict) {
  // Under --strict the resolution warning becomes status 1, while 300, which laserjet offers,
  // succeeds.
  CommandResult r =
      Kelvane("print '" + kExampleLayout + "' --printer laserjet --dpi 1200 --test --strict");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("warning: laserjet prints at 300 DPI"), std::string::npos) << r.err;
  r = Kelvane("print '" + kExampleLayout + "' --printer laserjet --dpi 300 --test --strict");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("printed at 300 DPI"), std::string::npos) << r.err;
}

// What a queue says of itself comes from the print server, and from the device or whoever set
// the queue up: its description, model and state message reach the terminal escaped, never as
// the escape sequences they hold (a window title set, CSI in UTF-8 form).
TEST_F(CupsCliTest, PrintersShowsTheServersTextsEscaped) {
  std::ifstream in(kRasterPpd);
  std::string ppd((std::istreambuf_iterator<char>(in)), {});
  const std::string nickName = "*NickName: \"Kelvane Test Raster File Printer\"";
  // Asserting first keeps replace from being called with npos, which would throw.
  ASSERT_NE(ppd.find(nickName), std::string::npos);
  ppd.replace(ppd.find(nickName), nickName.size(), "*NickName: \"model\x1b[2Jwiped\"");
  kelvane_test::TempDir dir;
  const std::string ppdFile = dir.File("escapes.ppd");
  std::ofstream(ppdFile) << ppd;
  std::string why;
  ASSERT_TRUE(server_.AddFileQueue("escapes", {"-P", ppdFile}, why)) << why;
  // The literal is split before "31mred" because a C++ hex escape takes every following hex digit,
  // so "\x9b31" would be one escape.
  ASSERT_TRUE(server_.Admin({"-p", "escapes", "-D",
                             "x\x1b]0;pwn\a\xc2\x9b"
                             "31mred"},
                            why))
      << why;
  ASSERT_TRUE(server_.Run("/usr/sbin/cupsdisable",
                          {"-h", server_.Address(), "-r", "jam\x1b[1;1Hhere", "escapes"}, why))
      << why;
  const CommandResult r = Kelvane("printers");
  ASSERT_EQ(r.status, 0) << r.err;
  // Control bytes must not reach stdout as they are; the expected lines show each one as
  // backslash-x hex.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\a'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << r.out;
  for (const char* line : {
           "  description: x\\x1B]0;pwn\\x07\\xC2\\x9B31mred\n",
           "  model: model\\x1B[2Jwiped\n",
           "  state: stopped, paused: jam\\x1B[1;1Hhere",
       })
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;
}

TEST(CupsCliWithoutServerTest, PrintersAndPrintSayTheServerCannotBeReached) {
  // Every command in this test targets an address with no server, and each must exit 1 saying so.
  kelvane_test::UseCupsServer(kelvane_test::UnusedCupsAddress());
  CommandResult r = Kelvane("printers");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot be reached"), std::string::npos) << r.err;
  r = Kelvane("print '" + kExampleLayout + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot be reached"), std::string::npos) << r.err;
}

// A print server that does not answer: `kelvane printers` hung for minutes (libcups connecting
// again for 30 s at a time, a listing asking a slow server for every queue in turn). Whatever
// the server does, the command ends within one time limit for all it asks of it and says which
// server did not answer; one that closes the connection unanswered is told by CUPS's own
// status, never by errno's "Success", and a web server answering 404 is no print server, never
// one without printers.
TEST(UnansweringPrintServer, IsNamedWithinTheTimeLimit) {
  using Manner = kelvane_test::UnansweringServer::Manner;
  // How the fake server misbehaves, the command run against it, and the text stderr must contain.
  struct Case {
    Manner manner;
    std::string command;
    std::string said;
  };
  const std::string print = "print " + kelvane_test::Quote(kExampleLayout) + " --printer kvraster";
  // A limit of 10000 ms, for example, would give " did not answer within 10 s".
  const std::string noAnswer =
      " did not answer within " + std::to_string(platform::kCupsTimeoutMs / 1000) + " s";
  const std::string notCups =
      " is not a CUPS print server: it answered the printer listing with HTTP 404 Not Found";
  const Case cases[] = {
      {Manner::Silent, "printers", noAnswer},
      {Manner::Trickle, print, noAnswer},
      {Manner::Close, "printers", ": the server gave no usable answer ("},
      {Manner::NeverAccepts, "printers", noAnswer},
      {Manner::NeverAccepts, print, noAnswer},
      {Manner::BacklogFull, "printers", noAnswer},
      {Manner::Slow, "printers", noAnswer},
      // Found at once in the listing, then read too slowly.
      {Manner::Slow, "print " + kelvane_test::Quote(kExampleLayout) + " --printer slow9", noAnswer},
      {Manner::NotCups, "printers", notCups},
      {Manner::NotCups, print, notCups},
  };
  // Waited for up to three times the limit, then stopped: ending with status 124 fails.
  const int waitSeconds = 3 * platform::kCupsTimeoutMs / 1000;
  // Each case starts its own server and passes CUPS_SERVER on that command line only.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " on server kind " + std::to_string(static_cast<int>(c.manner)));
    kelvane_test::UnansweringServer server(c.manner);
    ASSERT_NE(server.Port(), 0);
    const auto started = std::chrono::steady_clock::now();
    const CommandResult r = kelvane_test::RunCommand("CUPS_SERVER=" + server.Address() +
                                                     " timeout " + std::to_string(waitSeconds) +
                                                     " " + KELVANE_TOOL + " " + c.command);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.status, 1) << r.err;
    // Stderr must name the server and give the expected reason, never the errno text "Success".
    // Stdout must never claim the server has no printers.
    EXPECT_NE(r.err.find(server.Address()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Success"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("no printers"), std::string::npos) << r.out;
    // Every case must end within 15 s of wall time, separate from the timeout's stop.
    EXPECT_LT(took, std::chrono::seconds(15));
  }
}

}  // namespace
