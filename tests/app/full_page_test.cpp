// Full pages as the file printers write them: twelve cards with long strips in both columns,
// on Letter and A4 at every resolution, written as PNG and as PDF from one composed page. The
// PDF is read back by poppler. Every strip must equal the strip rendered on its own (bottom
// strips turned), every edge line must be whole, and nothing may be cut by the margins.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/print_job.h"
#include "platform/print/file_page_sinks.h"
#include "tests/app/strip_fixtures.h"
#include "tests/support/page_capture.h"
#include "tests/support/png_page.h"
#include "tests/support/strip_pixels.h"
#include "tests/support/temp_dir.h"

using namespace kelvane;
using kelvane_test::CapturedPage;
using kelvane_test::RenderedStrip;
using kelvane_test::StripFiles;
using kelvane_test::StripPixels;
using kelvane_test::TempDir;

namespace {

// A whole sheet, rows first pixel in the top bit, 1 = ink.
using Sheet = CapturedPage;

// Hands each page to both file printers: one composition, two files.
class BothFilesSink final : public platform::PageSink {
 public:
  BothFilesSink(const std::string& png, const std::string& pdf)
      : png_(platform::MakeFilePageSink(platform::PageFileType::Png, png)),
        pdf_(platform::MakeFilePageSink(platform::PageFileType::Pdf, pdf)) {}
  bool BeginDocument(const platform::PageGeometry& g, std::string& error) override {
    return png_->BeginDocument(g, error) && pdf_->BeginDocument(g, error);
  }
  bool WritePage(const platform::PageRaster& page, std::string& error) override {
    return png_->WritePage(page, error) && pdf_->WritePage(page, error);
  }
  bool EndDocument(std::string& error) override {
    return png_->EndDocument(error) && pdf_->EndDocument(error);
  }
  void AbortDocument() override {
    png_->AbortDocument();
    pdf_->AbortDocument();
  }

 private:
  std::unique_ptr<platform::PageSink> png_, pdf_;
};

struct PageCase {
  platform::Paper paper;
  int dpi;
};

void PrintTo(const PageCase& c, std::ostream* out) {
  *out << (c.paper == platform::Paper::A4 ? "A4" : "Letter") << " at " << c.dpi << " dpi";
}

class FullPageTest : public ::testing::TestWithParam<PageCase> {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    files_ = new StripFiles(kelvane_test::MakeStripFiles(folder_->path().string()));
  }
  static void TearDownTestSuite() {
    delete files_;
    delete folder_;
  }
  // The strip files, made once for all pages.
  static TempDir* folder_;
  static StripFiles* files_;
};
TempDir* FullPageTest::folder_ = nullptr;
StripFiles* FullPageTest::files_ = nullptr;

TEST_P(FullPageTest, EveryStripAndEdgeLineIsWholeInPngAndPdf) {
  const PageCase c = GetParam();
  const StripFiles& f = *files_;
  const std::string longs[3] = {f.longCard, f.longRaw, f.longBitmap};
  PrintLayout layout;
  layout.printDpi = c.dpi;
  for (int slot = 0; slot < kCardCount; ++slot) {
    SetCardField(layout.cards[slot].topFile, longs[slot % 3]);
    SetCardField(layout.cards[slot].bottomFile, longs[(slot + 1) % 3]);
    SetCardField(layout.cards[slot].cardText, "Card " + std::to_string(slot + 1));
  }

  TempDir out;
  const std::string png = out.File("page.png"), pdf = out.File("page.pdf");
  const platform::PageGeometry g = platform::MakePageGeometry(c.paper, c.dpi);
  PrinterContext printer;
  HoldPrinter(printer,
              platform::PrinterDevice::Create(g, std::make_unique<BothFilesSink>(png, pdf)));
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  const PrintReport report = RunPrintJob(layout, printer, *image);
  ASSERT_EQ(report.status, PrintReport::Status::Printed) << report.deviceError;
  for (const PrintIssue& issue : PrintIssues(report))
    ADD_FAILURE() << "card " << issue.card << ", " << issue.what << " " << issue.reason;
  EXPECT_EQ(report.stripsDrawn, 24);

  const std::string dpi = std::to_string(c.dpi);
  ASSERT_EQ(std::system(("pdftoppm -r " + dpi + " -mono -singlefile '" + pdf + "' '" +
                         out.File("poppler") + "'")
                            .c_str()),
            0);
  const Sheet fromPng = kelvane_test::ReadPngPage(png);
  const Sheet fromPdf = kelvane_test::ReadPbmPage(out.File("poppler.pbm"));
  const PageConstants k = PageConstantsFor(c.dpi);
  const StripPixels expected[3] = {RenderedStrip(longs[0], c.dpi), RenderedStrip(longs[1], c.dpi),
                                   RenderedStrip(longs[2], c.dpi)};
  for (const auto& [name, sheet] : {std::pair{"PNG", &fromPng}, {"PDF", &fromPdf}}) {
    SCOPED_TRACE(name);
    // The page raster is the paper rounded down to whole pixels; poppler rounds the sheet's
    // size in points up, so the PDF may show one more column or row, of paper only.
    ASSERT_GE(sheet->width, g.paperWidth);
    ASSERT_LE(sheet->width, g.paperWidth + 1);
    ASSERT_GE(sheet->height, g.paperHeight);
    ASSERT_LE(sheet->height, g.paperHeight + 1);
    for (int k12 = 0; k12 < kCardCount; ++k12) {
      SCOPED_TRACE(::testing::Message() << "card " << k12 + 1);
      for (int s : {2 * k12, 2 * k12 + 1}) {
        const bool bottom = s % 2 == 1;
        const int x = g.offsetX + StripX(s, c.dpi);
        const StripPixels& strip = expected[(k12 + (bottom ? 1 : 0)) % 3];
        EXPECT_EQ(
            kelvane_test::StripDifference(*sheet, strip, x, g.offsetY + StripY(s, c.dpi), bottom),
            "")
            << (bottom ? "bottom" : "top") << " strip";
        const int lineY = g.offsetY + EdgeLineY(s, c.dpi);
        ASSERT_LT(lineY, sheet->height);
        int inked = 0;
        for (int i = 0; i < k.edgeLineLength; ++i) inked += sheet->Ink(x + i, lineY);
        EXPECT_EQ(inked, k.edgeLineLength) << (bottom ? "bottom" : "top") << " edge line";
      }
    }
  }
  // Both files are the same sheet (the padding bits that end each row aside).
  long differing = 0;
  for (int y = 0; y < fromPdf.height; ++y)
    for (int x = 0; x < fromPdf.width; ++x) {
      const bool onPng = x < fromPng.width && y < fromPng.height;
      differing += (onPng && fromPng.Ink(x, y)) != fromPdf.Ink(x, y);
    }
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(
    LetterAndA4, FullPageTest,
    ::testing::Values(PageCase{platform::Paper::Letter, 300},
                      PageCase{platform::Paper::Letter, 600},
                      PageCase{platform::Paper::Letter, 1200}, PageCase{platform::Paper::A4, 300},
                      PageCase{platform::Paper::A4, 600}, PageCase{platform::Paper::A4, 1200}),
    [](const ::testing::TestParamInfo<PageCase>& tested) {
      return std::string(tested.param.paper == platform::Paper::A4 ? "A4_" : "Letter_") +
             std::to_string(tested.param.dpi);
    });

}  // namespace
