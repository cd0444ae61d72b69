// Printing on every kind of CUPS queue a user may have, through a private cupsd on loopback:
// what each printer receives is decoded to its dots (CUPS or PWG raster, PCL raster from the
// HP drivers, PostScript rendered by Ghostscript) and compared dot for dot with the composed
// page, blown up when the printer runs at a multiple of the page's resolution.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/layout_file.h"
#include "app/print_job.h"
#include "app/print_resolution.h"
#include "app/printer_setup.h"
#include "platform/cups/cups_printers.h"
#include "platform/cups/print_dialog.h"
#include "platform/print/printer_device.h"
#include "tests/support/cups_job_wait.h"
#include "tests/support/cups_test_server.h"
#include "tests/support/page_capture.h"
#include "tests/support/printed_page.h"
#include "varnlib/strip/strip_image.h"

using kelvane_test::CupsJobEnd;
using kelvane_test::CupsTestServer;

using kelvane_test::CupsRequired;

namespace {

// Ends in a slash, so PPD file names are appended directly.
const std::string kData = std::string(KELVANE_SOURCE_DIR) + "/tests/platform/cups/data/";
const std::string kExampleLayout = std::string(KELVANE_SOURCE_DIR) + "/examples/example.dcl";
// Jobs are waited on one after another, and some go through PostScript rendering, so each wait
// gets two minutes.
constexpr int kJobTimeoutMs = 120000;

// Picks the decoder in Decode for what the queue's file holds.
enum class Output { Raster, Pcl, PostScript };

struct QueueKind {
  const char* queue;
  std::vector<std::string> driver;  // lpadmin arguments after the device
  const char* needs;                // a file the driver needs; the case skips without it
  int dpi;                          // the page's resolution
  // A whole multiple of dpi. For "twice", a 300 DPI page prints at 600, so each page pixel becomes
  // 2 x 2 dots.
  int deviceDpi;                    // what the printer must print at
  Output output;
  // Compared with OptionsText of the options SelectCupsResolution picks for the page's dpi.
  const char* selectedBy;  // the options that must select it
};

const std::vector<QueueKind>& Kinds() {
  // Built once on first call. Each entry is one queue, added only by the dot-for-dot test.
  static const std::vector<QueueKind> kinds = {
      {"nxn_names",
       {"-P", kData + "raster_nxn_names.ppd"},
       "",
       600,
       600,
       Output::Raster,
       "Resolution=600x600dpi"},
      {"nxn_names_1200",
       {"-P", kData + "raster_nxn_names.ppd"},
       "",
       1200,
       1200,
       Output::Raster,
       "Resolution=1200x1200dpi"},
      {"non_square_default",
       {"-P", kData + "raster_non_square_default.ppd"},
       "",
       300,
       300,
       Output::Raster,
       "Resolution=300dpi"},
      {"print_quality",
       {"-P", kData + "raster_print_quality.ppd"},
       "",
       300,
       300,
       Output::Raster,
       "cupsPrintQuality=Draft"},
      {"kcmy",
       {"-P", kData + "raster_kcmy.ppd"},
       "",
       600,
       600,
       Output::Raster,
       "Resolution=600dpi"},
      {"half_pixel_margins",
       {"-P", kData + "raster_half_pixel_margins.ppd"},
       "",
       300,
       300,
       Output::Raster,
       "Resolution=300dpi"},
      {"twice",
       {"-P", kData + "raster_600_1200.ppd"},
       "",
       300,
       600,
       Output::Raster,
       "Resolution=600dpi"},
      {"number_up_2",
       {"-P", kData + "raster_file_printer.ppd", "-o", "number-up-default=2"},
       "",
       300,
       300,
       Output::Raster,
       "Resolution=300dpi"},
      {"upside_down",
       {"-P", kData + "raster_file_printer.ppd", "-o", "orientation-requested-default=4"},
       "",
       600,
       600,
       Output::Raster,
       "Resolution=600dpi"},
      {"laserjet",
       {"-m", "drv:///sample.drv/laserjet.ppd"},
       "/usr/lib/cups/filter/rastertohp",
       600,
       600,
       Output::Pcl,
       "Resolution=600dpi"},
      {"deskjet",
       {"-m", "drv:///sample.drv/deskjet.ppd"},
       "/usr/lib/cups/filter/rastertohp",
       300,
       300,
       Output::Pcl,
       "Resolution=300dpi"},
      {"generic_postscript",
       {"-m", "drv:///sample.drv/generic.ppd"},
       "/usr/lib/cups/filter/pdftops",
       600,
       600,
       Output::PostScript,
       "Resolution=600dpi"},
      {"gutenprint",
       {"-m", "gutenprint.5.3://hp-lj_1320/expert"},
       "/usr/lib/cups/filter/rastertogutenprint.5.3",
       600,
       600,
       Output::Pcl,
       "StpQuality=High"},
  };
  return kinds;
}

// The layout composed at the geometry into memory, as the reference.
kelvane_test::CapturedPage Compose(kelvane::PrintLayout layout,
                                   const platform::PageGeometry& geometry) {
  // The layout is taken by value, so setting printDpi here leaves the caller's layout as it was.
  layout.printDpi = geometry.dpi;
  kelvane_test::CaptureLog log;
  kelvane::PrinterContext printer;
  kelvane::HoldPrinter(printer, platform::PrinterDevice::Create(
                                    geometry, std::make_unique<kelvane_test::CapturingSink>(log)));
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  kelvane::RunPrintJob(layout, printer, *image);
  // at(0) throws if the run captured no page.
  return log.pages.at(0);
}

bool Decode(const QueueKind& kind, const std::string& file, kelvane_test::PrintedPage& page,
            std::string& why) {
  // PostScript breaks out to the call after the switch, which any other value also reaches.
  switch (kind.output) {
    case Output::Raster:
      return kelvane_test::DecodeRasterFile(file, page, why);
    case Output::Pcl:
      return kelvane_test::DecodePclFile(file, page, why);
    case Output::PostScript:
      break;
  }
  // PostScript carries no dot grid of its own, so it is rendered at the dpi the printer must print
  // at.
  return kelvane_test::DecodePostScriptFile(file, kind.deviceDpi, page, why);
}

class CupsQueueKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kelvane_test::StartCupsOrSkip(server_)) return;
    ASSERT_EQ(kelvane::LoadLayoutFile(layout_, kExampleLayout), kelvane::LayoutLoadResult::Loaded);
  }

  // Prints the layout on queue at dpi through the printer device the print dialog makes; the
  // geometry it was composed at, or nullopt with a failure recorded.
  std::optional<platform::PageGeometry> Print(const std::string& queue, int dpi) {
    platform::PrinterChoice choice;
    choice.printer = queue;
    choice.dpi = dpi;
    std::string error;
    kelvane::PrinterContext printer;
    // The same call the print dialog path uses: resolution selection and geometry come from the
    // queue. EXPECT rather than ASSERT because this function returns a value; a failure is
    // recorded and nullopt returned.
    auto device = platform::OpenPrinterDevice(choice, error);
    EXPECT_NE(device, nullptr) << error;
    if (!device) return std::nullopt;
    // Read before the device moves into the context.
    const platform::PageGeometry geometry = device->Geometry();
    kelvane::HoldPrinter(printer, std::move(device));
    layout_.printDpi = dpi;
    auto image = std::make_unique<varn::StripImage>();
    varn::InitStripImage(*image);
    const kelvane::PrintReport report = kelvane::RunPrintJob(layout_, printer, *image);
    // The device is released before returning, ahead of the caller's wait for the job.
    printer.printerDC.reset();
    EXPECT_EQ(report.status, kelvane::PrintReport::Status::Printed) << report.deviceError;
    if (report.status != kelvane::PrintReport::Status::Printed) return std::nullopt;
    return geometry;
  }

  // What the printer received equals the composed page, dot for dot.
  void ExpectPrintedExactly(const QueueKind& kind, const std::string& file,
                            const platform::PageGeometry& geometry) {
    kelvane_test::PrintedPage printed;
    std::string why;
    ASSERT_TRUE(Decode(kind, file, printed, why)) << why;
    // The decoded file carries the device's dots per inch, which can be a multiple of the page's.
    EXPECT_EQ(printed.dpiX, kind.deviceDpi) << printed.format;
    EXPECT_EQ(printed.dpiY, kind.deviceDpi) << printed.format;
    EXPECT_EQ(printed.impureDots, 0) << "grey or coloured dots in " << printed.format;
    // The reference is composed at the page geometry; ComparePrinted matches it against the
    // printed dots, scaled when the device runs at a multiple.
    const kelvane_test::PageComparison c =
        kelvane_test::ComparePrinted(printed, Compose(layout_, geometry), geometry);
    EXPECT_EQ(c.differing, 0) << c.first << " (" << printed.format << ")";
    EXPECT_GT(c.inkDots, 100000);
    // Placed where the printable area lies, to within one page pixel. PCL positions are
    // relative to the printer's own margins, which the data does not tell.
    if (kind.output == Output::Pcl) return;
    // Page pixels per device dot. For "twice", k = 600 / 300 = 2, so an offsetX of 75 page pixels
    // must appear at 150 dots, give or take 2.
    const int k = kind.deviceDpi / geometry.dpi;
    EXPECT_NEAR(c.originX, geometry.offsetX * k, k)
        << "origin seen by the data " << printed.originX;
    EXPECT_NEAR(c.originY, geometry.offsetY * k, k)
        << "origin seen by the data " << printed.originY;
  }

  CupsTestServer server_;
  kelvane::PrintLayout layout_;
};

