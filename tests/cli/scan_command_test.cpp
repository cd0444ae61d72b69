// kelvane scan on pages printed by kelvane print: the page files themselves, in every image
// format and as PDFs, and simulated flatbed scans of them (seeded).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/kelvane_tool.h"
#include "tests/support/run_command.h"
#include "tests/support/scan_simulator.h"
#include "tests/support/spoiled_strip.h"
#include "tests/support/temp_dir.h"
#include "varnlib/strip/strip_loader.h"

namespace {

using kelvane_test::CommandResult;
using kelvane_test::Count;
using kelvane_test::Grey;
using kelvane_test::Kelvane;
using kelvane_test::kExamples;
using kelvane_test::Quote;
using kelvane_test::ReadFile;
using kelvane_test::RunCommand;
using kelvane_test::ScanSettings;
using kelvane_test::TempDir;

// The raw strip the print job makes of a strip file: what a scan must read back.
std::vector<uint8_t> PrintedRaw(const std::string& file) {
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  EXPECT_EQ(varn::LoadStrip(*image, (kExamples + file).c_str(), 300), 0) << file;
  return std::vector<uint8_t>(image->rawArea,
                              image->rawArea + (image->blockCount == 28 ? 2912 : 1872));
}

// The example layout printed once per resolution for the whole suite.
class ScanCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { folder_ = new TempDir; }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::string Page(int dpi, const char* type) {
    const std::string path = folder_->File("page" + std::to_string(dpi) + "." + type);
    if (!std::filesystem::exists(path)) {
      const CommandResult print = Kelvane("print " + Quote(kExamples + "example.dcl") + " --dpi " +
                                          std::to_string(dpi) + " --output " + Quote(path));
      EXPECT_EQ(print.status, 0) << print.err;
    }
    return path;
  }
  static TempDir* folder_;
};
TempDir* ScanCommand::folder_ = nullptr;

struct PageFile {
  int dpi;
  const char* type;
};

void PrintTo(const PageFile& c, std::ostream* out) {
  *out << c.type << " page at " << c.dpi << " dpi";
}

class PageFiles : public ScanCommand, public ::testing::WithParamInterface<PageFile> {};

TEST_P(PageFiles, ReadBackAsTheLayout) {
  const int dpi = GetParam().dpi;
  TempDir out;
  const CommandResult scan =
      Kelvane("scan " + Quote(Page(dpi, GetParam().type)) + " --output-dir " +
              Quote(out.path().string()) + " --expect " + Quote(kExamples + "example.dcl"));
  EXPECT_EQ(scan.status, 0) << scan.out << scan.err;
  EXPECT_EQ(Count(scan.out, "reads back ("), 24u) << scan.out;
  // Page order: card 1 top, card 1 bottom, card 2 top...
  const std::string stem = "page" + std::to_string(dpi);
  EXPECT_EQ(ReadFile(out.File(stem + "-01.raw")), PrintedRaw("card-long-1.bin"));
  EXPECT_EQ(ReadFile(out.File(stem + "-02.raw")), PrintedRaw("strip-short-1.raw"));
  EXPECT_EQ(ReadFile(out.File(stem + "-03.raw")), PrintedRaw("bitmap-long-1.bmp"));
  EXPECT_EQ(ReadFile(out.File(stem + "-24.raw")), PrintedRaw("bitmap-long-2.bmp"));
}

INSTANTIATE_TEST_SUITE_P(PrintedPages, PageFiles,
                         ::testing::Values(PageFile{300, "png"}, PageFile{300, "pdf"},
                                           PageFile{600, "png"}, PageFile{600, "pdf"},
                                           PageFile{1200, "png"}, PageFile{1200, "pdf"}),
                         [](const ::testing::TestParamInfo<PageFile>& p) {
                           return std::to_string(p.param.dpi) + "dpi_" + p.param.type;
                         });

