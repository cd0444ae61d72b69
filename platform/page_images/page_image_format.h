// What the readers of each format share: the bounds checked against a declared size, the grey
// page filled row by row, and the messages a library gives, kept as one line of reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/page_images/page_images.h"

namespace platform::page_images {

// n with its thousands grouped ("556,854,109"), for the bounds in messages.
std::string Grouped(int64_t n);

// "" when a page of width x height pixels is within the bounds, else why not.
std::string CheckPageSize(int64_t width, int64_t height);

// Sets the page's size and resolution and gives it room for its rows, not yet set.
void StartPage(GreyPage& page, int number, int width, int height, int dpi);

// ITU-R BT.601 luma of 8-bit red, green and blue.
inline uint8_t Luma(unsigned r, unsigned g, unsigned b) {
  return static_cast<uint8_t>((r * 77 + g * 150 + b * 29 + 128) >> 8);
}

// The first message a library gives on this thread while the capture lives, flattened to one
// printable line; libraries that report through a global hook hand their text to Add.
class LibraryMessages {
 public:
  LibraryMessages();
  ~LibraryMessages();
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  static void Add(const std::string& text);  // no-op when no capture lives on this thread
  const std::string& First() const { return first_; }
  // "what: first message", or what alone when there was none.
  std::string Reason(const std::string& what) const;

 private:
  std::string first_;
  LibraryMessages* outer_;
};

int64_t FileSize(const std::string& path);

std::unique_ptr<PageImageFile> OpenPng(const std::string& path, std::string& error);
std::unique_ptr<PageImageFile> OpenJpeg(const std::string& path, std::string& error);
std::unique_ptr<PageImageFile> OpenTiff(const std::string& path, std::string& error);
// PNM/PBM and BMP, through Leptonica.
std::unique_ptr<PageImageFile> OpenPnmOrBmp(const std::string& path, std::string& error);
std::unique_ptr<PageImageFile> OpenPdf(const std::string& path, int pdfDpi, std::string& error);

}  // namespace platform::page_images