TEST_F(CupsQueueKindsTest, EveryQueueKindPrintsThePageDotForDot) {
  struct Sent {
    const QueueKind* kind;
    int job;
    platform::PageGeometry geometry;
  };
  std::vector<Sent> sent;
  // All jobs go out first: the server runs their filters side by side.
  for (const QueueKind& kind : Kinds()) {
    SCOPED_TRACE(kind.queue);
    // An empty needs string has a zero first character, so the check runs only for named files. A
    // missing file skips the case, but counts as a failure when CUPS is required.
    if (*kind.needs && access(kind.needs, X_OK) != 0) {
      if (CupsRequired()) ADD_FAILURE() << kind.needs << " is not installed";
      std::cout << "[ SKIPPED  ] " << kind.queue << ": " << kind.needs << " is not installed\n";
      continue;
    }
    std::string why;
    ASSERT_TRUE(server_.AddFileQueue(kind.queue, kind.driver, why)) << why;
    std::string error;
    const auto printer = platform::ReadCupsPrinter(kind.queue, error);
    ASSERT_TRUE(printer) << error;
    const platform::CupsJobResolution r = platform::SelectCupsResolution(*printer, kind.dpi);
    EXPECT_TRUE(r.exact) << r.problem;
    EXPECT_EQ(r.deviceDpi, kind.deviceDpi);
    EXPECT_EQ(platform::OptionsText(r.options), kind.selectedBy);
    const auto geometry = Print(kind.queue, kind.dpi);
    if (!geometry) continue;
    // The page is the paper's size at the resolution rounded down.
    EXPECT_EQ(geometry->paperWidth,
              static_cast<int>(printer->media[printer->defaultMedia].width * kind.dpi / 72.0));
    // Jobs go out one at a time, so the newest id right after Print is this queue's job.
    sent.push_back({&kind, kelvane_test::NewestCupsJobId(), *geometry});
  }
  // Waits in submission order, then decodes each queue's own output file.
  for (const Sent& s : sent) {
    SCOPED_TRACE(s.kind->queue);
    std::string error;
    ASSERT_EQ(kelvane_test::WaitForCupsJob(s.job, kJobTimeoutMs, error), CupsJobEnd::Completed)
        << error;
    ExpectPrintedExactly(*s.kind, server_.OutputFile(s.kind->queue), s.geometry);
  }
}