TEST_F(ScanCommand, EveryImageFormatIsRead) {
  // ImageMagick, not the project, writes the other formats.
  for (const char* type : {"tif", "bmp", "pbm", "pgm", "jpg"}) {
    SCOPED_TRACE(type);
    TempDir out;
    const std::string file = out.File(std::string("page.") + type);
    ASSERT_EQ(RunCommand("convert " + Quote(Page(300, "png")) + " " + Quote(file)).status, 0);
    const CommandResult scan =
        Kelvane("scan " + Quote(file) + " --output-dir " + Quote(out.path().string()) +
                " --expect " + Quote(kExamples + "example.dcl"));
    EXPECT_EQ(scan.status, 0) << scan.out << scan.err;
    EXPECT_EQ(Count(scan.out, "reads back ("), 24u);
  }
}

struct ScanCase {
  const char* name;
  int printDpi, scanDpi;
  double degrees, blur, inkSpreadUm, noise;
  const char* type;  // png or jpg (quality 85)
  bool scratch;
};

void PrintTo(const ScanCase& c, std::ostream* out) {
  *out << c.name << ": print " << c.printDpi << " dpi, scan " << c.scanDpi << " dpi, " << c.degrees
       << " deg, blur " << c.blur << ", spread " << c.inkSpreadUm << " um, noise " << c.noise
       << ", " << c.type << (c.scratch ? ", scratched" : "");
}

// A scan of the page's first card (a long strip above a turned short one) and a margin round it.
ScanSettings FirstCardOnTheGlass(int printDpi, int scanDpi) {
  ScanSettings settings;
  settings.printDpi = printDpi;
  settings.scanDpi = scanDpi;
  settings.left = 0.1;
  settings.top = 0.1;
  settings.width = 3.6;
  settings.height = 1.85;
  return settings;
}

class ScannedPage : public ScanCommand, public ::testing::WithParamInterface<ScanCase> {};

