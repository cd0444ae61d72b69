// Page image files read through the library: the same page in every format gives the same grey
// pixels; every page of a TIFF and a PDF is read; and hostile files (declared sizes far beyond
// their data, more pages or images than are read, pages too large) are refused with a reason
// that names the bound, before their claimed size is allocated.
#include "platform/page_images/page_images.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/page_images/page_files.h"
#include "tests/support/image_pages_pdf.h"
#include "tests/support/memory_limit.h"
#include "tests/support/scan_simulator.h"
#include "tests/support/temp_dir.h"

namespace {

using kelvane_test::Deflated;
using kelvane_test::PdfBytes;
using kelvane_test::PdfStream;
using kelvane_test::PngBytes;
using kelvane_test::TempDir;

constexpr int kWidth = 240, kHeight = 160;

// A page with something on every row: a gradient with dark squares.
std::vector<uint8_t> TestPixels(int seed) {
  std::vector<uint8_t> pixels(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      pixels[y * kWidth + x] = ((x / 8 + y / 8 + seed) % 5 == 0) ? 0 : static_cast<uint8_t>(x + y);
  return pixels;
}

// A scanner's PDF of `pages` pages, page n the image of TestPixels(n) at 600 DPI.
std::string TestPixelsPdf(int pages) {
  std::vector<kelvane_test::Grey> images;
  for (int n = 0; n < pages; ++n) images.push_back({kWidth, kHeight, TestPixels(n)});
  std::vector<kelvane_test::ImagePage> list;
  for (const kelvane_test::Grey& image : images) list.push_back({&image});
  return kelvane_test::ImagePagesPdf(list, 600);
}

std::vector<uint8_t> Pixels(const platform::GreyPage& page) {
  std::vector<uint8_t> out;
  for (int y = 0; y < page.height; ++y)
    out.insert(out.end(), page.pixels.begin() + y * page.stride,
               page.pixels.begin() + y * page.stride + page.width);
  return out;
}

struct Read {
  bool opened = false;
  std::string error;
  std::vector<platform::GreyPage> pages;
};

Read ReadAll(const std::string& path, int pdfDpi = 0) {
  Read read;
  platform::PageImageOptions options;
  options.pdfDpi = pdfDpi;
  auto file = platform::PageImageFile::Open(path, options, read.error);
  read.opened = file != nullptr;
  if (!file) return read;
  for (int n = 1; n <= file->PageCount(); ++n) {
    platform::GreyPage page;
    if (!file->ReadPage(n, page, read.error)) return read;
    read.pages.push_back(std::move(page));
  }
  return read;
}

std::string WriteText(const TempDir& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir.File(name), std::ios::binary) << bytes;
  return dir.File(name);
}

// A PDF page of pageW x pageH points drawing `content` with the given resources.
std::string PdfPage(const std::string& mediaBox, const std::string& content,
                    const std::vector<std::string>& more = {}, const std::string& resources = "") {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox +
                                          "] /Contents 4 0 R /Resources << " + resources + " >> >>",
                                      PdfStream("", content)};
  objects.insert(objects.end(), more.begin(), more.end());
  return PdfBytes(objects);
}

std::string GreyImageObject(int width, int height, const std::vector<uint8_t>& pixels) {
  const std::vector<uint8_t> data = Deflated(pixels);
  return PdfStream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                       std::to_string(height) +
                       " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                   std::string(data.begin(), data.end()));
}

// The test page as a PDF page that is its one image, placed at 600 DPI.
std::string SoleImagePdf(const std::vector<uint8_t>& pixels, const std::string& extra = "") {
  const std::string w = std::to_string(kWidth * 72.0 / 600),
                    h = std::to_string(kHeight * 72.0 / 600);
  return PdfPage("0 0 " + w + " " + h, "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q" + extra,
                 {GreyImageObject(kWidth, kHeight, pixels)}, "/XObject << /Im0 5 0 R >>");
}

// The same grey page as page.png, page.tif, page.pgm and page.pdf (one image) in dir.
constexpr const char* kEveryFormat[] = {"page.png", "page.tif", "page.pgm", "page.pdf"};
void WriteEveryFormat(TempDir& dir, const std::vector<uint8_t>& pixels) {
  const kelvane_test::Grey grey{kWidth, kHeight, pixels};
  ASSERT_TRUE(kelvane_test::WritePngGrey(dir.File("page.png").c_str(), grey));
  ASSERT_TRUE(kelvane_test::WriteTiffPages(dir.File("page.tif"), {pixels}, kWidth, kHeight,
                                           COMPRESSION_LZW));
  std::string pgm = "P5\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  pgm.append(pixels.begin(), pixels.end());
  WriteText(dir, "page.pgm", pgm);
  WriteText(dir, "page.pdf", SoleImagePdf(pixels));
}

