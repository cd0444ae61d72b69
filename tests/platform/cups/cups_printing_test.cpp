// Printing through a real CUPS server started for the test on the loopback address: listing,
// the default printer, resolutions and printable area, the printed pixels decoded from the
// queue's 1-bit raster file, raw queues, refusals and a server that is not running.
#include <cups/cups.h>
#include <cups/raster.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include "app/layout_file.h"
#include "app/print_job.h"
#include "app/printer_setup.h"
#include "platform/cups/cups_page_sink.h"
#include "platform/cups/cups_printers.h"
#include "platform/cups/print_dialog.h"
#include "platform/print/file_page_sinks.h"
#include "platform/print/printer_device.h"
#include "tests/support/cups_job_wait.h"
#include "tests/support/cups_test_server.h"
#include "tests/support/page_capture.h"
#include "tests/support/printed_page.h"
#include "varnlib/strip/strip_image.h"

using kelvane_test::CupsTestServer;

namespace {

// The PPD behind the kvraster queue that SetUp adds for every test in this fixture. The queue
// writes its 1-bit raster to a file, and ReadRasterFile decodes that file for the pixel checks.
const std::string kRasterPpd =
    std::string(KELVANE_SOURCE_DIR) + "/tests/platform/cups/data/raster_file_printer.ppd";
const std::string kExampleLayout = std::string(KELVANE_SOURCE_DIR) + "/examples/example.dcl";
// Sixty seconds per job wait. A job that has not ended by then does not come back as Completed, so
// the tests that require Completed fail.
constexpr int kJobTimeoutMs = 60000;

// A dialog that answers from a script and records what it was opened with.
class ScriptedDialog final : public platform::PrintDialogUi {
 public:
  // Answers handed out in order, one per Run. A Run beyond the scripted answers throws from at(),
  // so each test scripts at least as many answers as it opens the dialog.
  std::vector<std::optional<platform::PrinterChoice>> answers;
  // The previous choice passed to each Run, in call order. Its size also picks which answer the
  // current call returns.
  std::vector<std::optional<platform::PrinterChoice>> openedWith;
  std::optional<platform::PrinterChoice> Run(const std::optional<platform::PrinterChoice>& previous,
                                             std::string&) override {
    // Pushing first makes size minus one this call's index: the first Run returns answers[0] and
    // the second returns answers[1].
    openedWith.push_back(previous);
    auto answer = answers.at(openedWith.size() - 1);
    return answer;
  }
};

// Only the queue name and dpi are set; every other field keeps its default. The raw queue test
// passes a dpi of 0 through here.
platform::PrinterChoice CupsChoice(const std::string& name, int dpi) {
  platform::PrinterChoice c;
  c.printer = name;
  c.dpi = dpi;
  return c;
}

// Waits for every job on the server to end; the last job's end.
kelvane_test::CupsJobEnd WaitForLastJob() {
  // A newest id of 0 means no job was found. It is reported as Unknown instead of being waited on.
  const int last = kelvane_test::NewestCupsJobId();
  std::string error;
  if (last == 0) return kelvane_test::CupsJobEnd::Unknown;
  return kelvane_test::WaitForCupsJob(last, kJobTimeoutMs, error);
}

class CupsPrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a CUPS server the test is skipped and SetUp returns before any queue exists. Every
    // test body otherwise relies on kvraster being present.
    if (!kelvane_test::StartCupsOrSkip(server_)) return;
    std::string why;
    // kvraster is the fixture's only queue until AddOtherQueues runs. The listing test therefore
    // expects exactly three queues after that call.
    ASSERT_TRUE(server_.AddFileQueue("kvraster", {"-P", kRasterPpd}, why)) << why;
  }

  // Adds a LaserJet queue from the sample driver and a raw queue with no driver. These are the two
  // queues the listing and raw-queue tests contrast with kvraster.
  void AddOtherQueues() {
    std::string why;
    ASSERT_TRUE(server_.AddFileQueue("laserjet", {"-m", "drv:///sample.drv/laserjet.ppd"}, why))
        << why;
    ASSERT_TRUE(server_.AddFileQueue("rawqueue", {"-m", "raw"}, why)) << why;
  }

  // The -d argument to the admin tool names the server's default destination. Tests that skip this
  // call see a server with no default.
  void SetDefault(const std::string& name) {
    std::string why;
    ASSERT_TRUE(server_.Admin({"-d", name}, why)) << why;
  }

  CupsTestServer server_;
};

