// Where a printer device context sends its finished pages.
#pragma once

#include <string>

#include "platform/print/page_geometry.h"
#include "platform/print/page_raster.h"

namespace platform {

// Where a finished document went, for the user to find it.
struct DocumentDestination {
  enum class Kind { None, File, Queue };
  Kind kind = Kind::None;  // None: the printer cannot say, or nothing was finished
  std::string name;        // the file written, or the print queue
  std::string server;      // a queue's print server, "127.0.0.1:631"
  int job = 0;             // a queue's job
};

// A printer behind a device context. The device context composes each page's printable area
// as a one-bit raster at the device resolution and hands it over when the page ends; the sink
// places it on the sheet at the geometry's offsets and sends or writes it without scaling.
// Every call returns false with a reason in `error` when it fails; after a failure the device
// context calls nothing but AbortDocument.
//
// A file printer (PdfPageSink, PngPageSink, PbmPageSink) writes a file; a spooled printer
// implements the same three steps on its job.
class PageSink {
 public:
  virtual ~PageSink() = default;

  // StartDocA: open the document (file, job).
  virtual bool BeginDocument(const PageGeometry& geometry, std::string& error) = 0;
  // EndPage: the page is complete. page is geometry.printableWidth x printableHeight.
  virtual bool WritePage(const PageRaster& page, std::string& error) = 0;
  // EndDoc: finish the document; only now may a file appear under its final name.
  virtual bool EndDocument(std::string& error) = 0;
  // DeleteDC or a failure in the middle of a document: drop what was started.
  virtual void AbortDocument() = 0;
  // Whether the printer takes a bitmap page (RC_DIBTODEV); a raw queue does not.
  virtual bool TakesBitmaps() const { return true; }
  // Where the last finished document went.
  virtual DocumentDestination LastDestination() const { return {}; }
  // What became of the last document beyond success, for the user ("job 12 waits on the
  // stopped printer ..."); "" when there is nothing to say.
  virtual std::string DocumentNote() const { return ""; }
};

}  // namespace platform
