// kelvane scan over many inputs and pages: every page of a file read and named with its page,
// a page that cannot be decoded named and the others read, names reserved across inputs and
// within the file system's limit before any is written, strip files of an earlier run kept
// without --force, a missing output folder made, names escaped in every message, a PDF page
// rasterised alike at every resolution, a run's pages and time bounded and its progress told,
// its memory shared out among the files read at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/page_images/page_files.h"
#include "tests/support/image_pages_pdf.h"
#include "tests/support/kelvane_tool.h"
#include "tests/support/memory_limit.h"
#include "tests/support/scan_simulator.h"
#include "tests/support/temp_dir.h"

namespace {

using kelvane_test::CommandResult;
using kelvane_test::Count;
using kelvane_test::Kelvane;
using kelvane_test::kExamples;
using kelvane_test::Quote;
using kelvane_test::TempDir;

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The example layout printed at 600 DPI as PNG, its top 2.2 inches (six strips) kept, once for
// the suite.
class ScanInputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    const std::string full = folder_->File("full.png");
    const CommandResult print =
        Kelvane("print " + Quote(kExamples + "example.dcl") + " --dpi 600 --output " + Quote(full));
    ASSERT_EQ(print.status, 0) << print.err;
    kelvane_test::Grey page;
    ASSERT_TRUE(kelvane_test::ReadPngGrey(full.c_str(), page));
    page.height = 1320;
    page.pixels.resize(static_cast<size_t>(page.width) * page.height);
    top_ = new kelvane_test::Grey(page);
    ASSERT_TRUE(kelvane_test::WritePngGrey(Row().c_str(), page));
  }
  static void TearDownTestSuite() {
    delete folder_;
    delete top_;
  }
  static std::string Row() { return folder_->File("row.png"); }
  // The row of cards as the pages of a TIFF.
  static std::string RowPages(const TempDir& dir, const std::string& name, size_t pages) {
    const std::string tiff = dir.File(name);
    EXPECT_TRUE(kelvane_test::WriteTiffPages(tiff, std::vector(pages, top_->pixels),
                                             static_cast<uint32_t>(top_->width),
                                             static_cast<uint32_t>(top_->height), COMPRESSION_LZW));
    return tiff;
  }
  static TempDir* folder_;
  static kelvane_test::Grey* top_;
};
TempDir* ScanInputs::folder_ = nullptr;
kelvane_test::Grey* ScanInputs::top_ = nullptr;

TEST_F(ScanInputs, EveryPageOfATiffIsReadAndNamedWithItsPage) {
  TempDir dir;
  const std::string tiff = dir.File("pages.tif");
  ASSERT_TRUE(kelvane_test::WriteTiffPages(tiff, {top_->pixels, top_->pixels},
                                           static_cast<uint32_t>(top_->width),
                                           static_cast<uint32_t>(top_->height), COMPRESSION_LZW));
  const CommandResult scan =
      Kelvane("scan " + Quote(tiff) + " --output-dir " + Quote(dir.File("out")));
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(Count(scan.out, "pages.tif page 1: strip"), 6u) << scan.out;
  EXPECT_EQ(Count(scan.out, "pages.tif page 2: strip"), 6u) << scan.out;
  EXPECT_EQ(Names(dir.File("out")),
            (std::vector<std::string>{"pages-p1-01.raw", "pages-p1-02.raw", "pages-p1-03.raw",
                                      "pages-p1-04.raw", "pages-p1-05.raw", "pages-p1-06.raw",
                                      "pages-p2-01.raw", "pages-p2-02.raw", "pages-p2-03.raw",
                                      "pages-p2-04.raw", "pages-p2-05.raw", "pages-p2-06.raw"}));
}

