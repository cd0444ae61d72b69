/*
 * Checks that a page composed on a PrinterDevice comes out as the same bitmap in every file format
 * the file sinks write. Compose draws one fixed page to a path, and the path's extension picks the
 * sink. The PBM output is the reference: the PDF is rasterized by pdftoppm and the PNG is decoded
 * by the test PNG reader, then each is compared with it through ReadPbm, ReadPng and
 * FirstDifference. PageFilesTest gives each test its own temporary directory and keeps it when the
 * test fails. The last test checks that a path that cannot be created and a second PNG page both
 * fail with a reason and leave an existing file untouched.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/print/file_page_sinks.h"
#include "platform/print/printer_device.h"
#include "tests/support/png_page.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Packed like a PBM raster: each row takes (width + 7) / 8 bytes, with pixel 0 in the top bit.
// ReadPbm and ReadPng both fill this layout, so FirstDifference can compare them byte for byte.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rows;  // first pixel in the top bit, 1 = ink, padding bits 0
};

// Returns false on a magic other than binary "P4" or on a short raster. Text PBM headers and
// comments in the header are not handled.
bool ReadPbm(const fs::path& path, Bitmap& out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic >> out.width >> out.height;
  // Skips the single whitespace byte between the height and the raster. Without it, the first
  // raster byte would be lost.
  in.get();
  if (magic != "P4" || !in) return false;
  // For example, 13 x 3 gives 2 bytes per row and 6 bytes in all.
  const size_t size = static_cast<size_t>((out.width + 7) / 8) * out.height;
  out.rows.resize(size);
  in.read(reinterpret_cast<char*>(out.rows.data()), static_cast<std::streamsize>(size));
  if (!in) return false;
  // Clear the bits past the width, which writers fill as they like.
  if (const int tail = out.width % 8; tail != 0) {
    // For a width of 13 the tail is 5 and the mask is 0xFF << 3 = 0xF8, which keeps the five real
    // pixels of the last byte. Writers' padding then cannot show up as a difference.
    const int bytes = (out.width + 7) / 8;
    for (int y = 0; y < out.height; ++y)
      out.rows[static_cast<size_t>(y) * bytes + bytes - 1] &=
          static_cast<uint8_t>(0xFF << (8 - tail));
  }
  return true;
}

// Keeps the PNG header fields next to the pixels, so tests can check bit depth, colour type and
// resolution as well as content.
struct PngInfo {
  Bitmap bitmap;
  int bitDepth = 0;
  int colourType = 0;
  png_uint_32 xPerMetre = 0, yPerMetre = 0;
};

// Returns false only when the file cannot be read. The pixels are converted through PageOfPng into
// the packed layout of Bitmap.
bool ReadPng(const fs::path& path, PngInfo& info) {
  kelvane_test::PngFile png;
  if (!kelvane_test::ReadPngFile(path, png)) return false;
  info.bitDepth = png.bitDepth;
  info.colourType = png.colourType;
  info.xPerMetre = png.xPerMetre;
  info.yPerMetre = png.yPerMetre;
  const kelvane_test::CapturedPage page = kelvane_test::PageOfPng(std::move(png));
  info.bitmap.width = page.width;
  info.bitmap.height = page.height;
  info.bitmap.rows = page.bits;
  return true;
}

// First differing pixel, for a readable failure.
std::string FirstDifference(const Bitmap& a, const Bitmap& b) {
  // Sizes are checked first, because with different widths the rows have different strides and a
  // byte comparison would be meaningless.
  if (a.width != b.width || a.height != b.height) {
    std::ostringstream s;
    s << "size " << a.width << "x" << a.height << " vs " << b.width << "x" << b.height;
    return s.str();
  }
  // Whole bytes are XORed, padding included. This is why ReadPbm clears the tail bits.
  const int bytes = (a.width + 7) / 8;
  long differing = 0;
  std::string first;
  for (int y = 0; y < a.height; ++y)
    for (int i = 0; i < bytes; ++i) {
      const uint8_t d =
          a.rows[static_cast<size_t>(y) * bytes + i] ^ b.rows[static_cast<size_t>(y) * bytes + i];
      if (!d) continue;
      // Popcount of the XOR counts the differing pixels in this byte. The x reported is the byte's
      // first pixel, i * 8, not the exact pixel.
      differing += __builtin_popcount(d);
      if (first.empty()) first = "first at x=" + std::to_string(i * 8) + " y=" + std::to_string(y);
    }
  // An empty string means the bitmaps are equal, which is what the tests expect with EXPECT_EQ.
  return differing == 0 ? "" : std::to_string(differing) + " pixels differ, " + first;
}

class PageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and different tests from sharing a
    // directory.
    dir_ = fs::temp_directory_path() /
           ("kelvane-page-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a failed earlier run left behind, since TearDown keeps the directory on failure.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // The files stay for a look when the test fails.
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // Composes the same page on a printer device printing to path: dots of a random 1-bit
  // bitmap, lines at the printable area's four edges, and text.
  static bool Compose(const PageGeometry& g, const fs::path& path, std::string* error = nullptr) {
    // Each step runs only while the previous one succeeded, so the first failure's reason reaches
    // error. Returns false at once when the path's extension is not a known file type.
    PageFileType type;
    if (!PageFileTypeOf(path, type)) return false;
    const auto device = PrinterDevice::Create(g, MakeFilePageSink(type, path));
    DeviceResult result = device->StartDocument();
    if (result) result = device->StartPage();
    if (result) {
      // The fixed seed makes every Compose call draw identical dots, so pages composed for
      // different formats can be compared pixel for pixel.
      std::mt19937 random(7);
      // A stride of 124 bytes holds the 989 pixels of a row, since (989 + 7) / 8 = 124. There are
      // 44 rows.
      std::vector<uint8_t> rows(124 * 44);
      for (auto& b : rows) b = static_cast<uint8_t>(random());
      const bool inkOf[2] = {true, false};  // 0 bits are dots, as in a strip bitmap
      BitmapRows bitmap;
      bitmap.width = 989;
      bitmap.height = 44;
      bitmap.inkOfIndex = inkOf;
      bitmap.rows = rows.data();
      bitmap.lineCount = 44;
      const SourceRect whole{0, 0, 989, 44};
      EXPECT_TRUE(device->DrawBitmap(0, 0, whole, bitmap));
      // A second copy ends exactly at the bottom-right corner of the printable area, so placement
      // at both ends is covered.
      EXPECT_TRUE(
          device->DrawBitmap(g.printableWidth - 989, g.printableHeight - 44, whole, bitmap));
      // The frame lies on the outermost printable pixels, so any shift or crop of the printable
      // area changes the result.
      for (int x = 0; x < g.printableWidth; ++x) {
        device->SetPixel(x, 0, true);
        device->SetPixel(x, g.printableHeight - 1, true);
      }
      for (int y = 0; y < g.printableHeight; ++y) {
        device->SetPixel(0, y, true);
        device->SetPixel(g.printableWidth - 1, y, true);
      }
      // The box is scaled from 300 DPI. At 600 DPI the right edge is 100 + 975 * 2 = 2050.
      const TextBox box{100, 200, 100 + 975 * g.dpi / 300, 200 + 337 * g.dpi / 300};
      EXPECT_TRUE(device->DrawText("Kelvane test page\r\nwith two lines and some wrapping words",
                                   box, {TextAlign::Centre, /*wordBreak=*/true, /*clip=*/true}));
      result = device->EndPage();
      if (result) result = device->EndDocument();
    }
    if (!result && error) *error = result.Error();
    return result.Ok();
  }

  fs::path dir_;
};

}  // namespace

