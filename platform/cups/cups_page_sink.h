// A CUPS queue as a printer: each page goes to the queue as a PDF holding the printable area
// as one 1-bit image at exactly 72/dpi points per pixel (PdfPageSink's page), with the
// resolution it was composed at and without scaling to fit.
#pragma once

#include <memory>
#include <string>

#include "platform/print/file_page_sinks.h"
#include "platform/print/page_sink.h"

namespace platform {

struct CupsJobSettings {
  std::string printer;  // destination name
  int dpi = 0;
  std::string media;  // "" for the printer's default
  // A queue with a PPD takes the resolution and paper as its Resolution and PageSize options
  // and ignores the IPP attributes; other queues take printer-resolution and media.
  bool hasPpd = true;
  bool takesPdf = true;  // false for a raw queue, which is refused
  std::string title = "Kelvane";
};

class CupsPageSink final : public PageSink {
 public:
  explicit CupsPageSink(CupsJobSettings settings);
  ~CupsPageSink() override;
  bool BeginDocument(const PageGeometry& geometry, std::string& error) override;
  bool WritePage(const PageRaster& page, std::string& error) override;
  // Submits the document and returns once the server has accepted the job; a refusal (queue
  // stopped or rejecting, unknown printer, bad option) is the error.
  bool EndDocument(std::string& error) override;
  void AbortDocument() override;
  bool TakesBitmaps() const override { return settings_.takesPdf; }

  const CupsJobSettings& Settings() const { return settings_; }
  int LastJobId() const { return jobId_; }  // of the last accepted job, 0 before
  std::string LastDestination() const override;

 private:
  void RemoveSpoolFile();
  CupsJobSettings settings_;
  std::string spoolFolder_;
  std::string spoolFile_;
  std::unique_ptr<PdfPageSink> pdf_;
  int jobId_ = 0;
};

}  // namespace platform