TEST_F(CupsQueueKindsTest, QueuesTellHowEachResolutionIsSelectedAndTheirRealDefault) {
  std::string why;
  ASSERT_TRUE(server_.AddFileQueue("nxn", {"-P", kData + "raster_nxn_names.ppd"}, why)) << why;
  ASSERT_TRUE(
      server_.AddFileQueue("nonsquare", {"-P", kData + "raster_non_square_default.ppd"}, why))
      << why;
  ASSERT_TRUE(server_.AddFileQueue("quality", {"-P", kData + "raster_print_quality.ppd"}, why))
      << why;
  ASSERT_TRUE(server_.AddFileQueue("postscript", {"-m", "drv:///sample.drv/generic.ppd"}, why))
      << why;
  ASSERT_TRUE(server_.AddFileQueue("epson9", {"-m", "drv:///sample.drv/epson9.ppd"}, why)) << why;
  ASSERT_TRUE(server_.AddFileQueue("twice", {"-P", kData + "raster_600_1200.ppd"}, why)) << why;
  std::string error;
  // A failed read records the error and returns an empty printer, so the checks below fail without
  // dereferencing an empty optional.
  auto read = [&](const char* name) {
    auto p = platform::ReadCupsPrinter(name, error);
    EXPECT_TRUE(p) << error;
    return p.value_or(platform::CupsPrinter{});
  };

  // The 1200dpi choice's code prints at 600: 600 comes from the choice named for it.
  const platform::CupsPrinter nxn = read("nxn");
  EXPECT_EQ(nxn.resolutions, (std::vector<int>{300, 600, 1200}));
  EXPECT_EQ(nxn.defaultDpi, 600);
  EXPECT_EQ(platform::OptionsText(nxn.offered.at(1).options), "Resolution=600x600dpi");
  // The PPD's 1200dpi choice prints at 600, so reading the chosen options gives 600 rather than
  // the name's 1200.
  EXPECT_EQ(platform::DpiOfChosenOptions(nxn, {{"Resolution", "1200dpi"}}), 600);

  const platform::CupsPrinter nonsquare = read("nonsquare");
  // A 600x300 default is not square, so defaultDpi is 0 and only the text keeps the default.
  EXPECT_EQ(nonsquare.defaultDpi, 0);
  EXPECT_EQ(nonsquare.defaultText, "600x300");
  EXPECT_EQ(nonsquare.resolutions, (std::vector<int>{300, 600}));

  const platform::CupsPrinter quality = read("quality");
  EXPECT_EQ(quality.resolutions, (std::vector<int>{300, 600, 1200}));
  EXPECT_EQ(quality.defaultDpi, 600);
  EXPECT_EQ(quality.offered.at(2).means, platform::ResolutionMeans::PpdQuality);
  // The dialog's "Print Quality: High", as a PPD option or as IPP print-quality.
  EXPECT_EQ(platform::DpiOfChosenOptions(quality, {{"cupsPrintQuality", "High"}}), 1200);
  // In IPP, print-quality 3 is draft. It maps to 300, the same as the Draft preset in the kinds
  // list.
  EXPECT_EQ(platform::DpiOfChosenOptions(quality, {{"print-quality", "3"}}), 300);

  // A PostScript printer renders the page at the resolution the job names.
  const platform::CupsPrinter postscript = read("postscript");
  EXPECT_TRUE(postscript.rendersAtAnyResolution);
  // Every dpi is exact, and the option names it directly.
  for (int dpi : {300, 600, 1200}) {
    const platform::CupsJobResolution r = platform::SelectCupsResolution(postscript, dpi);
    EXPECT_TRUE(r.exact);
    EXPECT_EQ(platform::OptionsText(r.options), "Resolution=" + std::to_string(dpi) + "dpi");
  }

  // Nothing square to select: refused with the reason, never printed at a guess.
  const platform::CupsPrinter epson9 = read("epson9");
  EXPECT_NE(epson9.unselectable.find("no resolution with equal dots across and down"),
            std::string::npos)
      << epson9.unselectable;
  const platform::CupsJobResolution refused = platform::SelectCupsResolution(epson9, 300);
  // A deviceDpi of 0 means the selection was refused.
  EXPECT_EQ(refused.deviceDpi, 0);
  EXPECT_NE(refused.problem.find("epson9 cannot be set to an exact resolution"), std::string::npos)
      << refused.problem;
  platform::PrinterChoice choice;
  choice.printer = "epson9";
  choice.dpi = 300;
  // Opening a device applies the same refusal, with the reason in the error.
  EXPECT_EQ(platform::OpenPrinterDevice(choice, error), nullptr);
  EXPECT_NE(error.find("equal dots across and down"), std::string::npos) << error;

  // 300 on a 600/1200 printer: the smallest multiple; 1200 where only 600 is: a warning.
  const platform::CupsPrinter twice = read("twice");
  // 300 goes to 600, the smallest offered multiple with k = 2; 600 maps to itself.
  EXPECT_EQ(platform::SelectCupsResolution(twice, 300).deviceDpi, 600);
  EXPECT_EQ(platform::SelectCupsResolution(twice, 600).deviceDpi, 600);
  // nonsquare offers 300 and 600. 1200 DPI pixels would be half dots on either, so the result is
  // inexact with a warning.
  const platform::CupsJobResolution odd = platform::SelectCupsResolution(read("nonsquare"), 1200);
  EXPECT_FALSE(odd.exact);
  EXPECT_NE(odd.problem.find("on which 1200 DPI pixels are not whole dots"), std::string::npos)
      << odd.problem;

  // The window's check: the resolution a job on the held printer really gets.
  kelvane::PrinterContext printer;
  choice.printer = "twice";
  choice.dpi = 300;
  // If opening fails, the context holds null and the ASSERT below stops the test.
  kelvane::HoldPrinter(printer, platform::OpenPrinterDevice(choice, error));
  ASSERT_NE(printer.printerDC, nullptr) << error;
  // A printer held for a 300 DPI page prints that page exactly at 600. Asking for 600 on the same
  // held printer is inexact, because it was set up for 300.
  platform::CupsJobResolution job = kelvane::JobResolutionFor(printer, 300);
  EXPECT_TRUE(job.exact);
  EXPECT_EQ(job.deviceDpi, 600);
  job = kelvane::JobResolutionFor(printer, 600);
  EXPECT_FALSE(job.exact);
  EXPECT_NE(job.problem.find("set up for a page at 300 DPI"), std::string::npos) << job.problem;
  printer.printerDC.reset();
  // With nothing held, no resolution is exact.
  EXPECT_FALSE(kelvane::JobResolutionFor(printer, 300).exact);
}

