/*
 * Keeps the page in a cairo A1 surface and turns its rows, stored least significant bit first,
 * into the most significant bit first order of the file formats. It can copy the printable area
 * alone or place it on a whole sheet whose margins are paper. A 256-entry table reverses the bits
 * of each byte. BeginCairo and EndCairo bracket cairo drawing so that cairo and direct pixel
 * writes stay in step.
 */
#include "platform/print/page_raster.h"

#include <algorithm>
#include <array>
#include <bit>

namespace platform {

static_assert(std::endian::native == std::endian::little,
              "cairo A1 bit order is assumed least-significant-bit first");

namespace {

// Bit b of i becomes bit 7 - b, so 0x01 gives 0x80 and 0x06 gives 0x60.
constexpr std::array<uint8_t, 256> MakeBitReversal() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}

constexpr std::array<uint8_t, 256> kReversed = MakeBitReversal();

}  // namespace

PageRaster::PageRaster(int width, int height) : width_(width), height_(height) {
  // A non-positive size leaves data_ null, so Valid() is false.
  if (width <= 0 || height <= 0) return;
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    return;
  }
  cairo_surface_flush(surface_);
  stride_ = cairo_image_surface_get_stride(surface_);
  data_ = cairo_image_surface_get_data(surface_);
}

PageRaster::~PageRaster() {
  if (surface_) cairo_surface_destroy(surface_);
}

void PageRaster::CopyRowMsbFirst(int y, uint8_t* out, bool inkIsOne) const {
  const uint8_t* row = data_ + y * static_cast<long>(stride_);
  const int bytes = (width_ + 7) / 8;
  const uint8_t flip = inkIsOne ? 0x00 : 0xFF;
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(kReversed[row[i]] ^ flip);
  // Bits past the width are paper in either polarity.
  if (const int tail = width_ % 8; tail != 0) {
    // For example, width 13 gives tail 5 and keep 0xF8: the low three bits are forced to 0 when
    // ink is one and to 1 otherwise.
    const auto keep = static_cast<uint8_t>(0xFF << (8 - tail));
    out[bytes - 1] = inkIsOne ? static_cast<uint8_t>(out[bytes - 1] & keep)
                              : static_cast<uint8_t>(out[bytes - 1] | ~keep);
  }
}

void SheetRowMsbFirst(const PageRaster& raster, int offsetX, int offsetY, int sheetWidth,
                      int sheetY, uint8_t* out, uint8_t* scratch, bool inkIsOne) {
  const int outBytes = (sheetWidth + 7) / 8;
  std::fill(out, out + outBytes, inkIsOne ? 0x00 : 0xFF);
  const int y = sheetY - offsetY;
  if (y < 0 || y >= raster.Height()) return;
  // The copy is always taken with ink as 1, so that ink bits can be ORed in or cleared for either
  // polarity.
  raster.CopyRowMsbFirst(y, scratch, true);
  const int first = offsetX / 8;
  const int shift = offsetX % 8;
  const int inBytes = (raster.Width() + 7) / 8;
  for (int i = 0; i < inBytes; ++i) {
    const uint8_t v = scratch[i];
    // An empty byte is skipped because out is already filled with paper.
    if (v == 0) continue;
    const int at = first + i;
    // For example, offsetX 10 gives first 1 and shift 2, and a byte 0xC3 adds 0x30 to out[at] and
    // 0xC0 to out[at + 1].
    const auto hi = static_cast<uint8_t>(v >> shift);
    const auto lo = static_cast<uint8_t>(v << (8 - shift));
    if (at < outBytes) out[at] = inkIsOne ? (out[at] | hi) : (out[at] & ~hi);
    if (shift != 0 && at + 1 < outBytes)
      out[at + 1] = inkIsOne ? (out[at + 1] | lo) : (out[at + 1] & ~lo);
  }
}

cairo_surface_t* PageRaster::BeginCairo() {
  // This tells cairo that the data may have changed through direct writes before it draws.
  cairo_surface_mark_dirty(surface_);
  return surface_;
}

void PageRaster::EndCairo() {
  cairo_surface_flush(surface_);
}

}  // namespace platform
