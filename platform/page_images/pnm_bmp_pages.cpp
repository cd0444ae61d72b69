// PNM (P1 to P6) and BMP, read a row at a time straight into the grey page: the page and one row
// of the file are all that is held. Neither is compressed, so the file must hold the pixels its
// header declares before the page is allocated. BMP layouts other than uncompressed 1, 4, 8, 24
// and 32 bits (run-length coded, 16 bits, other bit fields) go through Leptonica, which holds
// the whole image; its messages become the reason.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/page_images/page_image_format.h"

namespace platform::page_images {
namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

std::string Shorter(int64_t width, int64_t height) {
  return "the file is shorter than the " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels its header declares";
}

// 0..maxval to 0..255, rounded.
uint8_t Scaled(unsigned value, unsigned maxval) {
  return static_cast<uint8_t>((value * 255u + maxval / 2) / maxval);
}

// ---- PNM ----

class PnmReader {
 public:
  explicit PnmReader(FILE* f) : f_(f) {}

  // The next character that is not white space or part of a comment; EOF at the end.
  int NextSignificant() {
    for (;;) {
      int c = std::getc(f_);
      if (c == '#') {
        while (c != '\n' && c != '\r' && c != EOF) c = std::getc(f_);
      }
      if (c == EOF || !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'))
        return c;
    }
  }
  // A decimal number of at most `most`; false when there is none or it is larger.
  bool Number(unsigned& value, unsigned most) {
    int c = NextSignificant();
    if (c < '0' || c > '9') return false;
    uint64_t v = 0;
    while (c >= '0' && c <= '9') {
      v = v * 10 + static_cast<unsigned>(c - '0');
      if (v > most) return false;
      c = std::getc(f_);
    }
    if (c != EOF) std::ungetc(c, f_);
    value = static_cast<unsigned>(v);
    return true;
  }

 private:
  FILE* f_;
};

class PnmFile final : public PageImageFile {
 public:
  explicit PnmFile(std::string path) : path_(std::move(path)) {}
  int PageCount() const override { return 1; }

  bool ReadPage(int number, GreyPage& page, std::string& error) override {
    FilePtr file(std::fopen(path_.c_str(), "rb"));
    if (!file) {
      error = "the image cannot be opened";
      return false;
    }
    FILE* f = file.get();
    PnmReader in(f);
    const int kind = std::fgetc(f) == 'P' ? std::fgetc(f) - '0' : 0;
    const bool bits = kind == 1 || kind == 4, plain = kind >= 1 && kind <= 3;
    const unsigned channels = kind == 3 || kind == 6 ? 3 : 1;
    unsigned width = 0, height = 0, maxval = 1;
    constexpr unsigned kMost = std::numeric_limits<int>::max();
    if (kind < 1 || kind > 6 || !in.Number(width, kMost) || !in.Number(height, kMost) ||
        (!bits && !in.Number(maxval, kMost))) {
      error =
          "the image's header cannot be read: not a PNM header (P1 to P6, width, height, "
          "maxval)";
      return false;
    }
    if (maxval < 1 || maxval > 65535) {
      error = "the image's header cannot be read: maxval = " + std::to_string(maxval) +
              ", where 1 to 65535 are allowed";
      return false;
    }
    // One white space character ends the header of a raw image.
    if (!plain) std::fgetc(f);
    error = CheckPageSize(width, height);
    if (!error.empty()) return false;
    const int64_t samples = int64_t{width} * height * channels;
    const int64_t sampleBytes = maxval > 255 ? 2 : 1;
    const int64_t rowBytes = kind == 4 ? (int64_t{width} + 7) / 8 : width * channels * sampleBytes;
    // Plain forms take a character for each bit and two for each value but the last.
    const int64_t least = kind == 1 ? samples : plain ? 2 * samples - 1 : rowBytes * height;
    if (FileSize(path_) < std::ftell(f) + least) {
      error = Shorter(width, height);
      return false;
    }
    error = TakePage(width, height);
    if (!error.empty()) return false;
    StartPage(page, number, static_cast<int>(width), static_cast<int>(height), 0);
    std::vector<uint8_t> row(plain ? 0 : static_cast<size_t>(rowBytes));
    for (unsigned y = 0; y < height; ++y) {
      uint8_t* out = page.pixels.data() + static_cast<size_t>(y) * page.stride;
      const bool read = plain ? PlainRow(in, kind, width, maxval, out)
                              : std::fread(row.data(), 1, row.size(), f) == row.size();
      if (!read) {
        error = "the image's data ends early or holds other than numbers up to maxval (row " +
                std::to_string(y + 1) + " of " + std::to_string(height) + ")";
        return false;
      }
      if (!plain) RawRow(row.data(), kind, width, maxval, out);
    }
    return true;
  }