TEST_F(CupsQueueKindsTest, JobOnAStoppedQueueIsReportedAndPrintsExactlyOnceResumed) {
  std::string why;
  ASSERT_TRUE(server_.AddFileQueue("stopped", {"-P", kData + "raster_file_printer.ppd"}, why))
      << why;
  // The cupsdisable command stops the queue with a reason while it still accepts jobs.
  ASSERT_TRUE(server_.Run("/usr/sbin/cupsdisable",
                          {"-h", server_.Address(), "-r", "Out of toner", "stopped"}, why))
      << why;
  std::string error;
  const auto printer = platform::ReadCupsPrinter("stopped", error);
  ASSERT_TRUE(printer) << error;
  EXPECT_EQ(printer->state, platform::CupsQueueState::Stopped);
  // A stopped queue holds the jobs it accepts, and the state text carries the reason given above.
  EXPECT_TRUE(platform::QueueHolds(*printer));
  EXPECT_NE(platform::QueueStateText(*printer).find("Out of toner"), std::string::npos)
      << platform::QueueStateText(*printer);

  platform::PrinterChoice choice;
  choice.printer = "stopped";
  choice.dpi = 300;
  auto device = platform::OpenPrinterDevice(choice, error);
  ASSERT_NE(device, nullptr) << error;
  const platform::PageGeometry geometry = device->Geometry();
  kelvane::PrinterContext held;
  kelvane::HoldPrinter(held, std::move(device));
  // No dialog ran here, so the choice is stored in devMode directly.
  held.printDlg.devMode = choice;
  const platform::CupsJobResolution resolution = kelvane::JobResolutionFor(held, 300);
  EXPECT_EQ(resolution.deviceDpi, 300);
  EXPECT_EQ(platform::OptionsText(resolution.options), "Resolution=300dpi");
  layout_.printDpi = 300;
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  const kelvane::PrintReport report = kelvane::RunPrintJob(layout_, held, *image);
  ASSERT_EQ(report.status, kelvane::PrintReport::Status::Printed) << report.deviceError;
  const std::string note = report.printerNote;
  // The job is printed, with a note naming the queue, the server address and the stopped state.
  EXPECT_NE(note.find("waits on stopped at " + server_.Address() + ", which is stopped"),
            std::string::npos)
      << note;
  EXPECT_EQ(report.destination.kind, platform::DocumentDestination::Kind::Queue);
  EXPECT_EQ(report.destination.name, "stopped");
  EXPECT_GT(report.destination.job, 0);
  held.printerDC.reset();

  const int job = kelvane_test::NewestCupsJobId();
  // The short wait must time out, because the job sits in the stopped queue.
  EXPECT_EQ(kelvane_test::WaitForCupsJob(job, 1500, error), CupsJobEnd::TimedOut);
  ASSERT_TRUE(server_.Run("/usr/sbin/cupsenable", {"-h", server_.Address(), "stopped"}, why))
      << why;
  // Once the queue is enabled the same job completes, and its one output file is checked dot for
  // dot.
  ASSERT_EQ(kelvane_test::WaitForCupsJob(job, kJobTimeoutMs, error), CupsJobEnd::Completed)
      << error;
  // Only output and deviceDpi matter to the check; the queue is already set up.
  const QueueKind kind{"stopped", {}, "", 300, 300, Output::Raster, ""};
  ExpectPrintedExactly(kind, server_.OutputFile("stopped"), geometry);
}