TEST(PageImages, EveryFormatGivesTheSamePixels) {
  TempDir dir;
  const std::vector<uint8_t> pixels = TestPixels(0);
  ASSERT_NO_FATAL_FAILURE(WriteEveryFormat(dir, pixels));
  for (const char* name : kEveryFormat) {
    SCOPED_TRACE(name);
    const Read read = ReadAll(dir.File(name));
    ASSERT_EQ(read.pages.size(), 1u) << read.error;
    EXPECT_EQ(read.pages[0].width, kWidth);
    EXPECT_EQ(read.pages[0].height, kHeight);
    EXPECT_TRUE(Pixels(read.pages[0]) == pixels);
  }
  // Bilevel: PBM's 1 is black.
  std::string pbm = "P4\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n";
  std::vector<uint8_t> bilevel(pixels.size());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; x += 8) {
      uint8_t byte = 0;
      for (int b = 0; b < 8; ++b) {
        const bool black = pixels[y * kWidth + x + b] == 0;
        byte = static_cast<uint8_t>(byte | (black ? 0x80 >> b : 0));
        bilevel[y * kWidth + x + b] = black ? 0 : 255;
      }
      pbm += static_cast<char>(byte);
    }
  const Read pbmRead = ReadAll(WriteText(dir, "page.pbm", pbm));
  ASSERT_EQ(pbmRead.pages.size(), 1u) << pbmRead.error;
  EXPECT_TRUE(Pixels(pbmRead.pages[0]) == bilevel);
  EXPECT_EQ(ReadAll(dir.File("page.tif")).pages[0].dpi, 600);
  EXPECT_EQ(ReadAll(dir.File("page.pdf")).pages[0].dpi, 600);
}

// The file is opened once and read through that descriptor: a path swapped for a FIFO after it
// was opened (another user's hand in a shared folder) is never what the decoder opens and waits on.
TEST(PageImages, APathSwappedForAFifoAfterOpeningIsNotReadThrough) {
  TempDir dir;
  const std::vector<uint8_t> pixels = TestPixels(2);
  ASSERT_NO_FATAL_FAILURE(WriteEveryFormat(dir, pixels));
  for (const char* name : kEveryFormat) {
    SCOPED_TRACE(name);
    std::string error;
    auto file = platform::PageImageFile::Open(dir.File(name), {}, error);
    ASSERT_NE(file, nullptr) << error;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(std::rename(fifo.c_str(), dir.File(name).c_str()), 0);
    platform::GreyPage page;
    ASSERT_TRUE(file->ReadPage(1, page, error)) << error;
    EXPECT_EQ(Pixels(page), pixels);
  }
}

TEST(PageImages, EveryPageOfATiffAndAPdfIsRead) {
  TempDir dir;
  ASSERT_TRUE(kelvane_test::WriteTiffPages(dir.File("three.tif"),
                                           {TestPixels(0), TestPixels(1), TestPixels(2)}, kWidth,
                                           kHeight, COMPRESSION_DEFLATE));
  const Read tiff = ReadAll(dir.File("three.tif"));
  ASSERT_EQ(tiff.pages.size(), 3u) << tiff.error;
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(tiff.pages[n].number, n + 1);
    EXPECT_TRUE(Pixels(tiff.pages[n]) == TestPixels(n)) << "page " << n + 1;
  }
  const Read pdf = ReadAll(WriteText(dir, "two.pdf", TestPixelsPdf(2)));
  ASSERT_EQ(pdf.pages.size(), 2u) << pdf.error;
  for (int n = 0; n < 2; ++n) EXPECT_TRUE(Pixels(pdf.pages[n]) == TestPixels(n));
}