// pdftoppm renders the PDF at the page's own DPI as a 1-bit PBM named poppler.pbm. That file must
// match the PBM the PBM sink wrote.
TEST_F(PageFilesTest, PdfRasterizedByPopplerEqualsTheComposedPage) {
  for (int dpi : {300, 600}) {
    SCOPED_TRACE(dpi);
    // Both papers are covered: Letter at 300 DPI and A4 at 600 DPI.
    const PageGeometry g = MakePageGeometry(dpi == 300 ? Paper::Letter : Paper::A4, dpi);
    const fs::path pdf = dir_ / "page.pdf";
    const fs::path pbm = dir_ / "page.pbm";
    ASSERT_TRUE(Compose(g, pdf));
    ASSERT_TRUE(Compose(g, pbm));
    const std::string command = "pdftoppm -r " + std::to_string(dpi) + " -mono -singlefile '" +
                                pdf.string() + "' '" + (dir_ / "poppler").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Bitmap composed, rendered;
    ASSERT_TRUE(ReadPbm(pbm, composed));
    ASSERT_TRUE(ReadPbm(dir_ / "poppler.pbm", rendered));
    EXPECT_EQ(composed.width, g.paperWidth);
    EXPECT_EQ(composed.height, g.paperHeight);
    // The page holds the paper's whole pixels (A4 at 600 DPI: 4960 of 4960.6); poppler also
    // renders the partial pixel at the edge, which must be paper.
    ASSERT_LE(rendered.width - composed.width, 1);
    ASSERT_LE(rendered.height - composed.height, 1);
    // cut starts as the composed page and takes the rendered pixel wherever the two overlap.
    // Rendered pixels past the composed size only add to edgeInk, so cut is the rendering cropped
    // to the page.
    Bitmap cut = composed;
    const int cutBytes = (cut.width + 7) / 8;
    const int renderedBytes = (rendered.width + 7) / 8;
    long edgeInk = 0;
    for (int y = 0; y < rendered.height; ++y)
      for (int x = 0; x < rendered.width; ++x) {
        const bool ink =
            (rendered.rows[static_cast<size_t>(y) * renderedBytes + x / 8] >> (7 - x % 8)) & 1;
        if (x >= cut.width || y >= cut.height) {
          edgeInk += ink;
        } else if (ink) {
          cut.rows[static_cast<size_t>(y) * cutBytes + x / 8] |=
              static_cast<uint8_t>(0x80 >> (x % 8));
        } else {
          cut.rows[static_cast<size_t>(y) * cutBytes + x / 8] &=
              static_cast<uint8_t>(~(0x80 >> (x % 8)));
        }
      }
    EXPECT_EQ(edgeInk, 0);
    EXPECT_EQ(FirstDifference(composed, cut), "");

    // One 1-bit DeviceGray image and nothing else: no RGB black and no transparency group,
    // which colour drivers print as a mix of inks.
    const std::string list = (dir_ / "images.txt").string();
    // pdfimages -list prints a header, a rule, then one line per image, so the third line is the
    // only image expected.
    ASSERT_EQ(std::system(("pdfimages -list '" + pdf.string() + "' > '" + list + "'").c_str()), 0);
    std::ifstream listed(list);
    std::string header, rule, line, extra;
    std::getline(listed, header);
    std::getline(listed, rule);
    std::getline(listed, line);
    EXPECT_FALSE(std::getline(listed, extra)) << "a second image: " << extra;
    // page num type width height color comp bpc enc interp object id x-ppi y-ppi ...
    std::istringstream fields(line);
    std::string page, num, type, width, height, color, comp, bpc, enc, interp, object, id, xppi;
    fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >>
        object >> id >> xppi;
    EXPECT_EQ(type + " " + color + " " + comp + " " + bpc + " " + interp, "image gray 1 1 no");
    // The image is one paper pixel wider than the printable area on each side. Letter at 300 DPI
    // gives 2550 - 2 * 60 + 2 = 2432.
    EXPECT_EQ(width, std::to_string(g.printableWidth + 2));  // with its frame of paper
    EXPECT_EQ(height, std::to_string(g.printableHeight + 2));
    EXPECT_EQ(xppi, std::to_string(dpi));
    // The raw PDF bytes are searched for colour operators and groups that would show colour or
    // transparency content.
    std::ifstream raw(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(raw)), {});
    EXPECT_EQ(bytes.find("/Group"), std::string::npos);
    EXPECT_EQ(bytes.find("/DeviceRGB"), std::string::npos);
    EXPECT_EQ(bytes.find(" rg"), std::string::npos);
    EXPECT_NE(bytes.find("/ColorSpace /DeviceGray /BitsPerComponent 1"), std::string::npos);
  }
}