// Linear search by name that returns a pointer into list, valid only while list is unchanged. The
// ASSERT_TRUE after the lookups stops the test before a null is dereferenced.
const platform::CupsPrinter* Find(const std::vector<platform::CupsPrinter>& list,
                                  const std::string& name) {
  for (const auto& p : list)
    if (p.name == name) return &p;
  return nullptr;
}

TEST_F(CupsPrintingTest, ListsQueuesWithDefaultResolutionsAndPrintableArea) {
  AddOtherQueues();
  SetDefault("kvraster");
  std::vector<platform::CupsPrinter> list;
  std::string error;
  ASSERT_TRUE(platform::ListCupsPrinters(list, error)) << error;
  // kvraster from SetUp plus laserjet and rawqueue from AddOtherQueues.
  ASSERT_EQ(list.size(), 3u);
  const auto* raster = Find(list, "kvraster");
  const auto* laser = Find(list, "laserjet");
  const auto* raw = Find(list, "rawqueue");
  ASSERT_TRUE(raster && laser && raw);

  EXPECT_TRUE(raster->isDefault);
  EXPECT_FALSE(laser->isDefault);
  EXPECT_TRUE(raster->hasPpd);
  EXPECT_TRUE(raster->takesPdf);
  EXPECT_EQ(raster->resolutions, (std::vector<int>{300, 600, 1200}));
  EXPECT_EQ(raster->defaultDpi, 300);
  EXPECT_EQ(laser->resolutions, (std::vector<int>{150, 300, 600}));
  EXPECT_FALSE(raw->takesPdf);
  EXPECT_TRUE(raw->resolutions.empty());

  // The test PPD: Letter with 18 pt side margins and 36 pt top and bottom margins; A4 likewise.
  struct Case {
    int dpi;
    std::string media;
    platform::PageGeometry want;
  };
  // Worked case at 300 DPI with the default media: Letter's 612 x 792 pt gives 2550 x 3300 pixels.
  // The 18 pt side margin is 75 and the 36 pt top margin is 150, leaving 2550 - 2*75 = 2400 across
  // and 3300 - 2*150 = 3000 down. At 600 and 1200 DPI every number scales by 2 and 4.
  const Case cases[] = {
      {300, "", {300, 2550, 3300, 75, 150, 2400, 3000}},
      {600, "Letter", {600, 5100, 6600, 150, 300, 4800, 6000}},
      {1200, "", {1200, 10200, 13200, 300, 600, 9600, 12000}},
      // 595 x 842 pt: the right edge at 577 pt is 2404.17 pixels, rounded inward.
      {300, "A4", {300, 2479, 3508, 75, 150, 2329, 3208}},
  };
  for (const Case& c : cases) {
    // One loop checks all four cases, so each failure is labelled with its dpi and media.
    SCOPED_TRACE(std::to_string(c.dpi) + " " + c.media);
    auto g = platform::CupsPageGeometry(*raster, c.dpi, c.media, error);
    ASSERT_TRUE(g) << error;
    EXPECT_EQ(g->dpi, c.want.dpi);
    EXPECT_EQ(g->paperWidth, c.want.paperWidth);
    EXPECT_EQ(g->paperHeight, c.want.paperHeight);
    EXPECT_EQ(g->offsetX, c.want.offsetX);
    EXPECT_EQ(g->offsetY, c.want.offsetY);
    EXPECT_EQ(g->printableWidth, c.want.printableWidth);
    EXPECT_EQ(g->printableHeight, c.want.printableHeight);
  }
  // 1200 is no multiple of anything the LaserJet offers: its default, with the reason.
  const platform::CupsJobResolution r = platform::SelectCupsResolution(*laser, 1200);
  EXPECT_FALSE(r.exact);
  EXPECT_EQ(r.deviceDpi, 300);
  EXPECT_NE(r.problem.find("laserjet prints at 300 DPI"), std::string::npos) << r.problem;
  // A media name outside the PPD's Letter and A4 gives an empty result rather than falling back to
  // a default page.
  EXPECT_FALSE(platform::CupsPageGeometry(*raster, 300, "Tabloid", error));
}