// A scanner's PDF: a page that is one JPEG image, read from it as the JPEG file itself is.
TEST(PageImages, APdfPageOfAJpegImageIsReadAsTheJpeg) {
  TempDir dir;
  kelvane_test::Grey grey{kWidth, kHeight, TestPixels(0)};
  ASSERT_TRUE(kelvane_test::WriteJpegGrey(dir.File("page.jpg").c_str(), grey, 85));
  const std::vector<uint8_t> jpeg = kelvane_test::ReadFile(dir.File("page.jpg"));
  const std::string w = std::to_string(kWidth * 72.0 / 600),
                    h = std::to_string(kHeight * 72.0 / 600);
  const std::string image =
      PdfStream("/Type /XObject /Subtype /Image /Width " + std::to_string(kWidth) + " /Height " +
                    std::to_string(kHeight) +
                    " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                std::string(jpeg.begin(), jpeg.end()));
  const std::string pdf =
      WriteText(dir, "scan.pdf",
                PdfPage("0 0 " + w + " " + h, "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q", {image},
                        "/XObject << /Im0 5 0 R >>"));
  const Read fromPdf = ReadAll(pdf), fromJpeg = ReadAll(dir.File("page.jpg"));
  ASSERT_EQ(fromPdf.pages.size(), 1u) << fromPdf.error;
  ASSERT_EQ(fromJpeg.pages.size(), 1u) << fromJpeg.error;
  EXPECT_EQ(fromPdf.pages[0].dpi, 600);
  EXPECT_TRUE(Pixels(fromPdf.pages[0]) == Pixels(fromJpeg.pages[0]));
}

// A page that is an image and a line of text is rasterised at the asked resolution.
TEST(PageImages, APdfPageThatIsMoreThanOneImageIsRasterisedAtTheAskedResolution) {
  TempDir dir;
  const std::string path =
      WriteText(dir, "captioned.pdf", SoleImagePdf(TestPixels(0), " 0 g 1 1 2 2 re f"));
  for (int dpi : {300, 600, 900}) {
    const Read read = ReadAll(path, dpi);
    ASSERT_EQ(read.pages.size(), 1u) << read.error;
    EXPECT_EQ(read.pages[0].dpi, dpi);
    EXPECT_NEAR(read.pages[0].width, kWidth * dpi / 600.0, 1.0);
  }
  // Without a resolution given, that of the image on it.
  EXPECT_EQ(ReadAll(path).pages.at(0).width, kWidth);
}

struct HostileFile {
  const char* name;
  std::string bytes;
  const char* reason;  // part of the refusal
  int pdfDpi = 0;
};

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::vector<HostileFile> HostileFiles() {
  std::vector<HostileFile> files;
  // Claims of any size with almost no data: refused where the data ends.
  files.push_back({"tiny.png",
                   Text(PngBytes(20000, 26000, 8, 0, Deflated(std::vector<uint8_t>(500)))),
                   "the PNG cannot be decoded"});
  files.push_back({"wide.png", Text(PngBytes(40000, 10, 8, 0, {})), "more than 32767"});
  files.push_back({"huge.png", Text(PngBytes(30000, 30000, 1, 0, {})), "556,854,109 pixels"});
  files.push_back({"tiny.pgm", "P5\n20000 26000\n255\n\x01\x02", "shorter than the 20000 x 26000"});
  files.push_back({"maxval.pgm", "P5\n4 4\n0\n0123456789abcdef", "maxval = 0"});
  files.push_back({"noise.bin", "not a picture at all", "not an image that can be read"});
  return files;
}

// A page showing a Type 3 glyph `uses` times at `size` points, the glyph drawing a side x side
// image (its data a few bytes: a page is refused from what it declares) or image mask.
std::string Type3GlyphPdf(int side, int uses, double size, bool mask = false) {
  const std::string glyph = (mask ? "1000 0 0 0 1000 1000 d1 " : "0 0 d0 ") +
                            std::string("q 1000 0 0 1000 0 0 cm /Im0 Do Q");
  const std::string image =
      mask ? PdfStream("/Type /XObject /Subtype /Image /Width " + std::to_string(side) +
                           " /Height " + std::to_string(side) +
                           " /ImageMask true /BitsPerComponent 1",
                       std::string(static_cast<size_t>((side + 7) / 8 * side), '\x55'))
           : GreyImageObject(side, side, std::vector<uint8_t>(16));
  return PdfPage("0 0 612 792",
                 "BT /F1 " + std::to_string(size) + " Tf 36 36 Td (" +
                     std::string(static_cast<size_t>(uses), 'a') + ") Tj ET",
                 {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
                  "0.001 0 0] /CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences "
                  "[97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] /Resources << /XObject << "
                  "/Im0 7 0 R >> >> >>",
                  PdfStream("", glyph), image},
                 "/Font << /F1 5 0 R >>");
}

// A Letter page filled with a tiling pattern of `across` cells to its width, each cell drawing
// a side x side image.
std::string TiledImagePdf(int side, int across) {
  const std::string step = std::to_string(612.0 / across);
  return PdfPage("0 0 612 792", "/Pattern cs /P0 scn 0 0 612 792 re f",
                 {PdfStream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 " +
                                step + " " + step + "] /XStep " + step + " /YStep " + step +
                                " /Resources << /XObject << /Im0 6 0 R >> >>",
                            "q " + step + " 0 0 " + step + " 0 0 cm /Im0 Do Q"),
                  GreyImageObject(side, side, std::vector<uint8_t>(16))},
                 "/Pattern << /P0 5 0 R >>");
}

