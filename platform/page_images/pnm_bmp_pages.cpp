// PNM/PBM and BMP through Leptonica. Neither is compressed, so the file must hold the pixels
// its header declares before any is allocated; Leptonica's messages become the reason.
#include <leptonica/allheaders.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/page_images/page_image_format.h"

namespace platform::page_images {
namespace {

struct PixDeleter {
  void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

void QuietLeptonica() {
  static std::once_flag once;
  std::call_once(once, [] {
    setMsgSeverity(L_SEVERITY_ERROR);
    leptSetStderrHandler([](const char* text) { LibraryMessages::Add(text); });
  });
}

// The bytes the pixels need at the least, from the header; -1 when it cannot be read.
int64_t DeclaredBytes(const std::string& path, int& width, int& height) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  unsigned char magic[2] = {};
  const bool pnm = std::fread(magic, 1, 2, f) == 2 && magic[0] == 'P';
  std::rewind(f);
  int64_t bytes = -1;
  if (pnm) {
    l_int32 w = 0, h = 0, d = 0, type = 0, bps = 0, spp = 0;
    if (freadHeaderPnm(f, &w, &h, &d, &type, &bps, &spp) == 0) {
      width = w;
      height = h;
      const int64_t samples = int64_t{w} * h * spp;
      const int64_t header = std::ftell(f);
      // Plain (text) forms take a character per bit and two per value; raw forms their bits.
      bytes = type == 1   ? samples
              : type <= 3 ? 2 * samples
              : type == 4 ? (int64_t{w} + 7) / 8 * h
                          : samples * ((bps + 7) / 8);
      bytes += header;
    }
  } else {
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeader(path.c_str(), &format, &w, &h, &bps, &spp, &cmap) == 0) {
      width = w;
      height = h;
      bytes = int64_t{w} * h * bps * spp / 8;
    }
  }
  std::fclose(f);
  return bytes;
}

class PnmOrBmpFile final : public PageImageFile {
 public:
  explicit PnmOrBmpFile(std::string path) : path_(std::move(path)) {}
  int PageCount() const override { return 1; }

  bool ReadPage(int number, GreyPage& page, std::string& error) override {
    QuietLeptonica();
    LibraryMessages messages;
    int width = 0, height = 0;
    const int64_t bytes = DeclaredBytes(path_, width, height);
    if (bytes < 0) {
      error = messages.Reason("the image's header cannot be read");
      return false;
    }
    error = CheckPageSize(width, height);
    if (!error.empty()) return false;
    if (FileSize(path_) < bytes) {
      error = "the file is shorter than the " + std::to_string(width) + " x " +
              std::to_string(height) + " pixels its header declares";
      return false;
    }
    PixPtr pix(pixRead(path_.c_str()));
    // Bilevel and grey pixels are taken as they are; others through an 8-bit copy.
    const bool bilevel = pix && pixGetDepth(pix.get()) == 1 && !pixGetColormap(pix.get());
    if (pix && !bilevel && (pixGetDepth(pix.get()) != 8 || pixGetColormap(pix.get())))
      pix.reset(pixConvertTo8(pix.get(), 0));
    if (!pix || pixGetWidth(pix.get()) != width || pixGetHeight(pix.get()) != height) {
      error = messages.Reason("the image cannot be decoded");
      return false;
    }
    StartPage(page, number, width, height, pixGetXRes(pix.get()));
    const l_uint32* data = pixGetData(pix.get());
    const ptrdiff_t wpl = pixGetWpl(pix.get());
    for (int y = 0; y < height; ++y) {
      const l_uint32* line = data + y * wpl;
      uint8_t* out = page.pixels.data() + static_cast<size_t>(y) * page.stride;
      if (bilevel) {
        for (int x = 0; x < width; ++x) out[x] = GET_DATA_BIT(line, x) ? 0 : 255;
      } else {
        for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
      }
    }
    return true;
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<PageImageFile> OpenPnmOrBmp(const std::string& path, std::string&) {
  return std::make_unique<PnmOrBmpFile>(path);
}

}  // namespace platform::page_images
