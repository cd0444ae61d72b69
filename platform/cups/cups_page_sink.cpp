/*
 * Prints on a CUPS queue by first writing the document as a PDF in a private spool folder, then
 * sending that file as one job. BeginDocument refuses queues that take no PDF, creates the folder
 * and starts a PdfPageSink; WritePage forwards pages to it; EndDocument finishes the PDF, opens a
 * CupsConnection, creates the job, streams the file and finishes it, cancelling the job on
 * failure. The spool file and folder are removed on every path out of EndDocument, and the
 * destructor aborts an unfinished document. A sent job's id serves LastDestination, and note_
 * tells of a queue that holds the job.
 */
#include "platform/cups/cups_page_sink.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/cups/cups_connection.h"
#include "platform/print/dot_grid.h"

namespace platform {

namespace {

std::string TempFolderBase() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  return tmp && *tmp ? tmp : "/tmp";
}

// The job's options as libcups takes them.
int JobOptions(const CupsJobSettings& s, cups_option_t** options) {
  int n = 0;
  for (const CupsOption& o : CupsJobOptions(s))
    n = cupsAddOption(o.name.c_str(), o.value.c_str(), n, options);
  return n;
}

}  // namespace

std::vector<CupsOption> CupsJobOptions(const CupsJobSettings& s) {
  std::vector<CupsOption> options = s.resolutionOptions;
  // A queue with a PPD takes the size as PageSize, one without it as media.
  if (!s.media.empty()) options.push_back({s.hasPpd ? "PageSize" : "media", s.media});
  // Queue defaults that would scale, turn, frame, mirror or tile the page.
  options.insert(options.end(), {{"print-scaling", "none"},
                                 {"fit-to-page", "false"},
                                 {"number-up", "1"},
                                 {"orientation-requested", "3"},
                                 {"page-border", "none"},
                                 {"mirror", "false"}});
  // A colour driver prints black as a mix of inks unless told that the job is monochrome.
  if (s.monochrome) options.push_back({"print-color-mode", "monochrome"});
  return options;
}

CupsPageSink::CupsPageSink(CupsJobSettings settings) : settings_(std::move(settings)) {}

CupsPageSink::~CupsPageSink() {
  AbortDocument();
}

void CupsPageSink::RemoveSpoolFile() {
  // The sink is dropped before its file is unlinked; rmdir removes the folder only once it is
  // empty. Clearing the paths makes a second call do nothing.
  pdf_.reset();
  if (!spoolFile_.empty()) unlink(spoolFile_.c_str());
  if (!spoolFolder_.empty()) rmdir(spoolFolder_.c_str());
  spoolFile_.clear();
  spoolFolder_.clear();
}

bool CupsPageSink::BeginDocument(const PageGeometry& geometry, std::string& error) {
  // Drops an earlier unfinished document and its spool files.
  AbortDocument();
  if (!settings_.takesPdf) {
    error = RawQueueText(settings_.printer);
    return false;
  }
  std::string folder = TempFolderBase() + "/kelvane-print-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, hence the writable data().
  if (!mkdtemp(folder.data())) {
    error = "cannot create a spool folder in " + TempFolderBase();
    return false;
  }
  spoolFolder_ = folder;
  spoolFile_ = folder + "/page.pdf";
  pdf_ = std::make_unique<PdfPageSink>(spoolFile_);
  if (!pdf_->BeginDocument(geometry, error)) {
    RemoveSpoolFile();
    return false;
  }
  return true;
}

bool CupsPageSink::WritePage(const PageRaster& page, std::string& error) {
  if (!pdf_) {
    error = "no document is started";
    return false;
  }
  return pdf_->WritePage(page, error);
}

bool CupsPageSink::EndDocument(std::string& error) {
  if (!pdf_) {
    error = "no document is started";
    return false;
  }
  if (!pdf_->EndDocument(error)) {
    RemoveSpoolFile();
    return false;
  }
  FILE* file = std::fopen(spoolFile_.c_str(), "rb");
  if (!file) {
    error = "cannot read the spooled page " + spoolFile_;
    RemoveSpoolFile();
    return false;
  }
  // One time limit for the whole exchange; the connection closes when this function returns.
  CupsConnection http;
  bool ok = http.Open(error);
  const char* name = settings_.printer.c_str();
  // What failed, as CUPS tells it; a server that stopped answering is named as such.
  const auto failed = [&](const std::string& what) {
    // A server that stopped answering gets the timeout text with the printer named, otherwise what
    // failed followed by CUPS's own reason.
    error = http.TimedOut() ? http.LastError() + " (printing on " + settings_.printer + ")"
                            : what + http.LastError();
    ok = false;
  };
  int job = 0;
  if (ok) {
    cups_option_t* options = nullptr;
    const int n = JobOptions(settings_, &options);
    job = cupsCreateJob(http.Get(), name, settings_.title.c_str(), n, options);
    cupsFreeOptions(n, options);
    // Job id 0 means the job was not created.
    if (job == 0) {
      failed(settings_.printer + " refused the job: ");
      if (!http.TimedOut()) error += " (print server " + CupsServerText() + ")";
    }
  }
  // The final argument 1 marks this as the job's last and only document; CONTINUE means the server
  // is ready for its data.
  if (ok && cupsStartDocument(http.Get(), name, job, "page.pdf", CUPS_FORMAT_PDF, 1) !=
                HTTP_STATUS_CONTINUE) {
    failed(settings_.printer + " refused the page: ");
  }
  if (ok) {
    std::vector<char> buffer(1 << 16);
    size_t got = 0;
    // Stops at the first write that fails, since failed clears ok.
    while (ok && (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
      if (cupsWriteRequestData(http.Get(), buffer.data(), got) != HTTP_STATUS_CONTINUE) {
        failed("sending the page to " + settings_.printer + " failed: ");
      }
    }
    if (ok && std::ferror(file)) {
      error = "cannot read the spooled page " + spoolFile_;
      ok = false;
    }
    // Finishing also ends a document whose sending failed, so the server drops it.
    if (cupsFinishDocument(http.Get(), name) != IPP_STATUS_OK && ok) {
      failed(settings_.printer + " refused the job: ");
    }
  }
  // Any failure after the job exists cancels it, so nothing half sent stays queued.
  if (!ok && job != 0) cupsCancelJob2(http.Get(), name, job, 0);
  std::fclose(file);
  RemoveSpoolFile();
  // Cleared on every outcome, so no note outlives its job; jobId_ changes only on success.
  note_.clear();
  if (!ok) return false;
  jobId_ = job;
  // A stopped queue or an unreachable device takes the job and keeps it; say so rather than
  // let "accepted" read as "printed".
  std::string ignored;
  // A printer that cannot be read leaves the note empty; its error is not reported since the job
  // has already been accepted.
  if (const auto printer = ReadCupsPrinter(settings_.printer, ignored);
      printer && QueueHolds(*printer))
    note_ = "job " + std::to_string(job) + " waits on " + settings_.printer + " at " +
            CupsServerText() + ", which is " + QueueStateText(*printer);
  return true;
}

void CupsPageSink::AbortDocument() {
  if (pdf_) pdf_->AbortDocument();
  RemoveSpoolFile();
}

DocumentDestination CupsPageSink::LastDestination() const {
  // No job sent yet: an empty destination.
  if (jobId_ == 0) return {};
  return {DocumentDestination::Kind::Queue, settings_.printer, CupsServerText(), jobId_};
}

}  // namespace platform
