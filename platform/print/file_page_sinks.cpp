#include "platform/print/file_page_sinks.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/print/one_bit_png.h"

namespace platform {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool OpenFor(AtomicFile& file, const std::string& path, std::string& error) {
  std::string why;
  if (file.Open(path, why)) return true;
  error = "cannot create " + path + ": " + why;
  return false;
}

bool CommitTo(AtomicFile& file, const std::string& path, std::string& error) {
  std::string why;
  if (file.Commit(why)) return true;
  error = "cannot write " + path + ": " + why;
  return false;
}

// The reason of a failed write (a full disk says so), not only that it failed.
std::string WriteFailure(const AtomicFile& file) {
  return file.WriteError() != 0 ? std::strerror(file.WriteError()) : "write failed";
}

}  // namespace

bool PageFileTypeOf(const std::string& path, PageFileType& type) {
  const std::string lower = Lower(path);
  if (EndsWith(lower, ".pdf")) {
    type = PageFileType::Pdf;
  } else if (EndsWith(lower, ".png")) {
    type = PageFileType::Png;
  } else if (EndsWith(lower, ".pbm")) {
    type = PageFileType::Pbm;
  } else {
    return false;
  }
  return true;
}

std::unique_ptr<PageSink> MakeFilePageSink(PageFileType type, const std::string& path) {
  switch (type) {
    case PageFileType::Png:
      return std::make_unique<PngPageSink>(path);
    case PageFileType::Pbm:
      return std::make_unique<PbmPageSink>(path);
    case PageFileType::Pdf:
      break;
  }
  return std::make_unique<PdfPageSink>(path);
}

// ---- PDF ----
//
// The PDF is written by hand rather than through cairo: cairo paints an image mask in DeviceRGB
// black inside an RGB transparency group, which colour drivers turn into a halftoned composite
// black. Here each page is one opaque 1-bit DeviceGray image (0 = black) and nothing else, so
// every renderer sees plain black and white pixels.

namespace {

// Deflates rows into the file as they come, so that a 1200 DPI page is never held twice.
class DeflateWriter {
 public:
  explicit DeflateWriter(AtomicFile& file) : file_(file) {
    ok_ = deflateInit(&z_, Z_BEST_SPEED) == Z_OK;
  }
  ~DeflateWriter() { deflateEnd(&z_); }
  bool Add(const uint8_t* data, size_t n) { return Run(data, n, Z_NO_FLUSH); }
  bool Finish() { return Run(nullptr, 0, Z_FINISH); }
  size_t Written() const { return written_; }

 private:
  bool Run(const uint8_t* data, size_t n, int flush) {
    if (!ok_) return false;
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(n);
    int status = Z_OK;
    do {
      z_.next_out = out_;
      z_.avail_out = sizeof out_;
      status = deflate(&z_, flush);
      if (status == Z_STREAM_ERROR) return ok_ = false;
      const size_t got = sizeof out_ - z_.avail_out;
      if (got > 0 && !file_.Write(out_, got)) return ok_ = false;
      written_ += got;
    } while (z_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return true;
  }

  AtomicFile& file_;
  z_stream z_{};
  bool ok_ = false;
  size_t written_ = 0;
  uint8_t out_[1 << 16];
};

// A number for PDF: fixed point, trailing zeros dropped.
std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", v);
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

}  // namespace

PdfPageSink::PdfPageSink(std::string path) : path_(std::move(path)) {}

PdfPageSink::~PdfPageSink() {
  AbortDocument();
}

bool PdfPageSink::Put(const std::string& text) {
  if (!file_.Write(text.data(), text.size())) return false;
  offset_ += text.size();
  return true;
}

int PdfPageSink::BeginObject() {
  objectOffsets_.push_back(offset_);
  const int number = static_cast<int>(objectOffsets_.size());
  Put(std::to_string(number) + " 0 obj\n");
  return number;
}

bool PdfPageSink::BeginDocument(const PageGeometry& geometry, std::string& error) {
  AbortDocument();
  written_ = false;
  geometry_ = geometry;
  if (!OpenFor(file_, path_, error)) return false;
  open_ = true;
  offset_ = 0;
  objectOffsets_.clear();
  pageObjects_.clear();
  // Objects 1 and 2, the catalogue and the page tree, are written at the end; their numbers
  // are taken now so that pages can name their parent.
  objectOffsets_ = {0, 0};
  Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  return true;
}

bool PdfPageSink::WritePage(const PageRaster& page, std::string& error) {
  if (!open_) {
    error = "no document is started";
    return false;
  }
  const PageGeometry& g = geometry_;
  const double points = 72.0 / g.dpi;
  const double sheetWidth = PaperWidthPoints(g);
  const double sheetHeight = PaperHeightPoints(g);
  // The image has one row and column of paper around the printable area: a renderer that
  // rounds an image's edges outward then adds paper, never a copy of an edge row of ink.
  const int w = page.Width() + 2;
  const int h = page.Height() + 2;
  // Renderers round an image's edges outward when they fall exactly on a device pixel
  // boundary (poppler adds a column, and then resamples the image to fit); placed 0.05 pixels
  // inside its area on every side, each edge rounds to the raster's.
  constexpr double kInset = 0.05;
  const double x = OffsetXPoints(g) - (1 - kInset) * points;
  // PDF measures up from the bottom edge; the pixel grid runs down from the top edge.
  const double y = sheetHeight - OffsetYPoints(g) - (h - 1 - kInset) * points;
  const double drawnWidth = (w - 2 * kInset) * points;
  const double drawnHeight = (h - 2 * kInset) * points;

  const int pageObject = BeginObject();
  pageObjects_.push_back(pageObject);
  const int contents = pageObject + 1;
  const int image = pageObject + 2;
  const int imageLength = pageObject + 3;
  Put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Num(sheetWidth) + " " + Num(sheetHeight) +
      "] /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> >> /Contents " +
      std::to_string(contents) + " 0 R >>\nendobj\n");