// The first card of the page (a long strip above a turned short one) on the glass.
TEST_P(ScannedPage, ReadsTheCardBack) {
  const ScanCase& c = GetParam();
  Grey page;
  ASSERT_TRUE(kelvane_test::ReadPngGrey(Page(c.printDpi, "png").c_str(), page));
  ScanSettings settings = FirstCardOnTheGlass(c.printDpi, c.scanDpi);
  settings.degrees = c.degrees;
  settings.blur = c.blur;
  settings.inkSpreadUm = c.inkSpreadUm;
  settings.noise = c.noise;
  settings.seed = 13;
  // Scraped across the long strip between two sync marks (scan inches: the sheet less 0.1).
  if (c.scratch) settings.scratches.push_back({1.09, 0.15, 1.12, 0.40, 0.008, 255});
  const Grey scan = kelvane_test::SimulateScan(page, settings);
  TempDir out;
  const std::string file = out.File(std::string("scan.") + c.type);
  ASSERT_TRUE(std::string(c.type) == "jpg" ? kelvane_test::WriteJpegGrey(file.c_str(), scan, 85)
                                           : kelvane_test::WritePngGrey(file.c_str(), scan));
  const CommandResult result =
      Kelvane("scan " + Quote(file) + " --output-dir " + Quote(out.path().string()));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(Count(result.out, "scan." + std::string(c.type) + ": strip "), 2u) << result.out;
  // Print order, even upside down: the card's edge line below its bottom strip starts, as
  // the strips do, at the card's left edge.
  const std::vector<std::vector<uint8_t>> read = {ReadFile(out.File("scan-01.raw")),
                                                  ReadFile(out.File("scan-02.raw"))};
  EXPECT_EQ(read[0], PrintedRaw("card-long-1.bin")) << result.out;
  EXPECT_EQ(read[1], PrintedRaw("strip-short-1.raw")) << result.out;
  if (c.scratch) {
    // The scratched long strip (the first line) read back whole only through the code.
    const std::string first = result.out.substr(0, result.out.find('\n'));
    EXPECT_NE(first.find("long"), std::string::npos) << result.out;
    EXPECT_EQ(first.find(" 0 bytes corrected"), std::string::npos)
        << "the code repaired the scratch\n"
        << result.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scans, ScannedPage,
    ::testing::Values(ScanCase{"print600_scan600_skew_jpeg", 600, 600, 1.5, 0.5, 5, 4, "jpg",
                               false},
                      ScanCase{"print600_scan1200_skew", 600, 1200, -2, 0.8, 5, 5, "png", false},
                      ScanCase{"print300_scan600", 300, 600, 1, 0.5, 5, 4, "png", false},
                      ScanCase{"print1200_scan600", 1200, 600, -1, 0.5, 0, 4, "png", false},
                      ScanCase{"upside_down", 600, 600, 181, 0.5, 5, 4, "png", false},
                      ScanCase{"scratch", 600, 600, 0.3, 0.5, 3, 3, "png", true}),
    [](const ::testing::TestParamInfo<ScanCase>& p) { return std::string(p.param.name); });

struct TonerCase {
  const char* name;
  int printDpi;
  double inkSpreadUm;  // as printed, a side
  const char* advice;  // what the page's line ends with; nullptr: no advice
};

void PrintTo(const TonerCase& c, std::ostream* out) {
  *out << c.name << ": print " << c.printDpi << " dpi, spread " << c.inkSpreadUm << " um";
}

class TonerOnThePage : public ScanCommand, public ::testing::WithParamInterface<TonerCase> {};

// A scan of the first card of a page printed with thin, normal or heavy toner: each strip and
// the page say how large the data dots printed against what was drawn, and the page says what
// to do about toner too thin or too heavy.
TEST_P(TonerOnThePage, IsMeasuredAndNamed) {
  const TonerCase& c = GetParam();
  Grey page;
  ASSERT_TRUE(kelvane_test::ReadPngGrey(Page(c.printDpi, "png").c_str(), page));
  ScanSettings settings = FirstCardOnTheGlass(c.printDpi, 600);
  settings.degrees = 0.7;
  settings.blur = 0.5;
  settings.inkSpreadUm = c.inkSpreadUm;
  settings.noise = 3;
  settings.seed = 29;
  TempDir out;
  const std::string file = out.File("scan.png");
  ASSERT_TRUE(kelvane_test::WritePngGrey(file.c_str(), kelvane_test::SimulateScan(page, settings)));
  const CommandResult r =
      Kelvane("scan " + Quote(file) + " --output-dir " + Quote(out.path().string()));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Count(r.out, " um drawn (toner "), 3u) << "two strips and the page\n" << r.out;

  const size_t at = r.out.find("scan.png: 2 of 2 strips read; its data dots ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
  int dots = 0, drawn = 0, spread = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + line.find("data dots"),
                        "data dots %d um against %d um drawn (toner %d um a side)", &dots, &drawn,
                        &spread),
            3)
      << line;
  // A data dot is drawn a whole cell at 300 DPI and a quarter of one (half its side) finer.
  EXPECT_EQ(drawn, c.printDpi == 300 ? 85 : 42) << line;
  // The simulated toner: its spread, and the dot it leaves, grown or shrunk at both edges of a
  // side, less where neighbouring dots' ink overlaps.
  EXPECT_NEAR(spread, c.inkSpreadUm, 5) << line;
  EXPECT_GT((dots - drawn) * c.inkSpreadUm, 0) << line;
  EXPECT_GE(std::abs(dots - drawn), std::fabs(c.inkSpreadUm) - 3) << line;
  EXPECT_LE(std::abs(dots - drawn), 2 * std::fabs(c.inkSpreadUm) + 6) << line;
  if (c.advice == nullptr)
    EXPECT_EQ(line.find("toner is too"), std::string::npos) << line;
  else
    EXPECT_NE(line.find(c.advice), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Toners, TonerOnThePage,
    ::testing::Values(
        TonerCase{"thin", 300, -14,
                  "the toner is too thin (a worn cartridge or toner saving): print darker"},
        TonerCase{"normal", 300, 3, nullptr},
        TonerCase{"heavy", 300, 25, "the toner is too heavy: print lighter"},
        TonerCase{"heavy_fine_dots", 600, 25, "the toner is too heavy: print lighter"}),
    [](const ::testing::TestParamInfo<TonerCase>& p) { return std::string(p.param.name); });

