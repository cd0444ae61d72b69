// JPEG through libjpeg, decoded straight to grey (the luma channel) row by row. A file that
// ends early is refused where it ends rather than filled out with grey; a progressive file
// may hold a bounded number of scans and coefficient memory.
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

// Warnings pass, but the end of the data is where reading stops: libjpeg would otherwise
// paint the rest of a page that may claim any size.
void OnMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  if (info->err->msg_code == JWRN_JPEG_EOF) OnError(info);
}

void OnProgress(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > kMaxScans) {
    std::snprintf(ReaderOf(info).message, JMSG_LENGTH_MAX,
                  "more than %d scans in a progressive JPEG", kMaxScans);
    std::longjmp(ReaderOf(info).fail, 1);
  }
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
    // A progressive image is held as coefficients, two bytes each per component: enough for
    // four components at full resolution, and no more.
    r.info.mem->max_memory_to_use =
        static_cast<long>(8 * static_cast<int64_t>(r.info.image_width) * r.info.image_height) +
        (64L << 20);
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
