/*
 * Decodes what a printer received into dots and compares them with a composed page. RasterFile
 * wraps libcups for CUPS and PWG raster: ReadRasterFile keeps every page's raw rows, while
 * DecodeRasterFile, DecodePclFile and DecodePostScriptFile each fill one PrintedPage with ink
 * bits, resolution, origin and a count of impure dots. ComparePrinted then lines such a page up
 * with a composed CapturedPage by their first ink row and column, and counts every dot that
 * differs.
 */
#include "tests/support/printed_page.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

namespace kelvane_test {

// Every bit is cleared to paper; rows round up to whole bytes, so w = 10 gives rowBytes 2.
void PrintedPage::Resize(int w, int h) {
  width = w;
  height = h;
  rowBytes = (w + 7) / 8;
  bits.assign(static_cast<size_t>(rowBytes) * h, 0);
}

namespace {

// A CUPS or PWG raster file read page by page through libcups; closed with the object.
class RasterFile {
 public:
  // Opened only reports the descriptor, so a file libcups will not take as raster shows up as
  // NextPage returning false, not as a failed open.
  RasterFile(const std::string& path, std::string& why) : fd_(open(path.c_str(), O_RDONLY)) {
    if (fd_ < 0)
      why = "cannot open " + path;
    else
      raster_ = cupsRasterOpen(fd_, CUPS_RASTER_READ);
  }
  ~RasterFile() {
    if (raster_) cupsRasterClose(raster_);
    if (fd_ >= 0) close(fd_);
  }
  RasterFile(const RasterFile&) = delete;
  RasterFile& operator=(const RasterFile&) = delete;

  bool Opened() const { return fd_ >= 0; }
  // The next page's header; false after the last page.
  bool NextPage(cups_page_header2_t& header) {
    // The null check makes a file libcups could not open as raster read as one with no pages.
    return raster_ && cupsRasterReadHeader2(raster_, &header);
  }
  // The next bytes of the page's rows; false when the file ends first.
  bool Read(uint8_t* data, unsigned bytes) {
    // Only called after NextPage succeeded; a count short of bytes means the file ended inside the
    // page.
    return cupsRasterReadPixels(raster_, data, bytes) == bytes;
  }

