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

// CheckPageSize, and then the pixels of every page read from the file so far: "" when a page of
// width x height pixels may be decoded (it is counted), else why not.
std::string TakePage(int64_t width, int64_t height);

// "" unless a page of the file being read was refused for the file's pixel budget.
std::string PixelBudgetLeft();

// The pixels left to the file being read on this thread, and the path its user named it by.
struct ReadingFile {
  std::string heldName;  // the name the decoders open it by
  std::string userPath;
  int64_t maxPixels = kDefaultMaxFilePixels;
  int64_t pixels = 0;  // of the pages taken so far
  bool spent = false;  // a page was refused for the budget
};

// Makes `file` the one read on this thread while it lives.
class ReadingScope {
 public:
  explicit ReadingScope(ReadingFile& file);
  ~ReadingScope();
  ReadingScope(const ReadingScope&) = delete;
  ReadingScope& operator=(const ReadingScope&) = delete;

 private:
  ReadingFile* outer_;
};

// A library's text with the name the decoder opened the file by put back as the user's path.
std::string UserWords(const std::string& text);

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