std::vector<HostileFile> HostilePdfs() {
  std::vector<HostileFile> files;
  // A PDF with no page, one that poppler cannot read, one of 100,000 pages.
  files.push_back(
      {"empty.pdf",
       PdfBytes({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}),
       "holds no page"});
  files.push_back({"broken.pdf", "%PDF-1.4\nnothing else", "the PDF cannot be read"});
  {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int i = 0; i < 100000; ++i) {
      kids += std::to_string(i + 3) + " 0 R ";
      objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 100000 >>";
    files.push_back({"many.pdf", PdfBytes(objects), "holds 100000 pages, more than the 500"});
  }
  // A page of 3840 x 4400 points at 600 DPI; images far past the pixel bound; too many images;
  // a page painted over and over.
  files.push_back({"poster.pdf", PdfPage("0 0 3840 4400", ""), "give a lower --dpi", 600});
  files.push_back({"bomb.pdf",
                   PdfPage("0 0 612 792", "q 612 0 0 792 0 0 cm /Im0 Do Q",
                           {GreyImageObject(30000, 30000, std::vector<uint8_t>(4000))},
                           "/XObject << /Im0 5 0 R >>"),
                   "images hold more than"});
  files.push_back({"short.pdf",
                   PdfPage("0 0 612 792", "q 612 0 0 792 0 0 cm /Im0 Do Q",
                           {GreyImageObject(20000, 26000, std::vector<uint8_t>(4000, 128))},
                           "/XObject << /Im0 5 0 R >>"),
                   "data ends early"});
  std::string draws, fills;
  for (int i = 0; i < 1001; ++i) draws += "q 1 0 0 1 0 0 cm /Im0 Do Q\n";
  for (int i = 0; i < 70; ++i) fills += "0 0 612 792 re f\n";
  files.push_back(
      {"images.pdf",
       PdfPage("0 0 612 792", draws, {GreyImageObject(1, 1, {0})}, "/XObject << /Im0 5 0 R >>"),
       "more than 1000 images"});
  files.push_back({"painted.pdf", PdfPage("0 0 612 792", fills), "paints more than 64 times"});
  // A glyph drawing a 4000 x 4000 image, shown 2000 times (an 18 KB file took 211 s), at a size
  // that paints little; a pattern whose cell is such an image, tiled 48 times; one whose cell
  // is a small image, tiled 10,000 times.
  files.push_back({"glyph.pdf", Type3GlyphPdf(4000, 2000, 2), "counted each time one is drawn"});
  files.push_back({"tiles.pdf", TiledImagePdf(4000, 6), "counted each time one is drawn"});
  files.push_back({"many-tiles.pdf", TiledImagePdf(8, 100), "more than 1000 images"});
  return files;
}

void ExpectRefusedWithTheirReason(const std::vector<HostileFile>& files) {
  TempDir dir;
  for (const HostileFile& f : files) {
    SCOPED_TRACE(f.name);
    const Read read = ReadAll(WriteText(dir, f.name, f.bytes), f.pdfDpi);
    EXPECT_TRUE(read.pages.empty());
    EXPECT_NE(read.error.find(f.reason), std::string::npos) << read.error;
    // One line, the library's own words inside the tool's.
    EXPECT_EQ(read.error.find('\n'), std::string::npos) << read.error;
  }
}

TEST(PageImages, HostileFilesAreRefusedWithTheirReason) {
  ExpectRefusedWithTheirReason(HostileFiles());
}

TEST(PageImages, HostilePdfsAreRefusedWithTheirReason) {
  ExpectRefusedWithTheirReason(HostilePdfs());
}