 private:
  int fd_ = -1;
  cups_raster_t* raster_ = nullptr;
};

// Reads count bits starting at bitIndex, first bit in the top position, and packs them with the
// first bit read as the high bit. For a byte 10110000, bitIndex 1 and count 2 read bits 0 and 1,
// giving 1.
int Bits(const uint8_t* row, long bitIndex, int count) {
  int v = 0;
  for (int i = 0; i < count; ++i)
    v = (v << 1) | ((row[(bitIndex + i) / 8] >> (7 - (bitIndex + i) % 8)) & 1);
  return v;
}

}  // namespace

// Pages are read until NextPage fails; a page cut short stops the loop, and the pages read before
// it stay in `pages` although the result is false.
bool ReadRasterFile(const std::string& path, std::vector<RasterPage>& pages, std::string& why) {
  pages.clear();
  RasterFile file(path, why);
  if (!file.Opened()) return false;
  cups_page_header2_t header;
  while (file.NextPage(header)) {
    RasterPage page;
    page.width = header.cupsWidth;
    page.height = header.cupsHeight;
    page.bytesPerLine = header.cupsBytesPerLine;
    page.dpiX = header.HWResolution[0];
    page.dpiY = header.HWResolution[1];
    page.bitsPerPixel = header.cupsBitsPerPixel;
    page.colorSpace = header.cupsColorSpace;
    page.margins[0] = header.Margins[0];
    page.margins[1] = header.Margins[1];
    // The whole page is read in one call of bytesPerLine * height bytes.
    page.bits.resize(static_cast<size_t>(page.bytesPerLine) * page.height);
    if (!file.Read(page.bits.data(), static_cast<unsigned>(page.bits.size()))) {
      why = "the raster page is cut short";
      break;
    }
    pages.push_back(std::move(page));
  }
  // True only when at least one page was read and why is still empty.
  if (pages.empty() && why.empty()) why = path + " holds no raster page";
  return !pages.empty() && why.empty();
}

bool DecodeRasterFile(const std::string& path, PrintedPage& page, std::string& why) {
  RasterFile file(path, why);
  if (!file.Opened()) return false;
  cups_page_header2_t h;
  bool ok = file.NextPage(h);
  if (!ok) why = path + " holds no raster page";
  // With no page these placeholders let the checks below fall through without touching h.
  const unsigned bpc = ok ? h.cupsBitsPerColor : 0;
  const unsigned bpp = ok ? h.cupsBitsPerPixel : 0;
  const cups_cspace_t cs = ok ? h.cupsColorSpace : CUPS_CSPACE_K;
  // Dots are read at bit offset x * bitsPerPixel, which holds only when every colour of a dot sits
  // next to the others, as in chunked order.
  if (ok && h.cupsColorOrder != CUPS_ORDER_CHUNKED) {
    why = "only chunky raster is read";
    ok = false;
  }
  if (ok) {
    page.dpiX = static_cast<int>(h.HWResolution[0]);
    page.dpiY = static_cast<int>(h.HWResolution[1]);
    page.Resize(static_cast<int>(h.cupsWidth), static_cast<int>(h.cupsHeight));
    // Left comes from the imaging box, else the margin, in points; top is measured down from the
    // sheet's top edge. With a page height of 792 and an imaging box top of 774, top is 18 pt,
    // which at 300 DPI rounds to 75 dots.
    const double left = h.cupsImagingBBox[0] > 0 ? static_cast<double>(h.cupsImagingBBox[0])
                                                 : static_cast<double>(h.Margins[0]);
    const double top = h.cupsImagingBBox[3] > 0 ? h.cupsPageSize[1] - h.cupsImagingBBox[3] : 0;
    page.originX = static_cast<int>(left * page.dpiX / 72.0 + 0.5);
    page.originY = static_cast<int>(top * page.dpiY / 72.0 + 0.5);
    page.format = "raster colour space " + std::to_string(cs) + ", " + std::to_string(bpc) +
                  " bits per colour";
    std::vector<uint8_t> row(h.cupsBytesPerLine);
    for (unsigned y = 0; ok && y < h.cupsHeight; ++y) {
      if (!file.Read(row.data(), h.cupsBytesPerLine)) {
        why = "the raster page is cut short";
        ok = false;
        break;
      }
      for (unsigned x = 0; x < h.cupsWidth; ++x) {
        // at is the dot's first bit. For 1-bit KCMY (bpp 4, bpc 1), x = 3 starts at bit 12 with
        // colours at 12 to 15; full is 1 for 1-bit and 255 for 8-bit colours.
        const long at = static_cast<long>(x) * bpp;
        const int full = (1 << bpc) - 1;
        bool ink = false;
        bool impure = false;
        auto colour = [&](int i) { return Bits(row.data(), at + i * bpc, static_cast<int>(bpc)); };
        switch (cs) {
          // Only the full level is ink; any level between paper and full counts as impure.
          case CUPS_CSPACE_K:  // 1 = ink
            ink = colour(0) == full;
            impure = colour(0) != 0 && !ink;
            break;
          // These spaces run the other way: 0 is black and full is paper.
          case CUPS_CSPACE_W:
          case CUPS_CSPACE_SW:  // 0 = black
            ink = colour(0) == 0;
            impure = !ink && colour(0) != full;
            break;
          // K comes first; any C, M or Y makes the dot impure, even when it is also black.
          case CUPS_CSPACE_KCMY:
            ink = colour(0) == full;
            impure = (colour(0) != 0 && !ink) || colour(1) || colour(2) || colour(3);
            break;
          case CUPS_CSPACE_CMYK:
            ink = colour(3) == full;
            impure = (colour(3) != 0 && !ink) || colour(0) || colour(1) || colour(2);
            break;
          // Only pure black is ink and only pure white is paper; anything else is impure.
          case CUPS_CSPACE_RGB:
          case CUPS_CSPACE_SRGB: {
            const int r = colour(0), g = colour(1), b = colour(2);
            ink = r == 0 && g == 0 && b == 0;
            impure = !ink && !(r == full && g == full && b == full);
            break;
          }
          // This break leaves only the switch; the check below leaves the dot loop, and ok then
          // ends the row loop.
          default:
            why = "colour space " + std::to_string(cs) + " is not read";
            ok = false;
            break;
        }
        if (!ok) break;
        if (ink) page.SetInk(static_cast<int>(x), static_cast<int>(y));
        // A bool adds 0 or 1.
        page.impureDots += impure;
      }
    }
  }
  // On failure the page may already be partly filled.
  return ok;
}

namespace {

// TIFF PackBits, as PCL compression mode 2.
std::vector<uint8_t> UnpackBits(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < in.size();) {
    const auto n = static_cast<int8_t>(in[i++]);
    if (n >= 0) {
      for (int k = 0; k <= n && i < in.size(); ++k) out.push_back(in[i++]);
    } else if (n != -128 && i < in.size()) {
      out.insert(out.end(), static_cast<size_t>(1 - n), in[i++]);
    }
  }
  return out;
}

}  // namespace

