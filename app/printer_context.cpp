#include "app/printer_context.h"

#include <cstdio>

namespace kelvane {

void ReleasePrinter(PrinterContext& printer) {
  if (printer.printerDC) platform::DeleteDC(printer.printerDC);
  printer.printerDC = nullptr;
}

void HoldPrinter(PrinterContext& printer, platform::HDC dc) {
  if (printer.printerDC != dc) ReleasePrinter(printer);
  printer.printerDC = dc;
  if (!dc) return;
  printer.horzRes = platform::GetDeviceCaps(dc, platform::HORZRES);
  printer.vertRes = platform::GetDeviceCaps(dc, platform::VERTRES);
  printer.logPixelsX = platform::GetDeviceCaps(dc, platform::LOGPIXELSX);
  printer.logPixelsY = platform::GetDeviceCaps(dc, platform::LOGPIXELSY);
}

std::string PrinterInfoText(const PrinterContext& printer) {
  char text[256];
  std::snprintf(text, sizeof text,
                "%s\r\nPrinter Resolution  : %d x %d\r\nPage Size           : %d x %d\r\n",
                "*** Printer Information ***", printer.logPixelsX, printer.logPixelsY,
                printer.horzRes, printer.vertRes);
  return text;
}

}  // namespace kelvane
