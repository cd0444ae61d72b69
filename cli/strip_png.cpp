/*
 * Writes a strip image's one-bit bitmap as a PNG through an atomic file. The row callback copies
 * rows from the bitmap storage bottom up, so the PNG comes out top down, and the write callback
 * turns a failed write into its system error text. The file is committed only after every row has
 * been written.
 */
#include "cli/strip_png.h"

#include <cstdint>
#include <cstring>

#include "platform/files/atomic_file.h"
#include "platform/print/one_bit_png.h"
#include "varnlib/strip/strip_view.h"

namespace kelvane::cli {

bool WriteStripPng(const varn::StripImage& image, int dpi, const std::string& path,
                   std::string& error) {
  const varn::StripView view = varn::ViewOfStripBitmap(image);
  if (view.pixels == nullptr || view.bitsPerPixel != 1) {
    error = "no one-bit strip bitmap to write";
    return false;
  }
  const auto height = static_cast<uint32_t>(view.height);
  // Width is rounded up to whole bytes: 13 pixels need 2 bytes a row.
  const size_t rowBytes = (static_cast<size_t>(view.width) + 7) / 8;
  platform::AtomicFile file;
  if (!file.Open(path, error)) return false;
  // Grey 0 is black, as palette entry 0 of the bitmap: its rows go in unchanged, the bottom
  // row of the bitmap's storage last.
  const bool written = platform::WriteOneBitPng(
      static_cast<uint32_t>(view.width), height, dpi,
      [&](uint32_t y, uint8_t* row) {
        // PNG row 0 takes the last stored row; only rowBytes are copied, since the stride may be
        // larger.
        std::memcpy(row, view.pixels + (height - 1 - y) * static_cast<size_t>(view.stride),
                    rowBytes);
      },
      [&file](const uint8_t* data, size_t size, std::string& why) {
        if (file.Write(data, size)) return true;
        why = std::strerror(file.WriteError());
        return false;
      },
      error);
  // Commit runs only when the PNG was written in full; otherwise error already holds the reason.
  return written && file.Commit(error);
}

}  // namespace kelvane::cli