TEST_F(ScanCommand, NothingToReadIsAFailure) {
  TempDir out;
  Grey blank{800, 600, std::vector<uint8_t>(800 * 600, 240)};
  const std::string file = out.File("blank.png");
  ASSERT_TRUE(kelvane_test::WritePngGrey(file.c_str(), blank));
  const std::string dir = " --output-dir " + Quote(out.path().string());
  CommandResult r = Kelvane("scan " + Quote(file) + dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("blank.png: no strip found"), std::string::npos) << r.err;

  const std::string notImage = out.Write("notes.png", {'h', 'e', 'l', 'l', 'o'});
  r = Kelvane("scan " + Quote(notImage) + dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("notes.png: not an image"), std::string::npos) << r.err;

  r = Kelvane("scan " + Quote(out.path().string()) + dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is a folder"), std::string::npos) << r.err;

  // A FIFO or a device is named as the other commands name it, and never waited on.
  const std::string fifo = out.File("fifo.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  r = Kelvane("scan " + Quote(fifo) + dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("fifo.png: is a FIFO, not a regular file"), std::string::npos) << r.err;
  r = Kelvane("scan /dev/zero" + dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/dev/zero: is a character device, not a regular file"), std::string::npos)
      << r.err;

  r = Kelvane("scan " + Quote(out.File("missing.png")) + dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No such file"), std::string::npos) << r.err;

  EXPECT_EQ(Kelvane("scan").status, 2);
  EXPECT_EQ(Kelvane("scan " + Quote(file) + " --dpi 5").status, 2);
}

TEST_F(ScanCommand, ExpectSaysWhichCardDoesNotReadBack) {
  // A page of the example layout checked against a layout whose first card has other strips.
  TempDir out;
  const std::string layout = out.File("other.dcl");
  ASSERT_EQ(Kelvane("layout new " + Quote(layout)).status, 0);
  std::vector<uint8_t> card = ReadFile(kExamples + "card-long-1.bin");
  card[100] ^= 0x5A;
  const std::string changed = out.Write("changed.bin", card);
  ASSERT_EQ(Kelvane("layout set " + Quote(layout) + " 1 --top " + Quote(changed) + " --bottom " +
                    Quote(kExamples + "strip-short-1.raw"))
                .status,
            0);
  const CommandResult r = Kelvane("scan " + Quote(Page(300, "png")) + " --output-dir " +
                                  Quote(out.path().string()) + " --expect " + Quote(layout));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("card 1 top strip changed.bin: NOT read back"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("card 1 bottom strip " + kExamples + "strip-short-1.raw: reads back"),
            std::string::npos)
      << r.out;
}

// A layout of one card, top and bottom strip files given, printed at 300 DPI to a PNG page.
std::string PrintOneCard(const TempDir& dir, const std::string& name, const std::string& top,
                         const std::string& bottom) {
  const std::string layout = dir.File(name + ".dcl");
  EXPECT_EQ(Kelvane("layout new " + Quote(layout)).status, 0);
  EXPECT_EQ(Kelvane("layout set " + Quote(layout) + " 1 --top " + Quote(top) + " --bottom " +
                    Quote(bottom) + " --print")
                .status,
            0);
  const std::string page = dir.File(name + ".png");
  const CommandResult print =
      Kelvane("print " + Quote(layout) + " --dpi 300 --output " + Quote(page));
  EXPECT_EQ(print.status, 0) << print.err;
  return layout;
}

TEST_F(ScanCommand, StripThatFailsTheCardChecksIsNotRead) {
  // Valid codewords throughout, as after a decode that landed on a wrong codeword: only the
  // data checksum tells.
  TempDir dir;
  const std::string spoiled = dir.Write(
      "spoiled.raw",
      kelvane_test::StripWithChangedHeaderChunk(ReadFile(kExamples + "card-long-1.bin"), 19, 0x08));
  const std::string layout = PrintOneCard(dir, "card", spoiled, kExamples + "strip-short-1.raw");
  const std::string out = dir.File("out");
  std::filesystem::create_directory(out);
  const CommandResult r = Kelvane("scan " + Quote(dir.File("card.png")) + " --output-dir " +
                                  Quote(out) + " --expect " + Quote(layout));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find(": not read: fails the card's data checksum: the data checksum (header "
                       "chunk bytes 19-20) is 0x"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Count(r.out, "card checks pass"), 1u) << r.out;
  EXPECT_FALSE(std::filesystem::exists(out + "/card-01.raw")) << "not written as read";
  EXPECT_EQ(ReadFile(out + "/card-02.raw"), PrintedRaw("strip-short-1.raw"));
  EXPECT_NE(r.out.find("card 1 top strip spoiled.raw: NOT read back"), std::string::npos) << r.out;
}

TEST_F(ScanCommand, FormBinWritesTheCardBinaries) {
  TempDir out;
  const CommandResult r = Kelvane("scan " + Quote(Page(300, "png")) + " --form bin --output-dir " +
                                  Quote(out.path().string()));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(out.File("page300-01.bin")), ReadFile(kExamples + "card-long-1.bin"));
  EXPECT_EQ(ReadFile(out.File("page300-02.bin")), ReadFile(kExamples + "card-short-1.bin"));
  EXPECT_EQ(ReadFile(out.File("page300-03.bin")), ReadFile(kExamples + "card-long-1.bin"));
  EXPECT_FALSE(std::filesystem::exists(out.File("page300-01.raw")));
  EXPECT_EQ(Kelvane("scan " + Quote(Page(300, "png")) + " --form card").status, 2);
}

TEST_F(ScanCommand, BytesAfterTheLastCodewordAreNeverPresentedAsChecked) {
  // The same strip twice, its spare bytes zero on the page and 0xFF in the layout expected.
  TempDir dir;
  std::vector<uint8_t> strip = ReadFile(kExamples + "strip-short-2.raw");
  const std::string zero = dir.Write("zero.raw", strip);
  for (size_t i = 1828; i < strip.size(); ++i) strip[i] = 0xFF;
  const std::string ones = dir.Write("ones.raw", strip);
  PrintOneCard(dir, "printed", zero, kExamples + "strip-long-3.raw");
  const std::string other = PrintOneCard(dir, "other", ones, kExamples + "strip-long-3.raw");
  const CommandResult r = Kelvane("scan " + Quote(dir.File("printed.png")) + " --output-dir " +
                                  Quote(dir.path().string()) + " --expect " + Quote(other));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(
      r.out.find("short, upright, skew 0.0 deg, 1.0 px/dot, scale 100.0%, data dots 85 um against "
                 "85 um drawn (toner +0 um a side): card checks pass; 0 "
                 "bytes "
                 "corrected, 0 erasures; the weakest codeword (header) could take 8 more "
                 "wrong bytes; the 44 bytes after the last codeword are unchecked (no "
                 "parity or checksum covers them), 0 of them doubtful"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("the 40 bytes after the last codeword are unchecked"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("printed.png: 2 of 2 strips read; the page's scale 100.0%; its data dots "
                       "85 um against 85 um drawn (toner +0 um a side)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("card 1 top strip ones.raw: reads back (" + dir.File("printed-01.raw") +
                       "): codewords match; 44 of the 44 unchecked bytes after them differ"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("card 1 bottom strip " + kExamples + "strip-long-3.raw: reads back (" +
                       dir.File("printed-02.raw") +
                       "): codewords match; the 40 unchecked bytes after them match too"),
            std::string::npos)
      << r.out;
}

}  // namespace