TEST_F(CupsPrintingTest, DefaultPrinterIsTakenWithItsResolutionAndPrintableSize) {
  SetDefault("kvraster");
  kelvane::PrinterContext printer;
  std::string reason;
  // Passing true takes the server's default queue without opening a dialog. The reason is streamed
  // so a failure shows why.
  ASSERT_EQ(kelvane::ChoosePrinter(printer, true, &reason), kelvane::kPrinterHeld) << reason;
  ASSERT_NE(printer.printerDC, nullptr);
  // Page Size is the printable area, 2400 x 3000 from the 300 DPI Letter case above, not the paper
  // size. Each line ends in CR LF.
  EXPECT_EQ(kelvane::PrinterInfoText(printer),
            "*** Printer Information ***\r\nPrinter Resolution  : 300 x 300\r\n"
            "Page Size           : 2400 x 3000\r\n");
  ASSERT_TRUE(printer.printDlg.devMode);
  EXPECT_EQ(printer.printDlg.devMode->printer, "kvraster");
}

TEST_F(CupsPrintingTest, RawDefaultQueueGivesTwoAndNoDefaultGivesOne) {
  AddOtherQueues();
  kelvane::PrinterContext printer;
  // No default set on the server.
  std::string reason;
  // Queues exist but none is the default, so the default path holds nothing and fills in a
  // non-empty reason.
  EXPECT_EQ(kelvane::ChoosePrinter(printer, true, &reason), kelvane::kNoPrinter);
  EXPECT_NE(reason, "");
  EXPECT_EQ(printer.printerDC, nullptr);

  SetDefault("rawqueue");
  // A raw default is turned down before any device is held, with its own result code and a fixed
  // reason.
  EXPECT_EQ(kelvane::ChoosePrinter(printer, true, &reason), kelvane::kDefaultTakesNoBitmaps);
  EXPECT_EQ(reason, "the default printer cannot take a page image");
  EXPECT_EQ(printer.printerDC, nullptr);

  // Chosen in the dialog, a raw queue is held without that test, but refuses the page
  // instead of letting the printer receive PDF bytes.
  ScriptedDialog dialog;
  // A dpi of 0 asks for no particular resolution.
  dialog.answers = {CupsChoice("rawqueue", 0)};
  printer.printDlg.dialog = &dialog;
  // Called without the reason argument, so no reason is collected on this path.
  ASSERT_EQ(kelvane::ChoosePrinter(printer, false), kelvane::kPrinterHeld);
  kelvane::PrintLayout layout;
  ASSERT_EQ(kelvane::LoadLayoutFile(layout, kExampleLayout), kelvane::LayoutLoadResult::Loaded);
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  // The job gets as far as the device, and the device refuses it. The status is DeviceFailed and
  // the device error names the raw queue.
  const kelvane::PrintReport report = kelvane::RunPrintJob(layout, printer, *image);
  EXPECT_EQ(report.status, kelvane::PrintReport::Status::DeviceFailed);
  EXPECT_NE(report.deviceError.find("raw queue"), std::string::npos) << report.deviceError;
}

// The page composed at the printer's printable area and resolution, printed through CUPS and
// read back from the queue's raster file, pixel for pixel.
class CupsRoundTripTest : public CupsPrintingTest, public ::testing::WithParamInterface<int> {};

