// File printers: the finished page written as PDF, PNG or PBM at the device resolution.
#pragma once

#include <memory>
#include <string>

#include "platform/atomic_file.h"
#include "platform/page_sink.h"

namespace platform {

// A PDF page of the sheet's size on which the printable area is one one-bit image at exactly
// 72/dpi points per pixel, drawn with nearest-neighbour sampling, so that a viewer or printer
// at 100% reproduces every pixel. Several pages make one document.
class PdfPageSink final : public PageSink {
 public:
  explicit PdfPageSink(std::string path);
  ~PdfPageSink() override;
  bool BeginDocument(const PageGeometry& geometry, std::string& error) override;
  bool WritePage(const PageRaster& page, std::string& error) override;
  bool EndDocument(std::string& error) override;
  void AbortDocument() override;

 private:
  void Release();
  std::string path_;
  PageGeometry geometry_;
  AtomicFile file_;
  bool writeFailed_ = false;
  struct Cairo;
  std::unique_ptr<Cairo> cairo_;
};

// One page per file: the whole sheet, one bit per pixel (grey 0 = ink) with the resolution in
// its pHYs chunk. A second page in one document is refused.
class PngPageSink final : public PageSink {
 public:
  explicit PngPageSink(std::string path) : path_(std::move(path)) {}
  bool BeginDocument(const PageGeometry& geometry, std::string& error) override;
  bool WritePage(const PageRaster& page, std::string& error) override;
  bool EndDocument(std::string& error) override;
  void AbortDocument() override { file_.Abort(); }

 private:
  std::string path_;
  PageGeometry geometry_;
  AtomicFile file_;
  int pages_ = 0;
};

// The whole sheet as a binary PBM (P4, 1 = ink), one page per file: for comparing pages
// byte for byte and for tools that take PBM.
class PbmPageSink final : public PageSink {
 public:
  explicit PbmPageSink(std::string path) : path_(std::move(path)) {}
  bool BeginDocument(const PageGeometry& geometry, std::string& error) override;
  bool WritePage(const PageRaster& page, std::string& error) override;
  bool EndDocument(std::string& error) override;
  void AbortDocument() override { file_.Abort(); }

 private:
  std::string path_;
  PageGeometry geometry_;
  AtomicFile file_;
  int pages_ = 0;
};

enum class PageFileType { Pdf, Png, Pbm };

// By the name's extension (.pdf, .png, .pbm, any letter case); false for any other.
bool PageFileTypeOf(const std::string& path, PageFileType& type);
std::unique_ptr<PageSink> MakeFilePageSink(PageFileType type, const std::string& path);

}  // namespace platform
