// The printable area of one page as a one-bit raster at the device resolution.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace platform {

// Kept as a cairo A1 image surface so that text can be laid out straight into it: one bit
// per device pixel, 1 = ink. cairo packs A1 pixels into 32-bit words in the machine's byte
// order, which on the little-endian machines we build for puts the first pixel of each byte
// in its least significant bit. A 1200 DPI Letter printable area (9600 x 12600) takes 15 MB.
class PageRaster {
 public:
  // An all-white raster; Valid() is false when the memory could not be had.
  PageRaster(int width, int height);
  ~PageRaster();
  PageRaster(const PageRaster&) = delete;
  PageRaster& operator=(const PageRaster&) = delete;

  bool Valid() const { return data_ != nullptr; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }

  bool Ink(int x, int y) const {
    return (data_[y * static_cast<long>(stride_) + (x >> 3)] >> (x & 7)) & 1;
  }
  void SetInk(int x, int y, bool ink) {
    uint8_t& b = data_[y * static_cast<long>(stride_) + (x >> 3)];
    const auto bit = static_cast<uint8_t>(1u << (x & 7));
    b = ink ? static_cast<uint8_t>(b | bit) : static_cast<uint8_t>(b & ~bit);
  }

  // Row y as stored: Stride() bytes, first pixel in the least significant bit, 1 = ink.
  const uint8_t* Row(int y) const { return data_ + y * static_cast<long>(stride_); }
  uint8_t* MutableRow(int y) { return data_ + y * static_cast<long>(stride_); }

  // Row y in the order of PBM, PNG, BMP and CUPS raster rows: first pixel in the most
  // significant bit, (Width() + 7) / 8 bytes. inkIsOne picks the bit value of ink.
  void CopyRowMsbFirst(int y, uint8_t* out, bool inkIsOne) const;

  // For drawing with cairo: call BeginCairo before and EndCairo after, so that cairo and the
  // direct pixel access above see each other's changes.
  cairo_surface_t* BeginCairo();
  void EndCairo();
  // The surface for reading (PDF output); the raster must not change while it is in use.
  cairo_surface_t* Surface() const { return surface_; }

 private:
  int width_;
  int height_;
  int stride_ = 0;
  cairo_surface_t* surface_ = nullptr;
  uint8_t* data_ = nullptr;
};

// Row sheetY of a whole sheet on which the raster lies with its top-left corner at
// (offsetX, offsetY), in the most-significant-bit-first order of PBM, PNG and CUPS raster
// rows: (sheetWidth + 7) / 8 bytes, the margins paper. inkIsOne picks the bit value of ink.
// `scratch` needs (raster.Width() + 7) / 8 bytes.
void SheetRowMsbFirst(const PageRaster& raster, int offsetX, int offsetY, int sheetWidth,
                      int sheetY, uint8_t* out, uint8_t* scratch, bool inkIsOne);

}  // namespace platform