// What the census counts at every use is still read where it is what pages hold: a bitmap
// font's glyphs (an image mask each, thousands to a page, each drawn from poppler's cache) and
// a pattern of small tiles.
TEST(PageImages, PagesOfBitmapGlyphsAndSmallTilesAreRead) {
  TempDir dir;
  const Read glyphs = ReadAll(WriteText(dir, "glyphs.pdf", Type3GlyphPdf(24, 3000, 4, true)), 72);
  ASSERT_EQ(glyphs.pages.size(), 1u) << glyphs.error;
  const Read tiles = ReadAll(WriteText(dir, "tiles.pdf", TiledImagePdf(8, 20)), 72);
  ASSERT_EQ(tiles.pages.size(), 1u) << tiles.error;
  EXPECT_EQ(tiles.pages[0].width, 612);
}

TEST(PageImages, ATiffOfMorePagesThanAreReadIsRefused) {
  TempDir dir;
  std::vector<std::vector<uint8_t>> pages(501, std::vector<uint8_t>(4, 200));
  ASSERT_TRUE(kelvane_test::WriteTiffPages(dir.File("pages.tif"), pages, 2, 2, COMPRESSION_NONE));
  const Read read = ReadAll(dir.File("pages.tif"));
  EXPECT_FALSE(read.opened);
  EXPECT_NE(read.error.find("501 pages, more than the 500"), std::string::npos) << read.error;
}

TEST(PageImages, AJpegThatEndsEarlyIsRefusedWhereItEnds) {
  TempDir dir;
  kelvane_test::Grey grey{kWidth, kHeight, TestPixels(0)};
  ASSERT_TRUE(kelvane_test::WriteJpegGrey(dir.File("whole.jpg").c_str(), grey, 90));
  std::vector<uint8_t> bytes = kelvane_test::ReadFile(dir.File("whole.jpg"));
  ASSERT_EQ(ReadAll(dir.File("whole.jpg")).pages.size(), 1u);
  bytes.resize(bytes.size() / 2);
  const Read cut = ReadAll(dir.Write("cut.jpg", bytes));
  EXPECT_TRUE(cut.pages.empty());
  EXPECT_NE(cut.error.find("Premature end of JPEG file"), std::string::npos) << cut.error;
  // The frame header's size set to 30000 x 30000: refused from the header.
  std::vector<uint8_t> big = kelvane_test::ReadFile(dir.File("whole.jpg"));
  for (size_t i = 0; i + 8 < big.size(); ++i)
    if (big[i] == 0xFF && big[i + 1] == 0xC0) {
      big[i + 5] = big[i + 7] = 30000 >> 8;
      big[i + 6] = big[i + 8] = 30000 & 255;
      break;
    }
  const Read huge = ReadAll(dir.Write("huge.jpg", big));
  EXPECT_NE(huge.error.find("30000 x 30000 pixels"), std::string::npos) << huge.error;
}