 private:
  static bool PlainRow(PnmReader& in, int kind, unsigned width, unsigned maxval, uint8_t* out) {
    for (unsigned x = 0; x < width; ++x) {
      if (kind == 1) {
        // Bits may stand without space between them.
        const int c = in.NextSignificant();
        if (c != '0' && c != '1') return false;
        out[x] = c == '1' ? 0 : 255;
        continue;
      }
      unsigned v[3] = {};
      const int channels = kind == 3 ? 3 : 1;
      for (int s = 0; s < channels; ++s)
        if (!in.Number(v[s], maxval)) return false;
      out[x] = kind == 3 ? Luma(Scaled(v[0], maxval), Scaled(v[1], maxval), Scaled(v[2], maxval))
                         : Scaled(v[0], maxval);
    }
    return true;
  }

  static void RawRow(const uint8_t* row, int kind, unsigned width, unsigned maxval, uint8_t* out) {
    const auto sample = [&](size_t i) -> unsigned {
      return maxval > 255 ? unsigned{row[2 * i]} << 8 | row[2 * i + 1] : row[i];
    };
    for (unsigned x = 0; x < width; ++x) {
      if (kind == 4)
        out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;  // 1 is black
      else if (kind == 5)
        out[x] = maxval == 255 ? row[x] : Scaled(sample(x), maxval);
      else
        out[x] =
            Luma(Scaled(sample(3 * size_t{x}), maxval), Scaled(sample(3 * size_t{x} + 1), maxval),
                 Scaled(sample(3 * size_t{x} + 2), maxval));
    }
  }