bool DecodePclFile(const std::string& path, PrintedPage& page, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file and an empty one both read as no data.
  const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), {});
  if (d.empty()) {
    why = "cannot read " + path;
    return false;
  }
  // The resolution stays 75 until an ESC * t # R sets it.
  int dpi = 75;
  int width = 0;
  int mode = 0;
  int decipointsX = 0;
  int decipointsY = 0;
  int startX = 0;
  int startY = 0;
  std::vector<std::vector<uint8_t>> rows;    // black plane
  std::vector<std::vector<uint8_t>> planes;  // of the row being sent
  long colourBits = 0;
  size_t i = 0;
  // Reads a numeric parameter and advances i past it; no digits gives 0.
  auto value = [&](double& v) {
    const size_t from = i;
    while (i < d.size() && (std::isdigit(d[i]) || d[i] == '-' || d[i] == '+' || d[i] == '.')) ++i;
    v = std::atof(
        std::string(d.begin() + static_cast<long>(from), d.begin() + static_cast<long>(i)).c_str());
  };
  while (i < d.size()) {
    // Bytes outside escapes, including raster data not taken by a transfer, are skipped one at a
    // time.
    if (d[i++] != 0x1B || i >= d.size()) continue;
    const uint8_t c1 = d[i++];
    if (c1 >= 0x30) continue;  // a two-character escape (ESC E)
    uint8_t group = 0;
    if (i < d.size() && d[i] >= 0x60 && d[i] <= 0x7E) group = d[i++];
    // One escape may combine several commands, each ended by a lower-case letter: ESC * b 2 m 120
    // W sets mode 2, then reads 120 bytes of a row.
    for (;;) {
      double v = 0;
      value(v);
      if (i >= d.size()) break;
      const uint8_t t = d[i++];
      const auto upper = static_cast<uint8_t>(t & ~0x20);
      const int n = static_cast<int>(v);
      // V sends a plane and the row goes on; W sends the last plane and ends the row. Data past
      // the end of the file is left off.
      if (c1 == '*' && group == 'b' && (upper == 'W' || upper == 'V')) {
        std::vector<uint8_t> data(d.begin() + static_cast<long>(i),
                                  d.begin() + static_cast<long>(std::min(d.size(), i + n)));
        i += static_cast<size_t>(n);
        planes.push_back(mode == 2 ? UnpackBits(data) : data);
        if (upper == 'W') {
          // Set bits in any plane after the first count as coloured dots.
          for (size_t p = 1; p < planes.size(); ++p)
            for (uint8_t b : planes[p]) colourBits += __builtin_popcount(b);
          // Only the first plane is kept, as the black row.
          rows.push_back(planes[0]);
          planes.clear();
        }
      } else if (c1 == '*' && group == 'b' && upper == 'M') {
        mode = n;
        if (mode != 0 && mode != 2) {
          why = "PCL compression mode " + std::to_string(mode) + " is not read";
          return false;
        }
      } else if (c1 == '*' && group == 'b' && upper == 'Y') {
        // Skipped rows are added as empty rows, which print as paper.
        rows.insert(rows.end(), static_cast<size_t>(n), {});
      } else if (c1 == '*' && group == 't' && upper == 'R') {
        dpi = n;
      } else if (c1 == '*' && group == 'r' && upper == 'S') {
        width = n;
      } else if (c1 == '*' && group == 'r' && upper == 'A') {
        // The cursor set by ESC & a # H and # V is in decipoints, 1/720 inch, and is taken at the
        // current resolution: H 720 at 300 DPI gives 300 dots. The resolution must therefore come
        // before the start of raster.
        startX = decipointsX * dpi / 720;
        startY = decipointsY * dpi / 720;
      } else if (c1 == '&' && group == 'a' && upper == 'H') {
        decipointsX = n;
      } else if (c1 == '&' && group == 'a' && upper == 'V') {
        decipointsY = n;
      }
      // A lower-case terminator keeps the same group going for the next parameter.
      if (t == upper) break;  // an upper-case letter ends the escape
    }
  }
  if (rows.empty() || width <= 0) {
    why = path + " holds no PCL raster";
    return false;
  }
  page.dpiX = page.dpiY = dpi;
  page.originX = startX;
  page.originY = startY;
  page.format = "PCL raster";
  // The height counts skipped rows too; short rows leave paper at their end, and long rows are cut
  // at rowBytes.
  page.Resize(width, static_cast<int>(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t b = 0; b < rows[y].size() && b < static_cast<size_t>(page.rowBytes); ++b)
      page.bits[y * page.rowBytes + b] = rows[y][b];
  page.impureDots = colourBits;
  return true;
}

