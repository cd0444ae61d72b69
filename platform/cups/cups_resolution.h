// Which resolution and page a job gets on a CUPS queue, decided from what the queue reports of
// itself (CupsPrinter, read by cups_printers.h): no call here reaches the server, so that each
// decision is tested on plain CupsPrinter values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/cups/cups_printers.h"
#include "platform/print/page_geometry.h"

namespace platform {

// The resolution a job composed at composeDpi really gets on a queue, and how to ask for it.
struct CupsJobResolution {
  int composeDpi = 0;  // the page's pixels per inch
  int deviceDpi = 0;   // the printer's dots per inch the job selects; 0 when refused
  // Every page pixel lands on deviceDpi / composeDpi whole printer dots in each direction.
  bool exact = false;
  std::vector<CupsOption> options;  // the options that select deviceDpi
  // Why the job is not exact: a warning when deviceDpi > 0, the refusal otherwise.
  std::string problem;
};

// Selects the resolution for a page composed at composeDpi: composeDpi itself when offered
// (any resolution on a PostScript queue without a resolution option), else the smallest
// offered multiple of it (the page is placed at 72/composeDpi points per pixel, so each pixel
// prints as a whole square of dots), else the queue's default with a warning. Refused
// (deviceDpi 0) on a queue whose resolution cannot be selected exactly.
CupsJobResolution SelectCupsResolution(const CupsPrinter& printer, int composeDpi);

// The dpi that options a print dialog set (Resolution, cupsPrintQuality, StpQuality, IPP
// printer-resolution or print-quality) select on this queue; 0 when they select none.
int DpiOfChosenOptions(const CupsPrinter& printer, const std::vector<CupsOption>& chosen);

// The page resolution for a choice that names none: the queue's default when a page at it
// prints exactly, else the first of 300, 600 and 1200 that does, else the default.
int DefaultComposeDpi(const CupsPrinter& printer);

// What a job for a print dialog's choice gets: the page at choiceDpi (0: at the resolution
// the dialog's options select, else DefaultComposeDpi) as SelectCupsResolution places it,
// except that the resolution the options select is kept when every page pixel lands on whole
// dots of it. composeDpi in the result is the page's resolution.
CupsJobResolution ResolutionForChoice(const CupsPrinter& printer, int choiceDpi,
                                      const std::vector<CupsOption>& options);

// The sheet and printable area of `mediaName` ("" for the printer's default) in device pixels
// at dpi: the sheet rounded down to whole pixels, margins rounded inward so the area never
// leaves the printer's. nullopt with a reason for unknown media or no printable area.
std::optional<PageGeometry> CupsPageGeometry(const CupsPrinter& printer, int dpi,
                                             const std::string& mediaName, std::string& error);

// "300, 600" for the listing.
std::string ResolutionsText(const std::vector<int>& resolutions);

// "Resolution=600x600dpi" or "StpQuality=None Resolution=600x600dpi".
std::string OptionsText(const std::vector<CupsOption>& options);

// "300dpi", "600x600dpi" or "118dpcm" (a PPD choice's name, an IPP value) into dots per inch
// across and down; false for other text.
bool ResolutionOfName(const char* text, int& x, int& y);

}  // namespace platform