  std::string path_;
};

// ---- BMP ----

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// What a BMP's headers say, for the layouts read here row by row.
struct BmpLayout {
  int64_t width = 0, height = 0;  // height positive, rows as stored bottom up unless topDown
  bool topDown = false;
  int bits = 0;
  bool runLength = false;  // RLE8 (8 bits) or RLE4 (4 bits), bottom up
  int64_t dataOffset = 0;
  int dpi = 0;
  std::vector<uint8_t> palette;  // grey of each index
};

// False when the layout is not one read here (Leptonica may read it); error set when the
// headers themselves are broken.
bool ReadBmpLayout(FILE* f, BmpLayout& layout, std::string& error) {
  uint8_t head[14 + 124] = {};
  if (std::fread(head, 1, 18, f) != 18 || head[0] != 'B' || head[1] != 'M') {
    error = "the image's header cannot be read: the BMP's headers end early";
    return false;
  }
  const uint32_t infoSize = Le(head + 14, 4);
  if (infoSize != 12 && (infoSize < 40 || infoSize > 124)) return false;
  if (std::fread(head + 18, 1, infoSize - 4, f) != infoSize - 4) {
    error = "the image's header cannot be read: the BMP's headers end early";
    return false;
  }
  const uint8_t* info = head + 14;
  layout.dataOffset = Le(head + 10, 4);
  uint32_t compression = 0, colours = 0;
  int64_t paletteAt = 14 + infoSize;
  int entryBytes = 4;
  if (infoSize == 12) {
    layout.width = Le(info + 4, 2);
    layout.height = Le(info + 6, 2);
    layout.bits = static_cast<int>(Le(info + 10, 2));
    entryBytes = 3;
  } else {
    layout.width = static_cast<int32_t>(Le(info + 4, 4));
    layout.height = static_cast<int32_t>(Le(info + 8, 4));
    layout.bits = static_cast<int>(Le(info + 14, 2));
    compression = Le(info + 16, 4);
    const auto ppm = static_cast<int32_t>(Le(info + 24, 4));
    layout.dpi = ppm > 0 && ppm < 4'000'000 ? static_cast<int>((ppm * 254LL + 5000) / 10000) : 0;
    colours = Le(info + 32, 4);
    if (compression == 3 && infoSize == 40) paletteAt += 12;  // the masks follow the header
    // Bit fields read here: 32 bits as blue, green, red and a spare byte, as uncompressed.
    if (compression == 3) {
      if (layout.bits != 32 || (infoSize == 40 && std::fread(head + 54, 1, 12, f) != 12))
        return false;
      if (Le(head + 54, 4) != 0xFF0000 || Le(head + 58, 4) != 0xFF00 || Le(head + 62, 4) != 0xFF)
        return false;
    } else if ((compression == 1 && layout.bits == 8) || (compression == 2 && layout.bits == 4)) {
      layout.runLength = true;
    } else if (compression != 0) {
      return false;
    }
  }
  if (layout.bits != 1 && layout.bits != 4 && layout.bits != 8 && layout.bits != 24 &&
      layout.bits != 32)
    return false;
  if (layout.height < 0) {
    if (layout.runLength) return false;
    layout.topDown = true;
    layout.height = -layout.height;
  }
  if (layout.bits <= 8) {
    const uint32_t most = 1u << layout.bits;
    const uint32_t count = colours == 0 || colours > most ? most : colours;
    // An index past the palette reads as black.
    layout.palette.assign(most, 0);
    std::vector<uint8_t> entries(size_t{count} * static_cast<size_t>(entryBytes));
    if (std::fseek(f, static_cast<long>(paletteAt), SEEK_SET) != 0 ||
        std::fread(entries.data(), 1, entries.size(), f) != entries.size()) {
      error = "the image's header cannot be read: the BMP's palette ends early";
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = entries.data() + size_t{i} * static_cast<size_t>(entryBytes);
      layout.palette[i] = Luma(e[2], e[1], e[0]);
    }
  }
  return true;
}

// RLE8 or RLE4 rows, bottom up, into the page: pixels a row or the file leaves out are the
// palette's first colour; runs past the row's end are cut there. False when the data ends
// before the end-of-bitmap code or the last row.
bool ReadRunLength(FILE* f, const BmpLayout& layout, GreyPage& page) {
  const int width = page.width, height = page.height;
  const bool four = layout.bits == 4;
  int x = 0, line = 0;              // line counts up from the bottom row
  int filled = -1;                  // lines up to this one are set to the first colour
  const auto fillTo = [&](int n) {  // lines below n
    for (; filled + 1 < std::min(n, height); ++filled) {
      uint8_t* out = page.pixels.data() + static_cast<size_t>(height - 2 - filled) * page.stride;
      std::fill(out, out + width, layout.palette[0]);
    }
  };
  const auto index = [&](const uint8_t* bytes, int i) {
    return four ? (i % 2 ? bytes[i / 2] & 15 : bytes[i / 2] >> 4) : bytes[i];
  };
  for (;;) {
    const int count = std::getc(f), code = std::getc(f);
    if (count == EOF || code == EOF) return line >= height;
    if (count == 0 && code == 0) {  // end of the row
      fillTo(++line);
      x = 0;
      continue;
    }
    if (count == 0 && code == 1) {  // end of the bitmap
      fillTo(height);
      return true;
    }
    if (count == 0 && code == 2) {  // move right and up
      const int dx = std::getc(f), dy = std::getc(f);
      if (dx == EOF || dy == EOF) return false;
      fillTo(line + 1);
      line += dy;
      x = std::min(width, x + dx);
      continue;
    }
    // A run of `count` pixels of one byte's indices, or `code` pixels as they are, padded to
    // two bytes.
    uint8_t bytes[256] = {static_cast<uint8_t>(code)};
    int pixels = count;
    if (count == 0) {
      pixels = code;
      const size_t size = static_cast<size_t>((four ? (code + 3) / 4 : (code + 1) / 2) * 2);
      if (std::fread(bytes, 1, size, f) != size) return false;
    }
    if (line >= height) continue;
    fillTo(line + 1);
    uint8_t* out = page.pixels.data() + static_cast<size_t>(height - 1 - line) * page.stride;
    for (int i = 0; i < pixels && x < width; ++i, ++x)
      out[x] = layout.palette[count > 0 ? index(bytes, four ? i % 2 : 0) : index(bytes, i)];
  }
}

class BmpFile final : public PageImageFile {
 public:
  explicit BmpFile(std::string path) : path_(std::move(path)) {}
  int PageCount() const override { return 1; }