TEST_F(ScanInputs, NamesAreUniqueAcrossInputsAndWithinTheFileSystemsLimit) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("a"));
  std::filesystem::create_directories(dir.File("b"));
  std::filesystem::copy_file(Row(), dir.File("a/scan.png"));
  std::filesystem::copy_file(Row(), dir.File("b/scan.png"));
  const std::string longName = dir.File(std::string(250, 'x') + ".png");
  std::filesystem::copy_file(Row(), longName);
  // The folder is made: its parent exists.
  const std::string out = dir.File("strips");
  const CommandResult scan =
      Kelvane("scan " + Quote(dir.File("a/scan.png")) + " " + Quote(dir.File("b/scan.png")) + " " +
              Quote(longName) + " --output-dir " + Quote(out));
  EXPECT_EQ(scan.status, 0) << scan.err;
  const std::vector<std::string> names = Names(out);
  ASSERT_EQ(names.size(), 18u);
  for (const std::string& name : names) EXPECT_LE(name.size(), 255u) << name;
  // Reported in the order given, each input's strips under names of their own.
  EXPECT_LT(scan.out.find("a/scan.png: strip 6"), scan.out.find("b/scan.png: strip 1"));
  EXPECT_EQ(Count(scan.out, " -> "), 18u);

  const CommandResult twice = Kelvane("scan " + Quote(Row()) + " " + Quote(Row()) +
                                      " --output-dir " + Quote(dir.File("twice")));
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("given twice"), std::string::npos) << twice.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("twice")));
  const CommandResult orphan =
      Kelvane("scan " + Quote(Row()) + " --output-dir " + Quote(dir.File("none/strips")));
  EXPECT_EQ(orphan.status, 1);
  EXPECT_NE(orphan.err.find("its parent must exist"), std::string::npos) << orphan.err;
}

TEST_F(ScanInputs, ControlCharactersAreEscapedInEveryMessage) {
  TempDir dir;
  const std::string odd = dir.File("scan\x1b]0;owned\x07.png");
  std::filesystem::copy_file(Row(), odd);
  const std::string noise = dir.File("noise\x1b[2J.png");
  dir.Write("noise\x1b[2J.png", {'n', 'o'});
  const CommandResult scan = Kelvane("scan " + Quote(odd) + " " + Quote(noise) + " --output-dir " +
                                     Quote(dir.File("out")));
  EXPECT_EQ(scan.status, 1);
  EXPECT_EQ(scan.out.find('\x1b'), std::string::npos) << scan.out;
  EXPECT_EQ(scan.err.find('\x1b'), std::string::npos) << scan.err;
  EXPECT_EQ(Count(scan.out, "\\x1B]0;owned\\x07.png: strip"), 6u) << scan.out;
  // One line, in the tool's own form.
  EXPECT_EQ(scan.err,
            "kelvane: " + dir.File("noise\\x1B[2J.png") +
                ": not an image that can be read (PNG, JPEG, TIFF, PNM/PBM, BMP or PDF)\n");
}

// The row of cards as a PDF page that is more than its image (a mark beside it), so that it is
// rasterised: every resolution finds the same strips, 1.5 and 2.5 times the image's too.
TEST_F(ScanInputs, APdfPageReadsAlikeAtEveryResolution) {
  TempDir dir;
  const std::string w = std::to_string(top_->width * 72.0 / 600);
  const std::string h = std::to_string(top_->height * 72.0 / 600);
  const std::vector<uint8_t> data = kelvane_test::Deflated(top_->pixels);
  const std::string image = kelvane_test::PdfStream(
      "/Type /XObject /Subtype /Image /Width " + std::to_string(top_->width) + " /Height " +
          std::to_string(top_->height) +
          " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
      std::string(data.begin(), data.end()));
  const std::string pdf = kelvane_test::PdfBytes(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
           "] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >> >>",
       kelvane_test::PdfStream("", "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q 0 g 2 2 3 3 re f"),
       image});
  std::vector<uint8_t> bytes(pdf.begin(), pdf.end());
  const std::string path = dir.Write("row.pdf", bytes);
  for (int dpi : {600, 900, 1500, 1800}) {
    SCOPED_TRACE(dpi);
    const CommandResult scan = Kelvane("scan " + Quote(path) + " --dpi " + std::to_string(dpi) +
                                       " --force --output-dir " + Quote(dir.File("out")));
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(Count(scan.out, " -> "), 6u) << scan.out << scan.err;
  }
}