TEST_F(PageFilesTest, PngDecodesToTheComposedPageWithItsResolution) {
  const PageGeometry g = MakePageGeometry(Paper::Letter, 600);
  ASSERT_TRUE(Compose(g, dir_ / "page.png"));
  ASSERT_TRUE(Compose(g, dir_ / "page.pbm"));
  PngInfo png;
  Bitmap composed;
  ASSERT_TRUE(ReadPng(dir_ / "page.png", png));
  ASSERT_TRUE(ReadPbm(dir_ / "page.pbm", composed));
  EXPECT_EQ(png.bitDepth, 1);
  EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_GRAY);
  EXPECT_EQ(png.xPerMetre, 23622u);  // 600 / 0.0254
  EXPECT_EQ(png.yPerMetre, 23622u);
  EXPECT_EQ(FirstDifference(composed, png.bitmap), "");
  // The printable area's corner lies at the margin.
  const int bytes = (composed.width + 7) / 8;
  auto ink = [&](int x, int y) {
    return (composed.rows[static_cast<size_t>(y) * bytes + x / 8] >> (7 - x % 8)) & 1;
  };
  // The printable area starts exactly at the margin and ends one pixel before offset plus
  // printable size, with paper just outside it.
  EXPECT_TRUE(ink(g.offsetX, g.offsetY));
  EXPECT_FALSE(ink(g.offsetX - 1, g.offsetY));
  EXPECT_FALSE(ink(g.offsetX, g.offsetY - 1));
  EXPECT_TRUE(ink(g.offsetX + g.printableWidth - 1, g.offsetY + g.printableHeight - 1));
  EXPECT_FALSE(ink(g.offsetX + g.printableWidth, g.offsetY + g.printableHeight - 1));
}

