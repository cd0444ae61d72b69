// JPEG through libjpeg, decoded straight to grey (the luma channel) row by row. A file that
// ends early is refused where it ends rather than filled out with grey; a progressive file
// may hold a bounded number of scans and coefficient memory.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>

// libjpeg's headers need size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/page_images/page_image_format.h"

namespace platform::page_images {
namespace {

// Far more scans than any encoder writes (a progressive JPEG has about ten); each one passes
// over the whole image again.
constexpr int kMaxScans = 100;
// A progressive image's coefficients are held at most at this many times the grey page, or
// this many bytes, whichever is more.
constexpr int64_t kCoefficientFactor = 4;
constexpr int64_t kCoefficientFloor = int64_t{256} << 20;

struct JpegReader {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  jpeg_progress_mgr progress{};
  std::jmp_buf fail;
  char message[JMSG_LENGTH_MAX] = {};
  bool created = false;
  FILE* file = nullptr;

  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&info);
    if (file) std::fclose(file);
  }
};

JpegReader& ReaderOf(j_common_ptr info) {
  return *static_cast<JpegReader*>(info->client_data);
}

[[noreturn]] void OnError(j_common_ptr info) {
  JpegReader& r = ReaderOf(info);
  info->err->format_message(info, r.message);
  std::longjmp(r.fail, 1);
}

// Warnings pass, but the end of the data is where reading stops, the end of the file or of a
// scan's data before its rows: libjpeg would otherwise paint the rest of a page that may claim
// any size.
void OnMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  if (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER) OnError(info);
}

void OnProgress(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > kMaxScans) {
    std::snprintf(ReaderOf(info).message, JMSG_LENGTH_MAX,
                  "more than %d scans in a progressive JPEG", kMaxScans);
    std::longjmp(ReaderOf(info).fail, 1);
  }
}

// Bytes libjpeg holds for the whole image's coefficients in a progressive decode: every
// component's blocks, padded to whole sampling units, 64 coefficients of two bytes each.
int64_t CoefficientBytes(const jpeg_decompress_struct& info) {
  int64_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& comp = info.comp_info[c];
    const auto roundUp = [](int64_t n, int64_t unit) { return (n + unit - 1) / unit * unit; };
    bytes += roundUp(comp.width_in_blocks, comp.h_samp_factor) *
             roundUp(comp.height_in_blocks, comp.v_samp_factor) * DCTSIZE2 *
             static_cast<int64_t>(sizeof(JCOEF));
  }
  return bytes;
}

class JpegFile final : public PageImageFile {
 public:
  explicit JpegFile(std::string path) : path_(std::move(path)) {}
  int PageCount() const override { return 1; }

  bool ReadPage(int number, GreyPage& page, std::string& error) override {
    JpegReader r;
    r.file = std::fopen(path_.c_str(), "rb");
    if (!r.file) {
      error = "the JPEG cannot be opened";
      return false;
    }
    r.info.err = jpeg_std_error(&r.errors);
    r.errors.error_exit = OnError;
    r.errors.emit_message = OnMessage;
    if (setjmp(r.fail)) {
      error = std::string("the JPEG cannot be decoded: ") + r.message;
      return false;
    }
    jpeg_create_decompress(&r.info);
    r.created = true;
    r.info.client_data = &r;
    r.progress.progress_monitor = OnProgress;
    r.info.progress = &r.progress;
    jpeg_stdio_src(&r.info, r.file);
    jpeg_read_header(&r.info, TRUE);
    // No object with a destructor lives between setjmp and a longjmp: the reason goes
    // straight into error.
    error = CheckPageSize(r.info.image_width, r.info.image_height);
    if (!error.empty()) return false;
    // A progressive image (or one of several scans) is held whole as coefficients before a row
    // comes out: two bytes each, for every component at its own sampling. That is twice the
    // grey page for a grey image, three times for the usual 4:2:0 colour, six for 4:4:4: past
    // four times the grey page (and 256 MiB, which any photograph fits) it is refused.
    const int64_t coefficients =
        r.info.buffered_image || jpeg_has_multiple_scans(&r.info) ? CoefficientBytes(r.info) : 0;
    const int64_t greyPage = static_cast<int64_t>(r.info.image_width) * r.info.image_height;
    if (coefficients > std::max(kCoefficientFactor * greyPage, kCoefficientFloor)) {
      error = "the progressive JPEG would hold " + Grouped(coefficients >> 20) +
              " MiB of coefficients for a grey page of " + Grouped(greyPage >> 20) +
              " MiB, more than " + std::to_string(kCoefficientFactor) +
              " times the page that is held: save it as a baseline JPEG (jpegtran) or PNG, or "
              "in grey";
      return false;
    }
    error = TakePage(r.info.image_width, r.info.image_height);
    if (!error.empty()) return false;
    // libjpeg's own bound, past which it fails rather than allocate: the coefficients and its
    // row buffers.
    r.info.mem->max_memory_to_use = static_cast<long>(coefficients + (64L << 20));
    r.info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&r.info);
    const int dpi = r.info.density_unit == 1 ? r.info.X_density
                    : r.info.density_unit == 2
                        ? static_cast<int>(std::lround(r.info.X_density * 2.54))
                        : 0;
    StartPage(page, number, static_cast<int>(r.info.output_width),
              static_cast<int>(r.info.output_height), dpi);
    while (r.info.output_scanline < r.info.output_height) {
      JSAMPROW row = page.pixels.data() + static_cast<size_t>(r.info.output_scanline) * page.width;
      jpeg_read_scanlines(&r.info, &row, 1);
    }
    jpeg_finish_decompress(&r.info);
    return true;
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<PageImageFile> OpenJpeg(const std::string& path, std::string&) {
  return std::make_unique<JpegFile>(path);
}

}  // namespace platform::page_images