// Progressive JPEGs hold every coefficient of the image before a row comes out: those whose
// coefficients would take more than four grey pages (past 256 MiB) are refused from the header,
// and what is read stays within five grey pages of memory, whatever the header claims.
TEST(PageImages, HostileJpegsAreRefusedOrBoundedWithinFiveGreyPages) {
  using kelvane_test::JpegBytes;
  using kelvane_test::JpegClaiming;
  constexpr int kW = 19000, kH = 28000;  // near the page bound
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;  // "" when read
  };
  const std::vector<Case> cases = {
      {"colour 4:4:4 progressive, claiming 19000 x 28000",
       JpegClaiming(JpegBytes(64, 64, 3, 1, true), kW, kH), "MiB of coefficients"},
      {"colour 4:2:0 progressive, claiming 19000 x 28000, ending early",
       JpegClaiming(JpegBytes(64, 64, 3, 2, true), kW, kH), "the JPEG cannot be decoded"},
      {"grey progressive, claiming 19000 x 28000, ending early",
       JpegClaiming(JpegBytes(64, 64, 1, 1, true), kW, kH), "the JPEG cannot be decoded"},
      {"colour 4:4:4 baseline, claiming 19000 x 28000, ending early",
       JpegClaiming(JpegBytes(64, 64, 3, 1, false), kW, kH), "premature end of data segment"},
      {"grey progressive of 127 scans", JpegBytes(64, 64, 1, 1, true, 127), "more than 100 scans"},
      {"colour 4:4:4 progressive of 2000 x 2000 (within 256 MiB)",
       JpegBytes(2000, 2000, 3, 1, true), ""},
      {"grey progressive of 2000 x 2000", JpegBytes(2000, 2000, 1, 1, true, 30), ""},
  };
  TempDir dir;
  const auto readAll = [&] {
    bool allAsExpected = true;
    for (size_t i = 0; i < cases.size(); ++i) {
      const Read read = ReadAll(dir.Write("case" + std::to_string(i) + ".jpg", cases[i].bytes));
      const bool asExpected =
          *cases[i].reason == 0
              ? read.pages.size() == 1
              : read.pages.empty() && read.error.find(cases[i].reason) != std::string::npos;
      if (!asExpected) std::fprintf(stderr, "%s: %s\n", cases[i].name, read.error.c_str());
      allAsExpected = allAsExpected && asExpected;
    }
    return allAsExpected;
  };
  if (!kelvane_test::kMemoryLimitsApply) {
    EXPECT_TRUE(readAll());
    GTEST_SKIP() << "no memory budget under the sanitizer";
  }
  const size_t greyPage = size_t{kW} * kH;
  EXPECT_EXIT(
      {
        kelvane_test::LimitAddressSpaceGrowth(5 * greyPage + (64u << 20));
        std::_Exit(readAll() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

struct PixClose {
  void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixHolder = std::unique_ptr<PIX, PixClose>;

// The test page at depth 1, 8 (grey, or with a palette) or 32 (colour), through Leptonica.
PixHolder TestPix(int depth, bool palette) {
  const std::vector<uint8_t> pixels = TestPixels(1);
  PixHolder pix(pixCreate(kWidth, kHeight, depth));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const unsigned v = pixels[y * kWidth + x];
      const unsigned value = depth == 1   ? (v < 128 ? 1u : 0u)
                             : depth == 8 ? (palette ? v % 16 : v)
                                          : (v << 24 | (255 - v) << 16 | (v * 7 % 256) << 8);
      pixSetPixel(pix.get(), x, y, value);
    }
  if (palette) {
    PIXCMAP* map = pixcmapCreate(8);
    for (int i = 0; i < 16; ++i) pixcmapAddColor(map, i * 16, 255 - i * 16, i * 5);
    pixSetColormap(pix.get(), map);
  }
  return pix;
}

// Every PNM form and the common BMP layouts, written by Leptonica, read row by row as Leptonica
// itself reads them (colour within a level of rounding).
TEST(PageImages, PnmAndBmpLayoutsReadAsLeptonicaReadsThem) {
  TempDir dir;
  struct Case {
    const char* name;
    int depth;
    bool palette;
    int (*write)(FILE*, PIX*);
  };
  const Case cases[] = {
      {"plain.pbm", 1, false, pixWriteStreamAsciiPnm},
      {"plain.pgm", 8, false, pixWriteStreamAsciiPnm},
      {"plain.ppm", 32, false, pixWriteStreamAsciiPnm},
      {"raw.pbm", 1, false, pixWriteStreamPnm},
      {"raw.pgm", 8, false, pixWriteStreamPnm},
      {"raw.ppm", 32, false, pixWriteStreamPnm},
      {"bilevel.bmp", 1, false, pixWriteStreamBmp},
      {"grey.bmp", 8, false, pixWriteStreamBmp},
      {"palette.bmp", 8, true, pixWriteStreamBmp},
      {"colour.bmp", 32, false, pixWriteStreamBmp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixHolder pix = TestPix(c.depth, c.palette);
    FILE* f = std::fopen(dir.File(c.name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(c.write(f, pix.get()), 0);
    std::fclose(f);
    PixHolder back(pixRead(dir.File(c.name).c_str()));
    ASSERT_NE(back, nullptr);
    // Colour turned grey by ITU-R BT.601 weights, as every format's colour is.
    if (pixGetColormap(back.get()) && c.palette)
      back.reset(pixRemoveColormap(back.get(), REMOVE_CMAP_TO_FULL_COLOR));
    PixHolder grey(pixGetDepth(back.get()) == 32
                       ? pixConvertRGBToGray(back.get(), 0.299f, 0.587f, 0.114f)
                       : pixConvertTo8(back.get(), 0));
    const Read read = ReadAll(dir.File(c.name));
    ASSERT_EQ(read.pages.size(), 1u) << read.error;
    ASSERT_EQ(read.pages[0].width, kWidth);
    ASSERT_EQ(read.pages[0].height, kHeight);
    int worst = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        l_uint32 expected = 0;
        pixGetPixel(grey.get(), x, y, &expected);
        const int got = read.pages[0].pixels[static_cast<size_t>(y) * read.pages[0].stride + x];
        worst = std::max(worst, std::abs(got - static_cast<int>(expected)));
      }
    EXPECT_LE(worst, c.depth == 32 || c.palette ? 1 : 0);
  }
}

// Hand-written layouts Leptonica does not write or read: a top-down BMP of 32-bit bit fields, a
// 16-bit PGM, run-length coded BMPs (8 and 4 bits), a plain PBM whose bits stand together, each
// the same grey page.
TEST(PageImages, TopDownBitFieldAndRunLengthBmpsSixteenBitPgmsAndRunTogetherBitsAreRead) {
  TempDir dir;
  const auto le = [](std::string& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b += static_cast<char>(v >> (8 * i));
  };
  std::string bmp = "BM";
  le(bmp, 14 + 40 + 12 + 4 * 3 * 2, 4);
  le(bmp, 0, 4);
  le(bmp, 14 + 40 + 12, 4);
  for (const uint32_t v : {40u, 4u, static_cast<uint32_t>(-2), 1u | 32u << 16, 3u, 0u, 0u, 0u, 0u,
                           0u, 0xFF0000u, 0xFF00u, 0xFFu})
    le(bmp, v, 4);
  const uint8_t top[] = {0, 80, 160, 255}, bottom[] = {255, 160, 80, 0};
  for (const uint8_t* row : {top, bottom})
    for (int x = 0; x < 4; ++x) le(bmp, row[x] * 0x010101u, 4);
  std::string pgm16 = "P5 4 2 65535\n";
  for (const uint8_t* row : {top, bottom})
    for (int x = 0; x < 4; ++x) pgm16 += {static_cast<char>(row[x]), static_cast<char>(row[x])};
  const std::string pbm = "P1\n# bits together\n4 2\n0001\n1000\n";
  // Run-length coded, 8 and 4 bits, bottom row first: literal pixels, end of row, runs, end.
  const auto runLength = [&](uint32_t compression, uint32_t bits, const std::string& data) {
    std::string b = "BM";
    le(b, 70 + static_cast<uint32_t>(data.size()), 4);
    le(b, 0, 4);
    le(b, 70, 4);
    for (const uint32_t v : {40u, 4u, 2u, 1u | bits << 16, compression, 0u, 0u, 0u, 4u, 0u})
      le(b, v, 4);
    for (const uint32_t grey : {0u, 80u, 160u, 255u}) le(b, grey * 0x010101u, 4);
    return b + data;
  };
  const std::string rle8 = runLength(1, 8, std::string("\0\4\3\2\1\0\0\0\1\0\0\3\1\2\3\0\0\1", 18));
  const std::string rle4 = runLength(2, 4, std::string("\0\4\x32\x10\0\0\2\x01\2\x23\0\1", 12));
  for (const auto& [name, bytes] : {std::pair{"bitfields.bmp", bmp},
                                    {"deep.pgm", pgm16},
                                    {"rle8.bmp", rle8},
                                    {"rle4.bmp", rle4}}) {
    SCOPED_TRACE(name);
    const Read read = ReadAll(WriteText(dir, name, bytes));
    ASSERT_EQ(read.pages.size(), 1u) << read.error;
    EXPECT_EQ(Pixels(read.pages[0]), std::vector<uint8_t>({0, 80, 160, 255, 255, 160, 80, 0}));
  }
  const Read bits = ReadAll(WriteText(dir, "together.pbm", pbm));
  ASSERT_EQ(bits.pages.size(), 1u) << bits.error;
  EXPECT_EQ(Pixels(bits.pages[0]), std::vector<uint8_t>({255, 255, 255, 0, 0, 255, 255, 255}));
}

// PNM and BMP pages are read a row at a time into the page: a Letter page at 300 DPI as raw
// PGM, PPM and 24-bit BMP is read within half a page beside the page (Leptonica's whole image
// and its grey copy took 2.2 times the page, a colour one more).
TEST(PageImages, PnmAndBmpPagesAreReadWithinHalfAPageBesideThePage) {
  if (!kelvane_test::kMemoryLimitsApply) GTEST_SKIP() << "no memory budget under the sanitizer";
  constexpr int kW = 2550, kH = 3300;
  TempDir dir;
  const std::string header = std::to_string(kW) + " " + std::to_string(kH) + " 255\n";
  std::string pgm = "P5 " + header, ppm = "P6 " + header;
  pgm.resize(pgm.size() + size_t{kW} * kH, '\x80');
  ppm.resize(ppm.size() + size_t{kW} * kH * 3, '\x40');
  std::string bmp = "BM";
  const auto le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp += static_cast<char>(v >> (8 * i));
  };
  const uint32_t row = (kW * 3 + 3) / 4 * 4;
  le(54 + row * kH, 4);
  le(0, 4);
  le(54, 4);
  for (const uint32_t v :
       {40u, uint32_t{kW}, uint32_t{kH}, 1u | 24u << 16, 0u, row * kH, 11811u, 11811u, 0u, 0u})
    le(v, 4);
  bmp.resize(bmp.size() + size_t{row} * kH, '\x20');
  const std::vector<std::string> paths = {WriteText(dir, "page.pgm", pgm),
                                          WriteText(dir, "page.ppm", ppm),
                                          WriteText(dir, "page.bmp", bmp)};
  pgm = ppm = bmp = "";
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EXIT(
        {
          kelvane_test::LimitAddressSpaceGrowth(size_t{kW} * kH * 3 / 2);
          const Read read = ReadAll(path);
          std::_Exit(read.pages.size() == 1 && read.pages[0].width == kW ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  EXPECT_EQ(ReadAll(paths[2]).pages.at(0).dpi, 300);
}

// The pages of one file are bounded together: past maxFilePixels a page is refused before it
// is decoded, and every page after it, in a TIFF and a PDF alike.
TEST(PageImages, TheFilesPagesAreBoundedTogether) {
  TempDir dir;
  ASSERT_TRUE(kelvane_test::WriteTiffPages(dir.File("three.tif"),
                                           {TestPixels(0), TestPixels(1), TestPixels(2)}, kWidth,
                                           kHeight, COMPRESSION_DEFLATE));
  const std::string pdf = WriteText(dir, "three.pdf", TestPixelsPdf(3));
  platform::PageImageOptions options;
  options.maxFilePixels = kWidth * kHeight * 5 / 2;
  for (const std::string& path : {dir.File("three.tif"), pdf}) {
    SCOPED_TRACE(path);
    std::string error;
    auto file = platform::PageImageFile::Open(path, options, error);
    ASSERT_NE(file, nullptr) << error;
    platform::GreyPage page;
    for (int n = 1; n <= 2; ++n) ASSERT_TRUE(file->ReadPage(n, page, error)) << error;
    EXPECT_FALSE(file->PixelBudgetSpent());
    EXPECT_FALSE(file->ReadPage(3, page, error));
    EXPECT_NE(error.find("more than the 96,000 pixels that are read from one file (76,800 in the "
                         "pages before this one)"),
              std::string::npos)
        << error;
    EXPECT_TRUE(file->PixelBudgetSpent());
    // A page within the budget is refused once it is spent.
    EXPECT_FALSE(file->ReadPage(1, page, error));
    // The default takes them all.
    EXPECT_EQ(ReadAll(path).pages.size(), 3u);
  }
}

// A library's message names the file as the user named it, not as the decoder opened it.
TEST(PageImages, LibraryMessagesNameTheUsersPath) {
  TempDir dir;
  std::string tiff = std::string("II*\0\x09\0\0\0\x80\x08\0", 11);
  const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    const uint32_t count = 1;
    for (int i = 0; i < 2; ++i) tiff += static_cast<char>(tag >> (8 * i));
    for (int i = 0; i < 2; ++i) tiff += static_cast<char>(type >> (8 * i));
    for (int i = 0; i < 4; ++i) tiff += static_cast<char>(count >> (8 * i));
    for (int i = 0; i < 4; ++i) tiff += static_cast<char>(value >> (8 * i));
  };
  // A planar configuration of 5, which libtiff names the file in refusing.
  for (const auto& [tag, type, value] : {std::tuple<uint16_t, uint16_t, uint32_t>{256, 3, 1},
                                         {257, 3, 1},
                                         {258, 3, 8},
                                         {262, 3, 1},
                                         {273, 4, 8},
                                         {278, 3, 1},
                                         {279, 4, 1},
                                         {284, 3, 5}})
    entry(tag, type, value);
  tiff += std::string(4, '\0');
  const std::string path = WriteText(dir, "planar.tif", tiff);
  const Read read = ReadAll(path);
  EXPECT_FALSE(read.opened);
  EXPECT_NE(read.error.find(path + ": Bad value 5"), std::string::npos) << read.error;
  EXPECT_EQ(read.error.find("/proc/self/fd"), std::string::npos) << read.error;
}

}  // namespace