// A driverless printer (IPP Everywhere, PWG raster only, 300 and 600 DPI) as CUPS sets it up:
// its print quality presets select the resolution.
TEST_F(CupsQueueKindsTest, DriverlessPrinterPrintsExactlyAtBothResolutions) {
  std::string why;
  // Without driverless support on the server, the test fails or skips depending on whether CUPS is
  // required.
  if (!server_.AddDriverlessQueue("driverless", why))
    return kelvane_test::FailOrSkipWithoutCups(why);
  std::string error;
  const auto printer = platform::ReadCupsPrinter("driverless", error);
  ASSERT_TRUE(printer) << error;
  EXPECT_EQ(printer->resolutions, (std::vector<int>{300, 600}))
      << printer->makeModel << "; " << printer->unselectable << "; " << printer->defaultText;
  EXPECT_TRUE(printer->offersMonochrome);
  for (int dpi : {300, 600}) {
    SCOPED_TRACE(dpi);
    const auto geometry = Print("driverless", dpi);
    ASSERT_TRUE(geometry);
    ASSERT_EQ(kelvane_test::WaitForCupsJob(kelvane_test::NewestCupsJobId(), kJobTimeoutMs, error),
              CupsJobEnd::Completed)
        << error;
    const QueueKind kind{"driverless", {}, "", dpi, dpi, Output::Raster, ""};
    // Each resolution's job file is checked inside the loop, before the next job is sent.
    ExpectPrintedExactly(kind, server_.LastDriverlessJobFile(), *geometry);
  }
}

}  // namespace
