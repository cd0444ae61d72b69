// File printers: the finished page written as PDF, PNG or PBM at the device resolution.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/print/page_sink.h"

namespace platform {

// A PDF page of the sheet's size on which the printable area is one 1-bit DeviceGray image at
// exactly 72/dpi points per pixel, not interpolated, with no transparency or colour, so that a
// viewer or printer at 100% (or at a whole multiple of dpi) reproduces every pixel. Several
// pages make one document.
class PdfPageSink final : public PageSink {
 public:
  explicit PdfPageSink(std::string path);
  ~PdfPageSink() override;
  bool BeginDocument(const PageGeometry& geometry, std::string& error) override;
  bool WritePage(const PageRaster& page, std::string& error) override;
  bool EndDocument(std::string& error) override;
  void AbortDocument() override;
  DocumentDestination LastDestination() const override;

 private:
  bool Put(const std::string& text);
  int BeginObject();  // writes "N 0 obj" and returns N
  static const uint8_t* ImageRow(const PageRaster& page, int r, std::vector<uint8_t>& row,
                                 std::vector<uint8_t>& scratch);
  std::string path_;
  PageGeometry geometry_;
  AtomicFile file_;
  bool open_ = false;
  bool written_ = false;  // the last document is the file at path_
  size_t offset_ = 0;
  std::vector<size_t> objectOffsets_;  // of object i + 1
  std::vector<int> pageObjects_;
};

// A file that holds one whole sheet: the shared part of the PNG and PBM writers. A second page
// in one document is refused.
class SheetFileSink : public PageSink {
 public:
  bool BeginDocument(const PageGeometry& geometry, std::string& error) override;
  bool WritePage(const PageRaster& page, std::string& error) override;
  bool EndDocument(std::string& error) override;
  void AbortDocument() override { file_.Abort(); }
  DocumentDestination LastDestination() const override;

 protected:
  SheetFileSink(std::string path, const char* format) : path_(std::move(path)), format_(format) {}
  // Writes the sheet around page to file_; false with the reason in why.
  virtual bool WriteSheet(const PageRaster& page, std::string& why) = 0;

  PageGeometry geometry_;
  AtomicFile file_;

 private:
  std::string path_;
  const char* format_;
  int pages_ = 0;
  bool written_ = false;
};

// The whole sheet, one bit per pixel (grey 0 = ink) with the resolution in its pHYs chunk.
class PngPageSink final : public SheetFileSink {
 public:
  explicit PngPageSink(std::string path) : SheetFileSink(std::move(path), "PNG") {}

 private:
  bool WriteSheet(const PageRaster& page, std::string& why) override;
};

// The whole sheet as a binary PBM (P4, 1 = ink): for comparing pages byte for byte and for
// tools that take PBM.
class PbmPageSink final : public SheetFileSink {
 public:
  explicit PbmPageSink(std::string path) : SheetFileSink(std::move(path), "PBM") {}

 private:
  bool WriteSheet(const PageRaster& page, std::string& why) override;
};

enum class PageFileType { Pdf, Png, Pbm };

// By the name's extension (.pdf, .png, .pbm, any letter case); false for any other.
bool PageFileTypeOf(const std::string& path, PageFileType& type);
std::unique_ptr<PageSink> MakeFilePageSink(PageFileType type, const std::string& path);

}  // namespace platform
