#include "platform/page_images/page_images.h"

#include <cairo.h>
#include <leptonica/allheaders.h>
#include <png.h>
#include <poppler.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace platform {
namespace {

// Far beyond a Letter sheet at 2400 DPI; a file that claims more is refused before decoding.
constexpr double kMaxPixels = 1.2e9;

bool IsPdf(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char head[5] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return n == 5 && std::memcmp(head, "%PDF-", 5) == 0;
}

// A regular file we may read; anything else (a directory, a FIFO, a device) is refused before
// a decoder opens it and waits on it.
bool CheckReadableFile(const std::string& path, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file";
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  std::fclose(f);
  return true;
}

struct PixDeleter {
  void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

PixPtr ReadGreyPix(const std::string& path, std::string& error) {
  static const bool quiet = (setMsgSeverity(L_SEVERITY_NONE), true);
  (void)quiet;
  l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
  if (pixReadHeader(path.c_str(), &format, &w, &h, &bps, &spp, &cmap) != 0 || w <= 0 || h <= 0) {
    error = "not an image that can be read (PNG, JPEG, TIFF, PNM/PBM, BMP or PDF)";
    return nullptr;
  }
  if (static_cast<double>(w) * h > kMaxPixels) {
    error = "the image is too large (" + std::to_string(w) + " x " + std::to_string(h) + ")";
    return nullptr;
  }
  PixPtr pix(pixRead(path.c_str()));
  if (!pix) {
    error = "the image could not be decoded";
    return nullptr;
  }
  if (pixGetDepth(pix.get()) == 8 && !pixGetColormap(pix.get())) return pix;
  PixPtr grey(pixConvertTo8(pix.get(), 0));
  if (!grey) error = "the image's pixels could not be turned grey";
  return grey;
}

// The resolution of the largest image on the page: its pixels across its width in inches.
int PageImageDpi(PopplerPage* page) {
  GList* maps = poppler_page_get_image_mapping(page);
  double largest = 0;
  int dpi = 0;
  for (GList* l = maps; l; l = l->next) {
    const auto* m = static_cast<PopplerImageMapping*>(l->data);
    const double wPt = std::fabs(m->area.x2 - m->area.x1);
    const double area = wPt * std::fabs(m->area.y2 - m->area.y1);
    if (area <= largest || wPt <= 0) continue;
    cairo_surface_t* image = poppler_page_get_image(page, m->image_id);
    if (!image) continue;
    largest = area;
    dpi = static_cast<int>(std::lround(cairo_image_surface_get_width(image) * 72.0 / wPt));
    cairo_surface_destroy(image);
  }
  poppler_page_free_image_mapping(maps);
  return dpi;
}

// Renders the page on white in bands, so that only one band of colour pixels is held.
bool RenderPdfPage(PopplerPage* page, int dpi, std::vector<uint8_t>& grey, int& width, int& height,
                   std::string& error) {
  double wPt = 0, hPt = 0;
  poppler_page_get_size(page, &wPt, &hPt);
  width = static_cast<int>(std::ceil(wPt * dpi / 72.0 - 1e-6));
  height = static_cast<int>(std::ceil(hPt * dpi / 72.0 - 1e-6));
  if (width <= 0 || height <= 0 || static_cast<double>(width) * height > kMaxPixels) {
    error = "the page is too large to rasterise at " + std::to_string(dpi) + " DPI";
    return false;
  }
  grey.assign(static_cast<size_t>(width) * height, 255);
  const int band = 1024;
  for (int y0 = 0; y0 < height; y0 += band) {
    const int rows = std::min(band, height - y0);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, rows);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      error = "no memory to rasterise the page";
      return false;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_translate(cr, 0, -y0);
    cairo_scale(cr, dpi / 72.0, dpi / 72.0);
    poppler_page_render_for_printing(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < rows; ++y) {
      const auto* px = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
      uint8_t* out = grey.data() + static_cast<size_t>(y0 + y) * width;
      for (int x = 0; x < width; ++x) {
        const uint32_t v = px[x];
        out[x] = static_cast<uint8_t>(
            (((v >> 16) & 255) * 77 + ((v >> 8) & 255) * 150 + (v & 255) * 29) >> 8);
      }
    }
    cairo_surface_destroy(surface);
  }
  return true;
}

// A page that is one image (a page file, most scanners' PDFs) is read from that image as it
// is stored, pixel for pixel: rendering it would resample its edges, and a page image drawn a
// fraction of a pixel inside its area comes out grey at every dot's edge.
bool ReadSoleImage(PopplerPage* page, std::vector<uint8_t>& grey, int& width, int& height) {
  GList* maps = poppler_page_get_image_mapping(page);
  cairo_surface_t* image = nullptr;
  if (maps != nullptr && maps->next == nullptr) {
    image = poppler_page_get_image(page, static_cast<PopplerImageMapping*>(maps->data)->image_id);
  }
  poppler_page_free_image_mapping(maps);
  if (image == nullptr) return false;
  const cairo_format_t format = cairo_image_surface_get_format(image);
  width = cairo_image_surface_get_width(image);
  height = cairo_image_surface_get_height(image);
  const bool usable = (format == CAIRO_FORMAT_RGB24 || format == CAIRO_FORMAT_ARGB32) &&
                      width > 0 && height > 0 && static_cast<double>(width) * height <= kMaxPixels;
  if (usable) {
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    grey.assign(static_cast<size_t>(width) * height, 255);
    for (int y = 0; y < height; ++y) {
      const auto* px = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
      uint8_t* out = grey.data() + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        const uint32_t v = px[x];
        // Premultiplied: what is not covered is white paper.
        const uint32_t paper = format == CAIRO_FORMAT_ARGB32 ? 255 - ((v >> 24) & 255) : 0;
        out[x] = static_cast<uint8_t>(
            paper + ((((v >> 16) & 255) * 77 + ((v >> 8) & 255) * 150 + (v & 255) * 29) >> 8));
      }
    }
  }
  cairo_surface_destroy(image);
  return usable;
}

