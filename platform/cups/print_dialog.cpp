/*
 * Turns a print dialog's choice into a printer device. PrintDlgA either reads the CUPS default
 * destination or runs the dialog. With PD_RETURNDC it passes the choice to OpenPrinterDevice,
 * which sends CUPS queues through OpenCupsQueue and builds file printers directly. OpenCupsQueue
 * settles the resolution with ResolutionForChoice before computing the page geometry, then stores
 * the whole CupsJobResolution in the sink's settings. JobResolutionOf later reads those settings
 * back through a DC to report what a page composed at a given dpi really gets.
 */
#include "platform/cups/print_dialog.h"

#include <memory>
#include <utility>

#include "platform/cups/cups_page_sink.h"
#include "platform/cups/cups_printers.h"
#include "platform/cups/cups_resolution.h"
#include "platform/print/dot_grid.h"

namespace platform {

namespace {

// A raw queue reports no page: it gets the file printers' page so that its device exists and
// can say that it takes no bitmaps.
std::unique_ptr<PrinterDevice> OpenRawQueue(const CupsPrinter& printer, int dpi) {
  CupsJobSettings settings;
  settings.printer = printer.name;
  // A dpi of 0 means no choice was made, so the page falls back to 300.
  settings.dpi = dpi > 0 ? dpi : 300;
  settings.takesPdf = false;
  settings.hasPpd = printer.hasPpd;
  return PrinterDevice::Create(MakePageGeometry(Paper::Letter, settings.dpi),
                               std::make_unique<CupsPageSink>(settings));
}

std::unique_ptr<PrinterDevice> OpenCupsQueue(const PrinterChoice& choice, std::string& error) {
  std::optional<CupsPrinter> printer = ReadCupsPrinter(choice.printer, error);
  if (!printer) return nullptr;
  // A queue that does not take PDF skips resolution selection entirely and gets a device that
  // refuses bitmaps.
  if (!printer->takesPdf) return OpenRawQueue(*printer, choice.dpi);
  const CupsJobResolution resolution =
      ResolutionForChoice(*printer, choice.dpi, choice.cupsOptions);
  const int dpi = resolution.composeDpi;
  // A refused resolution carries its reason in problem, so it is checked before any geometry is
  // computed at composeDpi.
  if (resolution.deviceDpi <= 0) {
    error = resolution.problem;
    return nullptr;
  }
  // The geometry is built at the page's resolution, not the device's. For example, a 300 dpi page
  // on a queue that selects 600 has 300 dpi pixels, and each pixel prints as 2x2 dots.
  std::optional<PageGeometry> geometry = CupsPageGeometry(*printer, dpi, choice.media, error);
  if (!geometry) return nullptr;
  CupsJobSettings settings;
  settings.printer = printer->name;
  settings.dpi = dpi;
  settings.resolution = resolution;
  settings.resolutionOptions = resolution.options;
  settings.media = choice.media;
  settings.hasPpd = printer->hasPpd;
  settings.takesPdf = true;
  settings.monochrome = printer->offersMonochrome;
  return PrinterDevice::Create(*geometry, std::make_unique<CupsPageSink>(settings));
}

}  // namespace

std::unique_ptr<PrinterDevice> OpenPrinterDevice(const PrinterChoice& choice, std::string& error) {
  if (choice.kind == PrinterChoice::Kind::Cups) return OpenCupsQueue(choice, error);
  // File printers share the same 300 default, but only 300, 600 and 1200 are accepted.
  const int dpi = choice.dpi > 0 ? choice.dpi : 300;
  if (!IsPrintDpi(dpi)) {
    error = "a file printer writes 300, 600 or 1200 DPI";
    return nullptr;
  }
  if (choice.path.empty()) {
    error = "no file name for " + choice.printer;
    return nullptr;
  }
  return PrinterDevice::Create(MakePageGeometry(choice.paper, dpi),
                               MakeFilePageSink(choice.fileType, choice.path));
}

CupsJobResolution JobResolutionOf(HDC dc, int composeDpi) {
  const PrinterDevice* device = DeviceOf(dc);
  CupsJobResolution job;
  job.composeDpi = composeDpi;
  if (!device) {
    job.problem = "no printer is chosen";
    return job;
  }
  const int dcDpi = device->Geometry().dpi;
  const auto* cups = dynamic_cast<const CupsPageSink*>(&device->Sink());
  if (cups) {
    job = cups->Settings().resolution;
  } else {
    job.deviceDpi = dcDpi;  // a file printer writes its pixels as they are
    job.exact = true;
  }
  // A raw queue overrides whatever resolution the settings held.
  if (cups && !cups->Settings().takesPdf) {
    job.deviceDpi = 0;
    job.exact = false;
    job.problem = RawQueueText(cups->Settings().printer);
  } else if (composeDpi != dcDpi) {
    // The page's positions are figured at composeDpi but its pixels are placed at dcDpi.
    job.composeDpi = composeDpi;
    // The device was opened for dcDpi, so a page composed at any other dpi is reported as not
    // exact. This holds even when it divides dcDpi: for example, 300 on a device opened at 600.
    job.exact = false;
    job.problem = "the printer is set up for a page at " + std::to_string(dcDpi) +
                  " DPI, the page is composed at " + std::to_string(composeDpi) + " DPI";
  }
  return job;
}

int PrintDlgA(PRINTDLGA* pd) {
  return PrintDlgA(pd, nullptr);
}

int PrintDlgA(PRINTDLGA* pd, std::string* error) {
  std::string local;
  // error may be null; the local string lets the rest of the function always write through one
  // reference.
  std::string& why = error != nullptr ? *error : local;
  why.clear();
  if (!pd) {
    why = "no print dialog record";
    return 0;
  }
  // hDC is cleared first so that no failed call leaves a DC from an earlier call in the record.
  pd->hDC = nullptr;
  std::optional<PrinterChoice> choice;
  if (pd->Flags & PD_RETURNDEFAULT) {
    std::optional<CupsPrinter> printer = ReadCupsPrinter("", why);
    if (!printer) return 0;
    choice = PrinterChoice{};
    choice->printer = printer->name;
  } else {
    if (!pd->dialog) {
      why = "no print dialog is available";
      return 0;
    }
    choice = pd->dialog->Run(pd->devMode, why);
    if (!choice) return 0;
  }
  if (pd->Flags & PD_RETURNDC) {
    pd->hDC = CreatePrinterDC(OpenPrinterDevice(*choice, why));
    if (!pd->hDC) return 0;
  }
  // devMode changes only on success, so a cancelled or failed call keeps the previous choice for
  // the next dialog.
  pd->devMode = std::move(choice);
  return 1;
}

}  // namespace platform