TEST_P(CupsRoundTripTest, PrintedPixelsEqualTheComposedPage) {
  // Runs once at 300 and once at 600, per the instantiation below.
  const int dpi = GetParam();
  kelvane::PrintLayout layout;
  ASSERT_EQ(kelvane::LoadLayoutFile(layout, kExampleLayout), kelvane::LayoutLoadResult::Loaded);
  // The layout is composed at the same DPI the dialog picks, so each page pixel is one raster dot
  // and the comparison below needs no scaling.
  layout.printDpi = dpi;
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);

  // Through the dialog, as the window does it.
  ScriptedDialog dialog;
  dialog.answers = {CupsChoice("kvraster", dpi)};
  kelvane::PrinterContext printer;
  printer.printDlg.dialog = &dialog;
  std::string reason;
  ASSERT_EQ(kelvane::ChoosePrinter(printer, false, &reason), kelvane::kPrinterHeld) << reason;
  EXPECT_EQ(printer.logPixelsX, dpi);
  EXPECT_EQ(printer.logPixelsY, dpi);
  // The geometry is taken from the held CUPS device before the job runs, so the in-memory
  // reference below is composed on exactly the same page.
  const platform::PageGeometry geometry = platform::DeviceOf(printer.printerDC.get())->Geometry();
  kelvane::PrintReport report = kelvane::RunPrintJob(layout, printer, *image);
  ASSERT_EQ(report.status, kelvane::PrintReport::Status::Printed) << report.deviceError;
  ASSERT_GT(report.stripsDrawn, 0);

  // The same page composed into memory.
  kelvane_test::CaptureLog log;
  // Holding a capturing device of the same geometry in the same context reruns the identical job
  // into memory. That run produces the reference page.
  kelvane::HoldPrinter(printer, platform::PrinterDevice::Create(
                                    geometry, std::make_unique<kelvane_test::CapturingSink>(log)));
  report = kelvane::RunPrintJob(layout, printer, *image);
  printer.printerDC.reset();
  ASSERT_EQ(log.pages.size(), 1u);
  const kelvane_test::CapturedPage& composed = log.pages[0];

  // The CUPS job is waited on only after the in-memory run, so its filters work while the
  // reference is being composed.
  ASSERT_EQ(WaitForLastJob(), kelvane_test::CupsJobEnd::Completed);
  std::vector<kelvane_test::RasterPage> pages;
  std::string why;
  ASSERT_TRUE(kelvane_test::ReadRasterFile(server_.OutputFile("kvraster"), pages, why)) << why;
  ASSERT_EQ(pages.size(), 1u);
  const kelvane_test::RasterPage& printed = pages[0];
  EXPECT_EQ(printed.dpiX, static_cast<unsigned>(dpi));
  EXPECT_EQ(printed.dpiY, static_cast<unsigned>(dpi));
  EXPECT_EQ(printed.bitsPerPixel, 1u);
  EXPECT_EQ(printed.colorSpace, static_cast<unsigned>(CUPS_CSPACE_K));
  // The raster holds the printable area, placed at the page's margins.
  EXPECT_EQ(printed.margins[0] * dpi / 72, static_cast<unsigned>(geometry.offsetX));
  // Width and height must match before the loop, because it indexes the raster with the composed
  // page's coordinates.
  ASSERT_EQ(printed.width, static_cast<unsigned>(composed.width));
  ASSERT_EQ(printed.height, static_cast<unsigned>(composed.height));
  long differing = 0;
  long ink = 0;
  for (int y = 0; y < composed.height; ++y)
    for (int x = 0; x < composed.width; ++x) {
      // Bits run most significant first, and a set bit is ink in the K colour space. For x = 10,
      // the bit is in byte 1 at shift 7 - 2 = 5.
      const bool printedInk =
          (printed.bits[static_cast<size_t>(y) * printed.bytesPerLine + x / 8] >> (7 - x % 8)) & 1;
      differing += printedInk != composed.Ink(x, y);
      ink += printedInk;
    }
  EXPECT_EQ(differing, 0);
  // Over 10000 ink dots keeps two blank pages from passing as equal.
  EXPECT_GT(ink, 10000);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, CupsRoundTripTest, ::testing::Values(300, 600));

