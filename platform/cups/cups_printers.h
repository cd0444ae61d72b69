// CUPS destinations and what they report of themselves: resolutions, paper and printable
// area. Queues with a PPD are read from it (its Resolution option and ImageableArea, in
// points, exact at every resolution); other queues from their IPP attributes
// (printer-resolution-supported, media-col with margins in 1/100 mm).
//
// The server is the one libcups is configured for (CUPS_SERVER, client.conf, or the local
// socket); every connection times out after kCupsTimeoutMs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/print/page_geometry.h"

namespace platform {

inline constexpr int kCupsTimeoutMs = 5000;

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
  std::vector<int> resolutions;  // dots per inch, equal in both directions, ascending
  int defaultDpi = 0;            // 0 when the printer reports none
  std::vector<CupsMedia> media;
  int defaultMedia = -1;  // index into media, -1 when there is none
};

// All destinations of the server; false with a reason when it cannot be reached. Queues that
// cannot be read in full are listed with what could be read.
bool ListCupsPrinters(std::vector<CupsPrinter>& printers, std::string& error);

// One destination by name, or the default destination for an empty name; nullopt with a
// reason when there is no such destination (or no default) or the server cannot be reached.
std::optional<CupsPrinter> ReadCupsPrinter(const std::string& name, std::string& error);

// The sheet and printable area of `mediaName` ("" for the printer's default) in device pixels
// at dpi: margins are rounded inward so the area never leaves the printer's. nullopt with a
// reason for unknown media or a resolution the printer does not offer.
std::optional<PageGeometry> CupsPageGeometry(const CupsPrinter& printer, int dpi,
                                             const std::string& mediaName, std::string& error);

// "300, 600" for the listing.
std::string ResolutionsText(const std::vector<int>& resolutions);

}  // namespace platform