class PdfFile final : public PageImageFile {
 public:
  PdfFile(PopplerDocument* doc, int pdfDpi) : doc_(doc), pdfDpi_(pdfDpi) {}
  ~PdfFile() override { g_object_unref(doc_); }

  int PageCount() const override { return poppler_document_get_n_pages(doc_); }

  bool ReadPage(int number, GreyPage& scan, std::string& error) override {
    PopplerPage* page = poppler_document_get_page(doc_, number - 1);
    if (!page) {
      error = "the page cannot be read";
      return false;
    }
    int dpi = pdfDpi_ > 0 ? pdfDpi_ : PageImageDpi(page);
    if (dpi < 72 || dpi > 4800) dpi = 600;
    const bool ok = (pdfDpi_ <= 0 && ReadSoleImage(page, scan.pixels, scan.width, scan.height)) ||
                    RenderPdfPage(page, dpi, scan.pixels, scan.width, scan.height, error);
    g_object_unref(page);
    if (!ok) return false;
    scan.stride = scan.width;
    scan.number = number;
    scan.dpi = dpi;
    return true;
  }

 private:
  PopplerDocument* doc_;
  int pdfDpi_;
};

std::unique_ptr<PageImageFile> OpenPdf(const std::string& path, int pdfDpi, std::string& error) {
  GError* gerror = nullptr;
  const std::string absolute = std::filesystem::absolute(path).string();
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &gerror);
  if (!uri) {
    error = gerror ? gerror->message : "the file name cannot be used";
    if (gerror) g_error_free(gerror);
    return nullptr;
  }
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, &gerror);
  g_free(uri);
  if (!doc) {
    error = std::string("the PDF cannot be read: ") + (gerror ? gerror->message : "unknown error");
    if (gerror) g_error_free(gerror);
    return nullptr;
  }
  if (poppler_document_get_n_pages(doc) <= 0) {
    g_object_unref(doc);
    error = "the PDF has no page";
    return nullptr;
  }
  return std::make_unique<PdfFile>(doc, pdfDpi);
}

bool IsPng(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_byte head[8] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return n == sizeof head && png_sig_cmp(head, 0, sizeof head) == 0;
}

// PNG straight into one grey buffer with libpng's own conversion (any depth, palette or colour;
// transparency laid on white), so that decoding holds the image once.
bool ReadPngGrey(const std::string& path, std::vector<uint8_t>& grey, int& width, int& height,
                 std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = std::string("the PNG cannot be read: ") + image.message;
    return false;
  }
  if (static_cast<double>(image.width) * image.height > kMaxPixels) {
    png_image_free(&image);
    error = "the image is too large (" + std::to_string(image.width) + " x " +
            std::to_string(image.height) + ")";
    return false;
  }
  image.format = PNG_FORMAT_GRAY;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  grey.resize(PNG_IMAGE_SIZE(image));
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, grey.data(), 0, nullptr)) {
    error = std::string("the PNG cannot be decoded: ") + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

class PngFile final : public PageImageFile {
 public:
  explicit PngFile(std::string path) : path_(std::move(path)) {}
  int PageCount() const override { return 1; }
  bool ReadPage(int number, GreyPage& page, std::string& error) override {
    if (!ReadPngGrey(path_, page.pixels, page.width, page.height, error)) return false;
    page.stride = page.width;
    page.number = number;
    return true;
  }

 private:
  std::string path_;
};

class LeptonicaFile final : public PageImageFile {
 public:
  explicit LeptonicaFile(std::string path) : path_(std::move(path)) {}
  int PageCount() const override { return 1; }
  bool ReadPage(int number, GreyPage& page, std::string& error) override {
    PixPtr pix = ReadGreyPix(path_, error);
    if (!pix) return false;
    page.width = pixGetWidth(pix.get());
    page.height = pixGetHeight(pix.get());
    page.stride = page.width;
    page.dpi = pixGetXRes(pix.get());
    page.number = number;
    page.pixels.resize(static_cast<size_t>(page.width) * page.height);
    for (int y = 0; y < page.height; ++y) {
      const l_uint32* line =
          pixGetData(pix.get()) + static_cast<ptrdiff_t>(y) * pixGetWpl(pix.get());
      uint8_t* out = page.pixels.data() + static_cast<size_t>(y) * page.width;
      for (int x = 0; x < page.width; ++x) out[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
    }
    return true;
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<PageImageFile> PageImageFile::Open(const std::string& path,
                                                   const PageImageOptions& options,
                                                   std::string& error) {
  if (!CheckReadableFile(path, error)) return nullptr;
  if (IsPdf(path)) return OpenPdf(path, options.pdfDpi, error);
  if (IsPng(path)) return std::make_unique<PngFile>(path);
  return std::make_unique<LeptonicaFile>(path);
}

bool ForEachPage(const std::string& path, const PageImageOptions& options,
                 const std::function<void(const GreyPage&)>& use, std::string& error) {
  std::unique_ptr<PageImageFile> file = PageImageFile::Open(path, options, error);
  if (!file) return false;
  for (int number = 1; number <= file->PageCount(); ++number) {
    GreyPage page;
    if (!file->ReadPage(number, page, error)) return false;
    use(page);
  }
  return true;
}

}  // namespace platform