// A scanner's PDF whose second page cannot be decoded: named with why, and the first and the
// third read and written.
TEST_F(ScanInputs, APageThatCannotBeDecodedIsNamedAndTheOthersRead) {
  TempDir dir;
  const std::string pdf = kelvane_test::ImagePagesPdf({{top_}, {top_, true}, {top_}}, 600);
  const std::string path = dir.Write("pages.pdf", std::vector<uint8_t>(pdf.begin(), pdf.end()));
  const CommandResult scan =
      Kelvane("scan " + Quote(path) + " --output-dir " + Quote(dir.File("out")));
  EXPECT_EQ(scan.status, 1) << scan.err;
  EXPECT_NE(scan.err.find("kelvane: " + path + " page 2: the page's image cannot be decoded"),
            std::string::npos)
      << scan.err;
  EXPECT_EQ(Count(scan.out, "pages.pdf page 1: strip"), 6u) << scan.out;
  EXPECT_EQ(Count(scan.out, "pages.pdf page 2: strip"), 0u) << scan.out;
  EXPECT_EQ(Count(scan.out, "pages.pdf page 3: strip"), 6u) << scan.out;
  const std::vector<std::string> names = Names(dir.File("out"));
  EXPECT_EQ(names.size(), 12u);
  EXPECT_EQ(names.front(), "pages-p1-01.raw");
  EXPECT_EQ(names.back(), "pages-p3-06.raw");
}

// x.tif of two pages writes x-p1-NN and x-p2-NN; beside it x-p1.png would write x-p1-NN too
// (one strip file each for two strips read, 12 files for 18 strips): both take tagged names.
TEST_F(ScanInputs, NamesAreReservedAcrossEveryPageBeforeAnyIsWritten) {
  TempDir dir;
  const std::string tiff = RowPages(dir, "x.tif", 2);
  std::filesystem::copy_file(Row(), dir.File("x-p1.png"));
  const CommandResult scan = Kelvane("scan " + Quote(tiff) + " " + Quote(dir.File("x-p1.png")) +
                                     " --output-dir " + Quote(dir.File("out")));
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(Count(scan.out, " -> "), 18u) << scan.out;
  EXPECT_EQ(Names(dir.File("out")).size(), 18u);
}

TEST_F(ScanInputs, StripFilesOfAnEarlierRunAreReplacedOnlyWithForce) {
  TempDir dir;
  const std::string out = dir.File("out");
  const std::string scan = "scan " + Quote(Row()) + " --output-dir " + Quote(out);
  ASSERT_EQ(Kelvane(scan).status, 0);
  const std::vector<uint8_t> strip = kelvane_test::ReadFile(out + "/row-03.raw");
  dir.Write("out/row-03.raw", {'k', 'e', 'e', 'p'});
  dir.Write("out/row-notes.raw", {'n'});  // not a strip file's name: no matter

  const CommandResult again = Kelvane(scan);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find(out + "/row-01.raw: already exists (--force replaces it)"),
            std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find(out + "/row-03.raw: already exists"), std::string::npos) << again.err;
  EXPECT_EQ(again.err.find("row-notes.raw"), std::string::npos) << again.err;
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(kelvane_test::ReadFile(out + "/row-03.raw"),
            (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));

  const CommandResult forced = Kelvane(scan + " --force");
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(kelvane_test::ReadFile(out + "/row-03.raw"), strip);
}