TEST_F(CupsPrintingTest, SecondDialogOpensWithTheFirstChoiceAndCancelLeavesNoPrinter) {
  ScriptedDialog dialog;
  platform::PrinterChoice first = CupsChoice("kvraster", 600);
  // Settings the dialog returned with its choice. The test checks that the second open receives
  // them unchanged.
  first.dialogSettings = {{"printer", "kvraster"}, {"cups-Resolution", "600dpi"}};
  // The second answer, nullopt, plays a cancel.
  dialog.answers = {first, std::nullopt};
  kelvane::PrinterContext printer;
  printer.printDlg.dialog = &dialog;
  ASSERT_EQ(kelvane::ChoosePrinter(printer, false), kelvane::kPrinterHeld);
  const std::string info = kelvane::PrinterInfoText(printer);
  // At 600 DPI the printable area doubles to 4800 x 6000.
  EXPECT_EQ(info,
            "*** Printer Information ***\r\nPrinter Resolution  : 600 x 600\r\n"
            "Page Size           : 4800 x 6000\r\n");

  // Pre-filled so the check below shows that a cancel clears the reason rather than leaving it
  // stale.
  std::string reason = "left from an earlier choice";
  EXPECT_EQ(kelvane::ChoosePrinter(printer, false, &reason), kelvane::kNoPrinter);
  ASSERT_EQ(dialog.openedWith.size(), 2u);
  // The first open had no earlier choice to start from.
  EXPECT_FALSE(dialog.openedWith[0]);
  ASSERT_TRUE(dialog.openedWith[1]);
  EXPECT_EQ(dialog.openedWith[1]->printer, "kvraster");
  EXPECT_EQ(dialog.openedWith[1]->dpi, 600);
  EXPECT_EQ(dialog.openedWith[1]->dialogSettings, first.dialogSettings);
  EXPECT_EQ(reason, "");  // a cancel is no failure

  // Cancelled: the printer chosen before is gone and printing says so.
  EXPECT_EQ(printer.printerDC, nullptr);
  kelvane::PrintLayout layout;
  auto image = std::make_unique<varn::StripImage>();
  // With nothing held, the job reports NoPrinter; the layout here is left empty.
  const kelvane::PrintReport report = kelvane::RunPrintJob(layout, printer, *image);
  EXPECT_EQ(report.status, kelvane::PrintReport::Status::NoPrinter);
}

TEST_F(CupsPrintingTest, UnknownPrinterOrResolutionFailsTheChoice) {
  std::string why;
  // epson9 offers no resolution with equal dots across and down, which the queue kinds test checks
  // directly.
  ASSERT_TRUE(server_.AddFileQueue("epson9", {"-m", "drv:///sample.drv/epson9.ppd"}, why)) << why;
  ScriptedDialog dialog;
  // Two answers for the two ChoosePrinter calls: an unknown queue, then epson9 at 300.
  dialog.answers = {CupsChoice("nosuchqueue", 0), CupsChoice("epson9", 300)};
  kelvane::PrinterContext printer;
  printer.printDlg.dialog = &dialog;
  std::string missing, inexact;
  EXPECT_EQ(kelvane::ChoosePrinter(printer, false, &missing), kelvane::kNoPrinter);
  EXPECT_EQ(kelvane::ChoosePrinter(printer, false, &inexact), kelvane::kNoPrinter);
  // Each choice keeps its own reason.
  EXPECT_NE(missing.find("nosuchqueue"), std::string::npos) << missing;
  EXPECT_NE(inexact.find("epson9 cannot be set to an exact resolution"), std::string::npos)
      << inexact;
  EXPECT_EQ(printer.printerDC, nullptr);
}

TEST_F(CupsPrintingTest, RejectingQueueRefusalIsReported) {
  std::string why;
  // The cupsreject command makes kvraster refuse new jobs. Starting the document, starting the
  // page and ending the page all still succeed; the refusal surfaces only at EndDocument.
  ASSERT_TRUE(server_.Run("/usr/sbin/cupsreject", {"-h", server_.Address(), "kvraster"}, why))
      << why;
  std::string error;
  const auto device = platform::OpenPrinterDevice(CupsChoice("kvraster", 300), error);
  ASSERT_NE(device, nullptr) << error;
  const platform::DeviceResult started = device->StartDocument();
  ASSERT_TRUE(started) << started.Error();
  ASSERT_TRUE(device->StartPage());
  device->SetPixel(10, 10, true);
  ASSERT_TRUE(device->EndPage());
  const platform::DeviceResult ended = device->EndDocument();
  EXPECT_FALSE(ended);
  const std::string& reason = ended.Error();
  EXPECT_NE(reason.find("kvraster refused the job"), std::string::npos) << reason;
  EXPECT_NE(reason.find("not accepting"), std::string::npos) << reason;
}

