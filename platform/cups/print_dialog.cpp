#include "platform/cups/print_dialog.h"

#include <memory>

#include "platform/cups/cups_page_sink.h"
#include "platform/cups/cups_printers.h"

namespace platform {

namespace {

// A raw queue reports no page: it gets the file printers' page so that its device context
// exists and can say that it takes no bitmaps.
HDC CreateRawQueueDC(const CupsPrinter& printer, int dpi) {
  CupsJobSettings settings;
  settings.printer = printer.name;
  settings.dpi = dpi > 0 ? dpi : 300;
  settings.takesPdf = false;
  settings.hasPpd = printer.hasPpd;
  return CreatePrinterDC(MakePageGeometry(Paper::Letter, settings.dpi),
                         std::make_unique<CupsPageSink>(settings));
}

HDC CreateCupsDC(const PrinterChoice& choice, std::string& error) {
  std::optional<CupsPrinter> printer = ReadCupsPrinter(choice.printer, error);
  if (!printer) return nullptr;
  if (!printer->takesPdf) return CreateRawQueueDC(*printer, choice.dpi);
  const int dpi = choice.dpi > 0 ? choice.dpi : printer->defaultDpi;
  if (dpi <= 0) {
    error = printer->name + " reports no resolution";
    return nullptr;
  }
  std::optional<PageGeometry> geometry = CupsPageGeometry(*printer, dpi, choice.media, error);
  if (!geometry) return nullptr;
  CupsJobSettings settings;
  settings.printer = printer->name;
  settings.dpi = dpi;
  settings.media = choice.media;
  settings.hasPpd = printer->hasPpd;
  settings.takesPdf = true;
  return CreatePrinterDC(*geometry, std::make_unique<CupsPageSink>(settings));
}

}  // namespace

HDC CreatePrinterDCForChoice(const PrinterChoice& choice, std::string& error) {
  if (choice.kind == PrinterChoice::Kind::Cups) return CreateCupsDC(choice, error);
  const int dpi = choice.dpi > 0 ? choice.dpi : 300;
  if (!IsPrintDpi(dpi)) {
    error = "a file printer writes 300, 600 or 1200 DPI";
    return nullptr;
  }
  if (choice.path.empty()) {
    error = "no file name for " + choice.printer;
    return nullptr;
  }
  return CreatePrinterDC(MakePageGeometry(choice.paper, dpi),
                         MakeFilePageSink(choice.fileType, choice.path));
}

int PrintDlgA(PRINTDLGA* pd) {
  if (!pd) return 0;
  pd->hDC = nullptr;
  pd->error.clear();
  std::optional<PrinterChoice> choice;
  if (pd->Flags & PD_RETURNDEFAULT) {
    std::optional<CupsPrinter> printer = ReadCupsPrinter("", pd->error);
    if (!printer) return 0;
    choice = PrinterChoice{};
    choice->printer = printer->name;
  } else {
    if (!pd->dialog) {
      pd->error = "no print dialog is available";
      return 0;
    }
    choice = pd->dialog->Run(pd->devMode, pd->error);
    if (!choice) return 0;
  }
  if (pd->Flags & PD_RETURNDC) {
    pd->hDC = CreatePrinterDCForChoice(*choice, pd->error);
    if (!pd->hDC) return 0;
  }
  pd->devMode = std::move(choice);
  return 1;
}

}  // namespace platform