  const std::string content = "q\n" + Num(drawnWidth) + " 0 0 " + Num(drawnHeight) + " " + Num(x) +
                              " " + Num(y) + " cm\n/Im0 Do\nQ\n";
  BeginObject();
  Put("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
      "endstream\nendobj\n");

  BeginObject();
  Put("<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
      std::to_string(h) +
      " /ColorSpace /DeviceGray /BitsPerComponent 1 /Interpolate false /Filter /FlateDecode "
      "/Length " +
      std::to_string(imageLength) + " 0 R >>\nstream\n");
  DeflateWriter deflate(file_);
  std::vector<uint8_t> row((w + 7) / 8);
  std::vector<uint8_t> scratch((page.Width() + 7) / 8);
  bool ok = true;
  for (int r = 0; r < h && ok; ++r) ok = deflate.Add(ImageRow(page, r, row, scratch), row.size());
  ok = ok && deflate.Finish();
  offset_ += deflate.Written();
  Put("\nendstream\nendobj\n");
  BeginObject();
  Put(std::to_string(deflate.Written()) + "\nendobj\n");
  if (!ok || !file_.Good()) {
    error = "cannot write " + path_ + ": " + WriteFailure(file_);
    return false;
  }
  return true;
}

// Row r of the image: paper (1 bits) around the raster's row r - 1, first pixel in the most
// significant bit.
const uint8_t* PdfPageSink::ImageRow(const PageRaster& page, int r, std::vector<uint8_t>& row,
                                     std::vector<uint8_t>& scratch) {
  SheetRowMsbFirst(page, 1, 1, page.Width() + 2, r, row.data(), scratch.data(), false);
  return row.data();
}

bool PdfPageSink::EndDocument(std::string& error) {
  if (!open_) {
    error = "no document is started";
    return false;
  }
  open_ = false;
  objectOffsets_[1] = offset_;
  std::string kids;
  for (int page : pageObjects_) kids += std::to_string(page) + " 0 R ";
  Put("2 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " +
      std::to_string(pageObjects_.size()) + " >>\nendobj\n");
  objectOffsets_[0] = offset_;
  Put("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  const int info = BeginObject();
  Put("<< /Creator (Kelvane) /Producer (Kelvane) >>\nendobj\n");
  const size_t xref = offset_;
  std::string table =
      "xref\n0 " + std::to_string(objectOffsets_.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t at : objectOffsets_) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    table += entry;
  }
  table += "trailer\n<< /Size " + std::to_string(objectOffsets_.size() + 1) +
           " /Root 1 0 R /Info " + std::to_string(info) + " 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
  Put(table);
  written_ = CommitTo(file_, path_, error);
  return written_;
}

DocumentDestination PdfPageSink::LastDestination() const {
  if (!written_) return {};
  return {DocumentDestination::Kind::File, path_, "", 0};
}

void PdfPageSink::AbortDocument() {
  open_ = false;
  file_.Abort();
}

bool SheetFileSink::BeginDocument(const PageGeometry& geometry, std::string& error) {
  geometry_ = geometry;
  pages_ = 0;
  written_ = false;
  return OpenFor(file_, path_, error);
}

bool SheetFileSink::WritePage(const PageRaster& page, std::string& error) {
  if (++pages_ > 1) {
    error = std::string("a ") + format_ + " file holds one page";
    return false;
  }
  std::string why;
  if (!WriteSheet(page, why)) {
    error = "cannot write " + path_ + ": " + why;
    return false;
  }
  return true;
}

bool SheetFileSink::EndDocument(std::string& error) {
  written_ = CommitTo(file_, path_, error);
  return written_;
}

DocumentDestination SheetFileSink::LastDestination() const {
  if (!written_) return {};
  return {DocumentDestination::Kind::File, path_, "", 0};
}

bool PngPageSink::WriteSheet(const PageRaster& page, std::string& why) {
  const PageGeometry& g = geometry_;
  std::vector<uint8_t> scratch((page.Width() + 7) / 8);
  return WriteOneBitPng(
      static_cast<uint32_t>(g.paperWidth), static_cast<uint32_t>(g.paperHeight), g.dpi,
      [&](uint32_t y, uint8_t* row) {
        SheetRowMsbFirst(page, g.offsetX, g.offsetY, g.paperWidth, static_cast<int>(y), row,
                         scratch.data(), false);
      },
      [this](const uint8_t* data, size_t size, std::string& failure) {
        if (file_.Write(data, size)) return true;
        failure = WriteFailure(file_);
        return false;
      },
      why);
}

// Write errors are remembered by the file and reported when it is committed.
bool PbmPageSink::WriteSheet(const PageRaster& page, std::string&) {
  const PageGeometry& g = geometry_;
  const std::string header =
      "P4\n" + std::to_string(g.paperWidth) + " " + std::to_string(g.paperHeight) + "\n";
  file_.Write(header.data(), header.size());
  std::vector<uint8_t> row((g.paperWidth + 7) / 8);
  std::vector<uint8_t> scratch((page.Width() + 7) / 8);
  for (int y = 0; y < g.paperHeight; ++y) {
    SheetRowMsbFirst(page, g.offsetX, g.offsetY, g.paperWidth, y, row.data(), scratch.data(), true);
    if (!file_.Write(row.data(), row.size())) break;
  }
  return true;
}

}  // namespace platform