bool DecodePostScriptFile(const std::string& path, int dpi, PrintedPage& page, std::string& why) {
  // The PBM is written beside the input and removed once read; a nonzero exit from gs fails.
  const std::string pbm = path + ".pbm";
  const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r" +
                              std::to_string(dpi) + " -sOutputFile='" + pbm + "' '" + path + "'";
  if (std::system(command.c_str()) != 0) {
    why = "Ghostscript could not render " + path;
    return false;
  }
  std::ifstream in(pbm, std::ios::binary);
  // Ghostscript writes a comment line after the magic number.
  auto token = [&in] {
    std::string t;
    while (in >> t && t[0] == '#') std::getline(in, t);
    return t;
  };
  const std::string magic = token();
  const int w = std::atoi(token().c_str());
  const int h = std::atoi(token().c_str());
  // Takes the one whitespace byte between the header and the binary rows.
  in.get();
  if (magic != "P4" || w <= 0 || h <= 0) {
    why = pbm + " is no PBM";
    return false;
  }
  page.Resize(w, h);
  // PBM P4 rows are byte-padded, first dot in the top bit, 1 = black, so they fill bits as they
  // are.
  in.read(reinterpret_cast<char*>(page.bits.data()),
          static_cast<std::streamsize>(page.bits.size()));
  std::remove(pbm.c_str());
  page.dpiX = page.dpiY = dpi;
  page.format = "PostScript rendered by Ghostscript";
  // False when fewer bytes than a whole image were read.
  return static_cast<bool>(in);
}

PageComparison ComparePrinted(const PrintedPage& printed, const CapturedPage& composed,
                              const platform::PageGeometry& geometry) {
  PageComparison c;
  // Dots must be square and a whole multiple of the composed resolution: 600 against 300 gives k =
  // 2, while 300 against 200 is refused with differing -1.
  if (printed.dpiX != printed.dpiY || printed.dpiX % geometry.dpi != 0) {
    c.differing = -1;
    c.first = "printed at " + std::to_string(printed.dpiX) + "x" + std::to_string(printed.dpiY) +
              " DPI, composed at " + std::to_string(geometry.dpi);
    return c;
  }
  const int k = printed.dpiX / geometry.dpi;
  c.dotsPerPixel = k;
  // Returns the first column (byColumn) or row holding ink, or -1 when there is none.
  auto firstInk = [](int w, int h, auto ink, bool byColumn) {
    for (int a = 0; a < (byColumn ? w : h); ++a)
      for (int b = 0; b < (byColumn ? h : w); ++b)
        if (byColumn ? ink(a, b) : ink(b, a)) return a;
    return -1;
  };
  auto printedInk = [&](int x, int y) { return printed.Ink(x, y); };
  auto composedInk = [&](int x, int y) { return composed.Ink(x, y); };
  const int px = firstInk(printed.width, printed.height, printedInk, true);
  const int py = firstInk(printed.width, printed.height, printedInk, false);
  const int cx = firstInk(composed.width, composed.height, composedInk, true);
  const int cy = firstInk(composed.width, composed.height, composedInk, false);
  if (px < 0 || cx < 0) {
    c.differing = -1;
    c.first = px < 0 ? "nothing was printed" : "nothing was composed";
    return c;
  }
  // Dot (x, y) of the printed image shows composed pixel ((x - shiftX) / k, (y - shiftY) / k).
  const int shiftX = px - cx * k;
  // If the composed page's first ink column is 10, k is 2 and the printed first ink column is 45,
  // then shiftX is 25.
  const int shiftY = py - cy * k;
  c.originX = printed.originX + shiftX;
  c.originY = printed.originY + shiftY;
  auto note = [&c](int x, int y, bool want) {
    if (c.first.empty())
      c.first = "dot " + std::to_string(x) + "," + std::to_string(y) + (want ? " lacks" : " has") +
                " ink";
  };
  // Every printed dot is checked; dots outside the scaled composed area must be paper.
  for (int y = 0; y < printed.height; ++y) {
    const int v = y - shiftY;
    for (int x = 0; x < printed.width; ++x) {
      const int u = x - shiftX;
      const bool want = u >= 0 && v >= 0 && u < composed.width * k && v < composed.height * k &&
                        composed.Ink(u / k, v / k);
      const bool got = printed.Ink(x, y);
      c.inkDots += got;
      if (got != want) {
        ++c.differing;
        note(x, y, want);
      }
    }
  }
  // Composed ink that fell outside the printed image is lost too.
  for (int v = 0; v < composed.height; ++v)
    for (int u = 0; u < composed.width; ++u) {
      const int x = u * k + shiftX;
      const int y = v * k + shiftY;
      // A composed pixel whose k x k square is not wholly inside the printed image counts as k * k
      // differing dots.
      const bool inside = x >= 0 && y >= 0 && x + k <= printed.width && y + k <= printed.height;
      if (!inside && composed.Ink(u, v)) {
        c.differing += k * k;
        if (c.first.empty())
          c.first = "pixel " + std::to_string(u) + "," + std::to_string(v) + " is cut off";
      }
    }
  return c;
}

}  // namespace kelvane_test