TEST_F(CupsPrintingTest, AcceptedJobCarriesItsIdAndCompletes) {
  platform::CupsJobSettings settings;
  settings.printer = "kvraster";
  settings.dpi = 300;
  auto sink = std::make_unique<platform::CupsPageSink>(settings);
  // A raw pointer is kept before the sink moves into the device, so LastJobId can be read
  // afterwards. It is used only before device.reset.
  platform::CupsPageSink* cups = sink.get();
  std::string error;
  const platform::CupsPrinter printer = *platform::ReadCupsPrinter("kvraster", error);
  auto device = platform::PrinterDevice::Create(
      *platform::CupsPageGeometry(printer, 300, "", error), std::move(sink));
  ASSERT_TRUE(device->StartDocument());
  ASSERT_TRUE(device->StartPage());
  // The printable area's four corner pixels: any shift or scaling moves one of them.
  const int w = device->Geometry().printableWidth;
  const int h = device->Geometry().printableHeight;
  // One pixel in each corner of the printable area: the raster must show exactly these four dots,
  // at these coordinates.
  for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
    device->SetPixel(x, y, true);
  ASSERT_TRUE(device->EndPage());
  const platform::DeviceResult ended = device->EndDocument();
  ASSERT_TRUE(ended) << ended.Error();
  // A positive id means CUPS accepted the job.
  ASSERT_GT(cups->LastJobId(), 0);
  EXPECT_EQ(kelvane_test::WaitForCupsJob(cups->LastJobId(), kJobTimeoutMs, error),
            kelvane_test::CupsJobEnd::Completed)
      << error;
  device.reset();
  std::vector<kelvane_test::RasterPage> pages;
  ASSERT_TRUE(kelvane_test::ReadRasterFile(server_.OutputFile("kvraster"), pages, error)) << error;
  const kelvane_test::RasterPage& p = pages.at(0);
  ASSERT_EQ(p.width, static_cast<unsigned>(w));
  long ink = 0;
  // Counts every set bit in the raster, including padding bits at the ends of lines. A count of 4
  // means nothing but the corners was inked.
  for (unsigned char b : p.bits) ink += __builtin_popcount(b);
  EXPECT_EQ(ink, 4) << p.width << "x" << p.height << " " << p.bytesPerLine << " bits "
                    << p.bits.size();
  // Same most-significant-first bit order as in the round trip test.
  auto inkAt = [&p](unsigned x, unsigned y) {
    return (p.bits[y * p.bytesPerLine + x / 8] >> (7 - x % 8)) & 1;
  };
  EXPECT_TRUE(inkAt(0, 0) && inkAt(w - 1, 0) && inkAt(0, h - 1) && inkAt(w - 1, h - 1));
}

