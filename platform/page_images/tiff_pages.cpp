// TIFF through libtiff, every directory a page. Grey, bilevel, palette and RGB images stored in
// strips are decoded a row at a time and turned grey; any other layout (tiles, separate planes,
// CMYK, YCbCr) through libtiff's RGBA reader a band of rows at a time.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/page_images/page_image_format.h"

namespace platform::page_images {
namespace {

// One allocation libtiff makes for one strip or tile, at most.
constexpr tmsize_t kMaxTiffAllocation = tmsize_t{256} << 20;

// Keeps only the first error libtiff reports while `messages` is empty, cut to 511 characters by
// vsnprintf; later errors are dropped until ReadPage clears the string. Returning 1 lets libtiff
// go on to its own failure return.
int OnMessage(TIFF*, void* messages, const char*, const char* format, va_list args) {
  auto* first = static_cast<std::string*>(messages);
  if (first->empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    *first = UserWords(text);
  }
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

class TiffFile final : public PageImageFile {
 public:
  // `messages` is the string whose address OpenTiff gave libtiff as the handler's data; moving the
  // unique_ptr keeps that address, so the handler still writes here. The TIFF handle is owned from
  // now on and closed by TiffCloser.
  TiffFile(TIFF* tif, std::unique_ptr<std::string> messages, int pages)
      : messages_(std::move(messages)), tif_(tif), pages_(pages) {}
  int PageCount() const override { return pages_; }

  bool ReadPage(int number, GreyPage& page, std::string& error) override {
    // Cleared so that an error from an earlier page is not given as this page's reason, and so
    // that the RGBA path below is still tried.
    messages_->clear();
    // Pages are numbered from 1, directories from 0.
    if (!TIFFSetDirectory(tif_.get(), static_cast<tdir_t>(number - 1))) return Fail(error);
    uint32_t width = 0, height = 0;
    TIFFGetField(tif_.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif_.get(), TIFFTAG_IMAGELENGTH, &height);
    error = TakePage(width, height);
    if (!error.empty()) return false;
    float resolution = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetField(tif_.get(), TIFFTAG_XRESOLUTION, &resolution);
    TIFFGetFieldDefaulted(tif_.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    // A resolution of 118.11 pixels per centimetre gives 300 dpi. A missing XRESOLUTION leaves 0,
    // which becomes a dpi of 0 below.
    const double dpi = unit == RESUNIT_CENTIMETER ? resolution * 2.54 : resolution;
    StartPage(page, number, static_cast<int>(width), static_cast<int>(height),
              dpi > 0 && dpi < 100000 ? static_cast<int>(std::lround(dpi)) : 0);
    // The RGBA reader runs only when ReadRows refused the layout without libtiff reporting an
    // error. A decoding error met in ReadRows goes straight to Fail. When the RGBA reader does
    // run, it rewrites every row.
    const bool ok = ReadRows(page) || (messages_->empty() && ReadRgba(page));
    if (!ok) return Fail(error);
    return true;
  }

 private:
  bool Fail(std::string& error) {
    error = "the TIFF cannot be decoded" + (messages_->empty() ? "" : ": " + *messages_);
    return false;
  }

  // Row by row, for the layouts scanners write; false without a message when the layout is
  // another one.
  bool ReadRows(GreyPage& page) {
    TIFF* tif = tif_.get();
    uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
    // With JPEGCOLORMODE_RGB, libtiff's JPEG codec hands out RGB rows, so the image can be read as
    // RGB below.
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      photometric = PHOTOMETRIC_RGB;
    }
    // Tiles and separate planes are left to ReadRgba.
    if (TIFFIsTiled(tif) || (planar != PLANARCONFIG_CONTIG && samples > 1)) return false;
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    const bool grey =
        photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool palette = photometric == PHOTOMETRIC_PALETTE && bits <= 8 && samples == 1 &&
                         TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue);
    const bool rgb = photometric == PHOTOMETRIC_RGB && (bits == 8 || bits == 16) && samples >= 3;
    if (!(grey && samples <= 2 &&
          (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16)) &&
        !palette && !rgb)
      return false;
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    if (lineSize <= 0) return false;
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    const int width = page.width;
    // The value of sample s of pixel x, scaled to 0..255.
    const auto sample = [&](int x, int s) -> unsigned {
      // Samples below 8 bits are packed from the high bit down. With 4 bits, index 3 starts at bit
      // 12, so it is byte 1 shifted by 8 - 4 - 4 = 0: the low nibble.
      const size_t index = static_cast<size_t>(x) * samples + static_cast<size_t>(s);
      if (bits == 16) {
        uint16_t v;
        std::memcpy(&v, line.data() + 2 * index, 2);
        // Only the high byte is kept, so 0xABCD becomes 0xAB.
        return v >> 8;
      }
      if (bits == 8) return line[index];
      const size_t bit = index * bits;
      const unsigned v = (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      // Palette indices stay unscaled so they can index the colour map. Grey values are spread
      // over 0..255: at 2 bits, 2 becomes 2 * 255 / 3 = 170.
      return palette ? v : v * 255 / ((1u << bits) - 1);
    };
    // Palette entries are 16 bits; a file may give them as 8.
    int paletteShift = 8;
    // If any entry of the 2^bits colour map exceeds 255, the map is taken as 16-bit and shifted
    // down by 8. Otherwise the entries are used as they are.
    if (palette) {
      bool wide = false;
      for (int i = 0; i < (1 << bits); ++i)
        wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
      paletteShift = wide ? 8 : 0;
    }
    for (int y = 0; y < page.height; ++y) {
      // Rows are asked for in order from 0, as scanline reading of strips needs.
      if (TIFFReadScanline(tif, line.data(), static_cast<uint32_t>(y), 0) < 0) return false;
      uint8_t* out = page.pixels.data() + static_cast<size_t>(y) * page.stride;
      for (int x = 0; x < width; ++x) {
        unsigned v;
        if (palette) {
          const unsigned i = sample(x, 0);
          v = Luma(red[i] >> paletteShift, green[i] >> paletteShift, blue[i] >> paletteShift);
        } else if (rgb) {
          v = Luma(sample(x, 0), sample(x, 1), sample(x, 2));
          if (samples >= 4)
            v = 255 - (255 - v) * sample(x, 3) / 255;  // unassociated alpha on white
        } else {
          v = sample(x, 0);
          // Minimum-is-white values are inverted before any alpha is laid on white.
          if (photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
          if (samples == 2) v = 255 - (255 - v) * sample(x, 1) / 255;
        }
        out[x] = static_cast<uint8_t>(v);
      }
    }
    return true;
  }

  // Any layout libtiff reads, through its RGBA reader in bands of whole strips or tiles.
  bool ReadRgba(GreyPage& page) {
    TIFF* tif = tif_.get();
    char why[1024] = {};
    // libtiff's explanation becomes the reason only if no error was recorded first.
    if (!TIFFRGBAImageOK(tif, why)) {
      if (messages_->empty()) *messages_ = why;
      return false;
    }
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, tif, 0, why)) {
      if (messages_->empty()) *messages_ = why;
      return false;
    }
    // Top-left orientation makes raster row 0 the page's top row, matching the page layout.
    image.req_orientation = ORIENTATION_TOPLEFT;
    uint32_t unit = 1;
    if (TIFFIsTiled(tif))
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
      TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    // Bands of about 16 million pixels, each a whole number of strips or tiles, so that none
    // is decoded twice.
    const uint32_t height = static_cast<uint32_t>(page.height);
    // With a width of 4000, this is 16777216 / 4000 = 4194 rows. With 64-row strips, the next line
    // rounds that down to 4160. If the strips are taller than the band, the band grows to one
    // strip, then is cut to the page height.
    uint32_t band = std::max<uint32_t>(1, (16u << 20) / static_cast<uint32_t>(page.width));
    unit = std::clamp<uint32_t>(unit, 1, height);
    band = std::min(height, std::max(unit, band / unit * unit));
    std::vector<uint32_t> raster(static_cast<size_t>(band) * static_cast<size_t>(page.width));
    bool ok = true;
    for (uint32_t y0 = 0; y0 < height && ok; y0 += band) {
      const uint32_t rows = std::min(band, height - y0);
      // Each call decodes `rows` rows starting at this row of the image into the top of the
      // raster.
      image.row_offset = static_cast<int>(y0);
      ok = TIFFRGBAImageGet(&image, raster.data(), static_cast<uint32_t>(page.width), rows) != 0;
      for (uint32_t y = 0; y < rows && ok; ++y) {
        uint8_t* out = page.pixels.data() + static_cast<size_t>(y0 + y) * page.stride;
        const uint32_t* in = raster.data() + static_cast<size_t>(y) * page.width;
        for (int x = 0; x < page.width; ++x) {
          // Alpha 0 gives 255, white paper. Alpha 255 gives the pixel's own luma.
          const uint32_t p = in[x];
          // Premultiplied: what is not covered is white paper.
          out[x] = static_cast<uint8_t>(
              255 - TIFFGetA(p) + Luma(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)) * TIFFGetA(p) / 255);
        }
      }
    }
    // Frees what TIFFRGBAImageBegin set up, whether or not the bands were read.
    TIFFRGBAImageEnd(&image);
    return ok;
  }

