// Page image files read through the library: the same page in every format gives the same grey
// pixels; every page of a TIFF and a PDF is read; and hostile files (declared sizes far beyond
// their data, more pages or images than are read, pages too large) are refused with a reason
// that names the bound, before their claimed size is allocated.
#include "platform/page_images/page_images.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/page_images/page_files.h"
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
  const std::string w = std::to_string(kWidth * 72.0 / 600),
                    h = std::to_string(kHeight * 72.0 / 600);
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"};
  for (int n = 0; n < 2; ++n) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
                      "] /Contents " + std::to_string(objects.size() + 2) +
                      " 0 R /Resources << /XObject << /Im0 " + std::to_string(objects.size() + 3) +
                      " 0 R >> >> >>");
    objects.push_back(PdfStream("", "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q"));
    objects.push_back(GreyImageObject(kWidth, kHeight, TestPixels(n)));
  }
  objects[1] = "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>";
  const Read pdf = ReadAll(WriteText(dir, "two.pdf", PdfBytes(objects)));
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
  files.push_back({"noise.bin", "not a picture at all", "not an image that can be read"});
  return files;
}

TEST(PageImages, HostileFilesAreRefusedWithTheirReason) {
  TempDir dir;
  for (const HostileFile& f : HostileFiles()) {
    SCOPED_TRACE(f.name);
    const Read read = ReadAll(WriteText(dir, f.name, f.bytes), f.pdfDpi);
    EXPECT_TRUE(read.pages.empty());
    EXPECT_NE(read.error.find(f.reason), std::string::npos) << read.error;
    // One line, the library's own words inside the tool's.
    EXPECT_EQ(read.error.find('\n'), std::string::npos) << read.error;
  }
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

}  // namespace