// The PDF that goes to CUPS, read back by poppler: a page set only pixel by pixel (test mode
// draws no text) keeps its pixels, and keeps them in place.
TEST(CupsJobPdfTest, PageDrawnOnlyByPixelsKeepsThemInPlace) {
  // Output goes under the build directory. mkdir -p succeeds whether or not the folder already
  // exists.
  const std::string folder = std::string(KELVANE_BINARY_DIR) + "/cups-job-pdf-test";
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  // Letter at 300 DPI, written to a PDF file with no CUPS involved.
  const platform::PageGeometry g = platform::MakePageGeometry(platform::Paper::Letter, 300);
  auto device = platform::PrinterDevice::Create(
      g, std::make_unique<platform::PdfPageSink>(folder + "/page.pdf"));
  ASSERT_TRUE(device->StartDocument());
  ASSERT_TRUE(device->StartPage());
  const std::pair<int, int> corners[] = {{0, 0},
                                         {g.printableWidth - 1, 0},
                                         {0, g.printableHeight - 1},
                                         {g.printableWidth - 1, g.printableHeight - 1}};
  for (auto [x, y] : corners) device->SetPixel(x, y, true);
  ASSERT_TRUE(device->EndPage());
  const platform::DeviceResult ended = device->EndDocument();
  ASSERT_TRUE(ended) << ended.Error();
  device.reset();
  // pdftoppm renders the PDF at 300 DPI to one binary black-and-white PBM. -singlefile drops the
  // page-number suffix, giving page.pbm.
  ASSERT_EQ(std::system(("pdftoppm -r 300 -mono -singlefile '" + folder + "/page.pdf' '" + folder +
                         "/page'")
                            .c_str()),
            0);
  std::ifstream in(folder + "/page.pbm", std::ios::binary);
  std::string magic;
  int width = 0;
  int height = 0;
  in >> magic >> width >> height;
  // A single whitespace byte separates the PBM header from the pixel data; get() consumes it so
  // the read below starts at the first row.
  in.get();
  ASSERT_EQ(magic, "P4");
  // The render covers the whole paper, not just the printable area, so the corners are found
  // shifted by the page offsets.
  ASSERT_EQ(width, g.paperWidth);
  ASSERT_EQ(height, g.paperHeight);
  // PBM rows are padded to whole bytes: 2550 pixels need 319 bytes.
  const int rowBytes = (width + 7) / 8;
  std::vector<unsigned char> bits(static_cast<size_t>(rowBytes) * height);
  in.read(reinterpret_cast<char*>(bits.data()), static_cast<std::streamsize>(bits.size()));
  long ink = 0;
  for (unsigned char b : bits) ink += __builtin_popcount(b);
  EXPECT_EQ(ink, 4);
  for (auto [x, y] : corners) {
    // Printable-area coordinates plus the offsets give the corner's position on the paper.
    const int sx = x + g.offsetX;
    const int sy = y + g.offsetY;
    EXPECT_TRUE((bits[static_cast<size_t>(sy) * rowBytes + sx / 8] >> (7 - sx % 8)) & 1)
        << sx << "," << sy;
  }
}

// Without a server: no default, the messages the window shows, and file printers still work.
TEST(CupsWithoutServerTest, NoServerGivesOneAndFilePrintersStillWork) {
  // Points the client at an address with no server listening.
  kelvane_test::UseCupsServer(kelvane_test::UnusedCupsAddress());
  kelvane::PrinterContext printer;
  std::string reason;
  EXPECT_EQ(kelvane::ChoosePrinter(printer, true, &reason), kelvane::kNoPrinter);
  EXPECT_NE(reason.find("cannot be reached"), std::string::npos) << reason;
  EXPECT_STREQ(kelvane::kNoDefaultPrinterMessage,
               "No Default Printer set\n\nPlease Press 'Setup Printer'");
  kelvane::PrintLayout layout;
  auto image = std::make_unique<varn::StripImage>();
  EXPECT_EQ(kelvane::RunPrintJob(layout, printer, *image).status,
            kelvane::PrintReport::Status::NoPrinter);
  EXPECT_STREQ(kelvane::kPrinterNotReadyMessage, "Printer not Ready\n\nClick on Setup Printer");

  std::vector<platform::CupsPrinter> list;
  std::string error;
  // With no server, listing fails outright rather than returning an empty list.
  EXPECT_FALSE(platform::ListCupsPrinters(list, error));

  ScriptedDialog dialog;
  platform::PrinterChoice file;
  file.kind = platform::PrinterChoice::Kind::File;
  file.printer = "Print to File";
  // The choice is held even though this folder does not exist.
  file.path = "/nonexistent-folder/page.pdf";
  file.dpi = 600;
  file.paper = platform::Paper::A4;
  dialog.answers = {file};
  printer.printDlg.dialog = &dialog;
  ASSERT_EQ(kelvane::ChoosePrinter(printer, false, &reason), kelvane::kPrinterHeld) << reason;
  EXPECT_EQ(reason, "");
  EXPECT_EQ(printer.logPixelsX, 600);
  // horzRes is the A4 printable width at 600 DPI, not the paper width.
  EXPECT_EQ(printer.horzRes, platform::MakePageGeometry(platform::Paper::A4, 600).printableWidth);
}

}  // namespace
