// A CUPS queue as a printer: each page goes to the queue as a PDF holding the printable area
// as one 1-bit image at exactly 72/dpi points per pixel (PdfPageSink's page), with the options
// that select the printer's resolution (the page's or a whole multiple of it) and those that
// keep the server from changing the page: no scaling, one page per sheet, portrait, no border,
// no mirroring, and monochrome where the queue offers it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/cups/cups_resolution.h"
#include "platform/print/file_page_sinks.h"
#include "platform/print/page_sink.h"

namespace platform {

struct CupsJobSettings {
  std::string printer;  // destination name
  int dpi = 0;          // the page's pixels per inch
  // What selects the printer's resolution (SelectCupsResolution); none for a queue with one.
  std::vector<CupsOption> resolutionOptions;
  CupsJobResolution resolution;  // what the job gets, as selected
  std::string media;             // "" for the printer's default
  // A queue with a PPD takes the paper as its PageSize option and ignores the IPP attribute;
  // other queues take media.
  bool hasPpd = true;
  bool takesPdf = true;     // false for a raw queue, which is refused
  bool monochrome = false;  // ask print-color-mode=monochrome
  std::string title = "Kelvane";
};

// Every option a job with these settings sends.
std::vector<CupsOption> CupsJobOptions(const CupsJobSettings& settings);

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

  // "job 12 waits on kvraster at 127.0.0.1:631, which is stopped: Paused" when the queue
  // holds the accepted job; "" otherwise.
  std::string DocumentNote() const override { return note_; }

  const CupsJobSettings& Settings() const { return settings_; }
  int LastJobId() const { return jobId_; }  // of the last accepted job, 0 before
  DocumentDestination LastDestination() const override;

 private:
  void RemoveSpoolFile();
  CupsJobSettings settings_;
  std::string spoolFolder_;
  std::string spoolFile_;
  std::unique_ptr<PdfPageSink> pdf_;
  int jobId_ = 0;
  std::string note_;
};

}  // namespace platform