TEST_F(PageFilesTest, FailuresAreReportedAndKeepTheOldFile) {
  const PageGeometry g = MakePageGeometry(Paper::Letter, 300);
  std::string error;
  // The parent directory "missing" does not exist, so the sink's failure reason is passed back
  // through Compose.
  EXPECT_FALSE(Compose(g, dir_ / "missing" / "page.pdf", &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;

  // A second page in a PNG file is refused; the file written before stays as it was.
  const fs::path png = dir_ / "page.png";
  // Contents the failed write must not replace.
  std::ofstream(png) << "old";
  auto device = PrinterDevice::Create(g, MakeFilePageSink(PageFileType::Png, png));
  ASSERT_TRUE(device->StartDocument());
  ASSERT_TRUE(device->StartPage());
  ASSERT_TRUE(device->EndPage());
  ASSERT_TRUE(device->StartPage());
  // The first page is accepted and the second page's EndPage fails. EndDocument then returns the
  // same stored reason.
  EXPECT_EQ(device->EndPage().Error(), "a PNG file holds one page");
  EXPECT_EQ(device->EndDocument().Error(), "a PNG file holds one page");
  // Destroying the device ends its use of the sink before the file is read back.
  device.reset();
  std::ifstream in(png);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "old");
  int files = 0;
  // A count of 1 means page.png is the only entry left in the directory.
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1) << "no temporary file is left behind";
}
