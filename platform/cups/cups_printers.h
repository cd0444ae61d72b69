// CUPS destinations and what they report of themselves: how each of their resolutions is
// selected, paper and printable area, and the queue's state (what a job gets of them is
// decided in cups_resolution.h). Queues with a PPD are read from
// it (the HWResolution in the code of its Resolution or quality choices, its ImageableArea in
// points, exact at every resolution); other queues from their IPP attributes
// (printer-resolution-supported, media-col with margins in 1/100 mm).
//
// The server is the one libcups is configured for (CUPS_SERVER, client.conf, or the local
// socket); everything one call does on it, connecting included, ends within kCupsTimeoutMs
// (within what is left of the command's, under a CupsCommandLimit).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/print/page_geometry.h"

namespace platform {

// What is done on the server for one call, or for one command (CupsCommandLimit), connecting
// and every request together, ends after this long; the error then says that the server did
// not answer within it. A listing of many queues is bounded as a whole.
inline constexpr int kCupsTimeoutMs = 5000;

// True when error (of any call here, or of a CUPS printer's device) says that the print server
// did not answer within kCupsTimeoutMs.
bool IsNoAnswer(const std::string& error);

// One paper size, in points (1/72 inch); the printable area as margins from each edge.
struct CupsMedia {
  std::string name;  // PPD PageSize choice ("Letter") or PWG media name ("na_letter_8.5x11in")
  double width = 0;
  double height = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
};

// A job option as the job sends it (cupsAddOption).
struct CupsOption {
  std::string name;
  std::string value;
  bool operator==(const CupsOption&) const = default;
};

// How a queue is made to print at one resolution.
enum class ResolutionMeans {
  PpdResolution,   // the PPD's Resolution choice, its dots from the HWResolution in its code
  PpdQuality,      // a print quality preset (cupsPrintQuality, Gutenprint's StpQuality)
                   // whose code sets that HWResolution
  OnlyResolution,  // the queue's one resolution; nothing to choose
  IppResolution,   // IPP printer-resolution (a queue without PPD)
};

struct CupsResolution {
  int dpi = 0;  // equal across and down
  ResolutionMeans means = ResolutionMeans::PpdResolution;
  std::vector<CupsOption> options;  // what a job sends to get it
};

enum class CupsQueueState { Idle, Processing, Stopped };

struct CupsPrinter {
  std::string name;
  std::string info;       // the queue's description
  std::string makeModel;  // "Local Raw Printer" for a raw queue
  bool isDefault = false;
  bool acceptingJobs = true;
  bool hasPpd = false;
  // A raw queue passes data to its device untouched: a PDF page would reach the printer as
  // PDF bytes. It reports neither resolutions nor media.
  bool takesPdf = false;
  // A PostScript printer without a resolution option renders the page itself, at whatever
  // resolution the PDF-to-PostScript filter is given (Resolution=<N>dpi): any resolution.
  bool rendersAtAnyResolution = false;
  // A CUPS raster driver: its dots start at the imageable area's corner, not the sheet's.
  bool rastersImageableArea = false;
  std::vector<CupsResolution> offered;  // ascending dpi, one entry per dpi
  std::vector<int> resolutions;         // the dpi of offered
  // Every square PPD choice of the options above with the resolution its code prints at,
  // including those not used to select it ("Resolution=1200dpi" printing at 600).
  std::vector<std::pair<CupsOption, int>> choiceDpi;
  // The resolution a job gets when it asks for none; 0 when that is not square (see
  // defaultText) or unknown.
  int defaultDpi = 0;
  std::string defaultText;  // "300", "120x60", "Automatic": what the queue's default says
  // Why no resolution of this queue can be selected exactly; "" when some can.
  std::string unselectable;
  bool offersMonochrome = false;  // print-color-mode=monochrome is supported
  std::vector<CupsMedia> media;
  int defaultMedia = -1;  // index into media, -1 when there is none
  CupsQueueState state = CupsQueueState::Idle;
  std::string stateMessage;  // printer-state-message, "" when none
  std::string stateReasons;  // printer-state-reasons other than "none", comma-separated
  bool offline = false;      // a reason says the device cannot be reached
};

// All destinations of the server; false with a reason when it cannot be reached, does not
// answer in time or is no CUPS server. Queues that cannot be read in full are listed with what
// could be read.
bool ListCupsPrinters(std::vector<CupsPrinter>& printers, std::string& error);

// One destination by name, or the default destination for an empty name; nullopt with a
// reason when there is no such destination (or no default) or the server cannot be reached.
std::optional<CupsPrinter> ReadCupsPrinter(const std::string& name, std::string& error);

// "stopped: Paused" / "idle" / "offline (printing): ..." for listings and reports.
std::string QueueStateText(const CupsPrinter& printer);

// True when jobs sent now wait instead of printing: stopped, or its device offline.
inline bool QueueHolds(const CupsPrinter& printer) {
  return printer.state == CupsQueueState::Stopped || printer.offline;
}

}  // namespace platform