  bool ReadPage(int number, GreyPage& page, std::string& error) override {
    FilePtr file(std::fopen(path_.c_str(), "rb"));
    if (!file) {
      error = "the image cannot be opened";
      return false;
    }
    BmpLayout layout;
    if (!ReadBmpLayout(file.get(), layout, error)) {
      if (!error.empty()) return false;
      file.reset();
      return ReadThroughLeptonica(number, page, error);
    }
    error = CheckPageSize(layout.width, layout.height);
    if (!error.empty()) return false;
    // Run-length coded rows take two bytes for every 255 pixels and two to end the row at the
    // least, as encoders write them: a page the file cannot hold so is refused.
    const int64_t rowBytes = layout.runLength ? (layout.width + 254) / 255 * 2 + 2
                                              : (layout.width * layout.bits + 31) / 32 * 4;
    if (FileSize(path_) < layout.dataOffset + rowBytes * layout.height) {
      error = Shorter(layout.width, layout.height);
      return false;
    }
    error = TakePage(layout.width, layout.height);
    if (!error.empty()) return false;
    const int width = static_cast<int>(layout.width), height = static_cast<int>(layout.height);
    StartPage(page, number, width, height, layout.dpi);
    if (layout.runLength) {
      if (std::fseek(file.get(), static_cast<long>(layout.dataOffset), SEEK_SET) != 0 ||
          !ReadRunLength(file.get(), layout, page)) {
        error = "the BMP's run-length coded data ends early";
        return false;
      }
      return true;
    }
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    if (std::fseek(file.get(), static_cast<long>(layout.dataOffset), SEEK_SET) != 0) {
      error = Shorter(width, height);
      return false;
    }
    for (int i = 0; i < height; ++i) {
      if (std::fread(row.data(), 1, row.size(), file.get()) != row.size()) {
        error = Shorter(width, height);
        return false;
      }
      const int y = layout.topDown ? i : height - 1 - i;
      uint8_t* out = page.pixels.data() + static_cast<size_t>(y) * page.stride;
      const uint8_t* in = row.data();
      switch (layout.bits) {
        case 1:
          for (int x = 0; x < width; ++x) out[x] = layout.palette[(in[x / 8] >> (7 - x % 8)) & 1];
          break;
        case 4:
          for (int x = 0; x < width; ++x)
            out[x] = layout.palette[(in[x / 2] >> (x % 2 ? 0 : 4)) & 15];
          break;
        case 8:
          for (int x = 0; x < width; ++x) out[x] = layout.palette[in[x]];
          break;
        default: {
          const int step = layout.bits / 8;
          for (int x = 0; x < width; ++x, in += step) out[x] = Luma(in[2], in[1], in[0]);
        }
      }
    }
    return true;
  }

 private:
  bool ReadThroughLeptonica(int number, GreyPage& page, std::string& error);

  std::string path_;
};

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

bool BmpFile::ReadThroughLeptonica(int number, GreyPage& page, std::string& error) {
  QuietLeptonica();
  LibraryMessages messages;
  l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
  if (pixReadHeader(path_.c_str(), &format, &w, &h, &bps, &spp, &cmap) != 0) {
    error = messages.Reason("the image's header cannot be read");
    return false;
  }
  error = CheckPageSize(w, h);
  if (!error.empty()) return false;
  // Leptonica reads uncompressed layouts only: the file holds every pixel.
  if (FileSize(path_) < int64_t{w} * h * bps * spp / 8) {
    error = Shorter(w, h);
    return false;
  }
  error = TakePage(w, h);
  if (!error.empty()) return false;
  PixPtr pix(pixRead(path_.c_str()));
  if (pix && (pixGetDepth(pix.get()) != 8 || pixGetColormap(pix.get())))
    pix.reset(pixConvertTo8(pix.get(), 0));
  if (!pix || pixGetWidth(pix.get()) != w || pixGetHeight(pix.get()) != h) {
    error = messages.Reason("the image cannot be decoded");
    return false;
  }
  StartPage(page, number, w, h, pixGetXRes(pix.get()));
  const l_uint32* data = pixGetData(pix.get());
  const ptrdiff_t wpl = pixGetWpl(pix.get());
  for (int y = 0; y < h; ++y) {
    const l_uint32* line = data + y * wpl;
    uint8_t* out = page.pixels.data() + static_cast<size_t>(y) * page.stride;
    for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
  }
  return true;
}

}  // namespace

std::unique_ptr<PageImageFile> OpenPnmOrBmp(const std::string& path, std::string&) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  const int first = file ? std::fgetc(file.get()) : EOF;
  if (first == 'B') return std::make_unique<BmpFile>(path);
  return std::make_unique<PnmFile>(path);
}

}  // namespace platform::page_images
