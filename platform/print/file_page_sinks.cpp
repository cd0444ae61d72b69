#include "platform/print/file_page_sinks.h"

#include <cairo-pdf.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstring>
#include <vector>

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

struct PdfPageSink::Cairo {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

PdfPageSink::PdfPageSink(std::string path) : path_(std::move(path)) {}

PdfPageSink::~PdfPageSink() {
  AbortDocument();
}

void PdfPageSink::Release() {
  if (!cairo_) return;
  if (cairo_->cr) cairo_destroy(cairo_->cr);
  if (cairo_->surface) cairo_surface_destroy(cairo_->surface);
  cairo_.reset();
}

bool PdfPageSink::BeginDocument(const PageGeometry& geometry, std::string& error) {
  AbortDocument();
  geometry_ = geometry;
  if (!OpenFor(file_, path_, error)) return false;
  writeFailed_ = false;
  const double points = 72.0 / geometry.dpi;
  auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<PdfPageSink*>(closure);
    if (!self->file_.Write(data, length)) {
      self->writeFailed_ = true;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_ = std::make_unique<Cairo>();
  cairo_->surface = cairo_pdf_surface_create_for_stream(write, this, geometry.paperWidth * points,
                                                        geometry.paperHeight * points);
  cairo_pdf_surface_set_metadata(cairo_->surface, CAIRO_PDF_METADATA_CREATOR, "Kelvane");
  cairo_->cr = cairo_create(cairo_->surface);
  if (cairo_status(cairo_->cr) != CAIRO_STATUS_SUCCESS) {
    error =
        std::string("cannot start the PDF: ") + cairo_status_to_string(cairo_status(cairo_->cr));
    AbortDocument();
    return false;
  }
  return true;
}

bool PdfPageSink::WritePage(const PageRaster& page, std::string& error) {
  if (!cairo_) {
    error = "no document is started";
    return false;
  }
  cairo_t* cr = cairo_->cr;
  cairo_save(cr);
  // One user unit is one device pixel; the raster is painted through as a mask, so every set
  // bit becomes a black pixel square and nothing is resampled.
  cairo_scale(cr, 72.0 / geometry_.dpi, 72.0 / geometry_.dpi);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // Pixels set directly are unknown to cairo, which takes a surface it never drew on for
  // empty and leaves it out of the PDF.
  cairo_surface_mark_dirty(page.Surface());
  cairo_pattern_t* mask = cairo_pattern_create_for_surface(page.Surface());
  cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
  // PDF renderers round an image's edges outward when they fall exactly on a device pixel
  // boundary, which adds a line of pixels on the right and bottom; the image is placed 0.05
  // pixels inside its area on every side so that every edge rounds to the raster's.
  constexpr double kInset = 0.05;
  const double w = page.Width();
  const double h = page.Height();
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, w / (w - 2 * kInset), h / (h - 2 * kInset));
  cairo_matrix_translate(&m, -(geometry_.offsetX + kInset), -(geometry_.offsetY + kInset));
  cairo_pattern_set_matrix(mask, &m);
  cairo_mask(cr, mask);
  cairo_pattern_destroy(mask);
  cairo_restore(cr);
  cairo_show_page(cr);
  const cairo_status_t status = cairo_status(cr);
  if (status != CAIRO_STATUS_SUCCESS || writeFailed_) {
    error = "cannot write " + path_ + ": " +
            (writeFailed_ ? WriteFailure(file_) : cairo_status_to_string(status));
    return false;
  }
  return true;
}

bool PdfPageSink::EndDocument(std::string& error) {
  if (!cairo_) {
    error = "no document is started";
    return false;
  }
  cairo_destroy(cairo_->cr);
  cairo_->cr = nullptr;
  cairo_surface_finish(cairo_->surface);
  const cairo_status_t status = cairo_surface_status(cairo_->surface);
  Release();
  if (status != CAIRO_STATUS_SUCCESS || writeFailed_) {
    // The file's own write error, when there is one, says more than cairo's status; either
    // way the unfinished file is dropped, never committed.
    error = "cannot write " + path_ + ": " +
            (writeFailed_ ? WriteFailure(file_) : cairo_status_to_string(status));
    file_.Abort();
    return false;
  }
  return CommitTo(file_, path_, error);
}

void PdfPageSink::AbortDocument() {
  Release();
  file_.Abort();
}

// ---- PNG ----

namespace {

struct PngError {
  std::jmp_buf jump;
  std::string message;
};

void PngFail(png_structp png, png_const_charp message) {
  auto* e = static_cast<PngError*>(png_get_error_ptr(png));
  e->message = message;
  std::longjmp(e->jump, 1);
}

void PngWarn(png_structp, png_const_charp) {}

// libpng jumps out on errors; the rows are prepared beforehand so that no C++ object with a
// destructor lives between setjmp and the calls.
bool WritePng(FILE* out, const PageGeometry& g, const PageRaster& page, std::string& error) {
  std::vector<uint8_t> row((g.paperWidth + 7) / 8);
  std::vector<uint8_t> scratch((page.Width() + 7) / 8);
  PngError e;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, PngFail, PngWarn);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    error = "not enough memory for the PNG writer";
    return false;
  }
  if (setjmp(e.jump)) {
    png_destroy_write_struct(&png, &info);
    error = e.message;
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(g.paperWidth),
               static_cast<png_uint_32>(g.paperHeight), 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const auto perMetre = static_cast<png_uint_32>(g.dpi / 0.0254 + 0.5);
  png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int y = 0; y < g.paperHeight; ++y) {
    SheetRowMsbFirst(page, g.offsetX, g.offsetY, g.paperWidth, y, row.data(), scratch.data(),
                     false);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool SheetFileSink::BeginDocument(const PageGeometry& geometry, std::string& error) {
  geometry_ = geometry;
  pages_ = 0;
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
  return CommitTo(file_, path_, error);
}

bool PngPageSink::WriteSheet(const PageRaster& page, std::string& why) {
  return WritePng(file_.Stream(), geometry_, page, why);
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