// A file of many pages says each page as it is read, on stderr; the run reads at most
// --max-pages pages and starts none after --max-seconds.
TEST_F(ScanInputs, PagesAreToldAsTheyAreReadAndTheRunIsBounded) {
  TempDir dir;
  const std::string tiff = RowPages(dir, "pages.tif", 3);
  const std::string out = " --output-dir " + Quote(dir.File("out"));
  const CommandResult scan = Kelvane("scan " + Quote(tiff) + out);
  EXPECT_EQ(scan.status, 0) << scan.err;
  const size_t first = scan.err.find(tiff + ": page 1 of 3 read\n");
  const size_t second = scan.err.find(tiff + ": page 2 of 3 read\n");
  const size_t third = scan.err.find(tiff + ": page 3 of 3 read\n");
  EXPECT_NE(first, std::string::npos) << scan.err;
  EXPECT_LT(first, second) << scan.err;
  EXPECT_LT(second, third) << scan.err;
  EXPECT_NE(third, std::string::npos) << scan.err;

  const CommandResult pages =
      Kelvane("scan " + Quote(tiff) + " " + Quote(Row()) + " --max-pages 3" + " --output-dir " +
              Quote(dir.File("bounded")));
  EXPECT_EQ(pages.status, 1);
  EXPECT_NE(pages.err.find("the inputs hold 4 pages, more than the 3 one run reads "
                           "(--max-pages raises the bound)"),
            std::string::npos)
      << pages.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("bounded")));

  // The first page is read whatever the bound; none is started after it.
  const CommandResult timed = Kelvane("scan " + Quote(tiff) + " --max-seconds 0.001 --force" + out);
  EXPECT_EQ(timed.status, 1);
  EXPECT_NE(timed.err.find(tiff + " page 2: not read, nor the pages after it: the run's bound of "
                                  "0.001 seconds is reached (--max-seconds raises it)"),
            std::string::npos)
      << timed.err;
  EXPECT_EQ(Count(timed.out, " -> "), 6u) << timed.out;
}

// A page of 14000 x 20000 pixels (280 MB as grey), the row of cards at its top.
std::string LargePage(const TempDir& dir, const kelvane_test::Grey& row, const std::string& name) {
  kelvane_test::Grey page{14000, 20000, std::vector<uint8_t>(14000u * 20000u, 255)};
  for (int y = 0; y < row.height; ++y)
    std::copy_n(row.pixels.begin() + static_cast<ptrdiff_t>(y) * row.width, row.width,
                page.pixels.begin() + static_cast<ptrdiff_t>(y) * page.width);
  const std::string path = dir.File(name);
  EXPECT_TRUE(kelvane_test::WritePngGrey(path.c_str(), page, 600));
  return path;
}

// Under an address-space limit that holds one large page but not two: the files are read one
// after the other (both read at once failed, status 134, nothing written). Where even one does
// not fit, its file says so and the others are read (status 134 too, every file lost).
TEST_F(ScanInputs, FilesAreReadTogetherOnlyWhileTheirPagesFitInMemory) {
  if (!kelvane_test::kMemoryLimitsApply) GTEST_SKIP() << "no memory limit holds the sanitizer";
  TempDir dir;
  const std::string one = LargePage(dir, *top_, "one.png");
  const std::string two = dir.File("two.png");
  std::filesystem::copy_file(one, two);
  const CommandResult both = kelvane_test::RunCommand(
      kelvane_test::ShellMemoryLimit(size_t{560} << 20) + kelvane_test::kTool + " scan " +
      Quote(one) + " " + Quote(two) + " --output-dir " + Quote(dir.File("both")));
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(Count(both.out, " -> "), 12u) << both.out;

  const CommandResult tight = kelvane_test::RunCommand(
      kelvane_test::ShellMemoryLimit(size_t{320} << 20) + kelvane_test::kTool + " scan " +
      Quote(one) + " " + Quote(Row()) + " --output-dir " + Quote(dir.File("short")));
  EXPECT_EQ(tight.status, 1) << tight.err;
  EXPECT_NE(tight.err.find("kelvane: " + one + ": not read to its end: out of memory"),
            std::string::npos)
      << tight.err;
  EXPECT_EQ(Count(tight.out, "row.png: strip"), 6u) << tight.out;
  EXPECT_EQ(Names(dir.File("short")).size(), 6u);
}

}  // namespace