  // Declared before tif_ so that it is destroyed after the handle is closed: the error handler's
  // string outlives every libtiff call on the handle.
  std::unique_ptr<std::string> messages_;
  std::unique_ptr<TIFF, TiffCloser> tif_;
  int pages_;
};

}  // namespace

std::unique_ptr<PageImageFile> OpenTiff(const std::string& path, std::string& error) {
  auto messages = std::make_unique<std::string>();
  // The options are needed only by TIFFOpenExt and are freed right after it. The "m" in the mode
  // keeps libtiff from memory-mapping the file.
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnMessage, messages.get());
  // Warnings (unknown tags and the like) are not reasons; errors are.
  TIFFOpenOptionsSetWarningHandlerExtR(
      options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
  TIFF* tif = TIFFOpenExt(path.c_str(), "rm", options);
  TIFFOpenOptionsFree(options);
  if (tif == nullptr) {
    error = "the TIFF cannot be read" + (messages->empty() ? "" : ": " + *messages);
    return nullptr;
  }
  // Until the handle is given to TiffFile, each failure must close it here.
  const tdir_t pages = TIFFNumberOfDirectories(tif);
  if (pages == 0) {
    TIFFClose(tif);
    error = "the TIFF holds no page";
    return nullptr;
  }
  if (pages > static_cast<tdir_t>(kMaxPages)) {
    TIFFClose(tif);
    error = "the TIFF holds " + std::to_string(pages) + " pages, more than the " +
            std::to_string(kMaxPages) + " that are read from one file: split it (tiffsplit)";
    return nullptr;
  }
  // The handle and its message string now belong to the TiffFile, which reads any page later by
  // seeking to its directory.
  return std::make_unique<TiffFile>(tif, std::move(messages), static_cast<int>(pages));
}

}  // namespace platform::page_images
