#include "app/printer_context.h"

#include <cstdio>
#include <utility>

namespace kelvane {

void HoldPrinter(PrinterContext& printer, platform::UniqueDC held) {
  printer.printerDC = std::move(held);
  const platform::HDC dc = printer.printerDC.get();
  if (!dc) return;
  printer.horzRes = platform::GetDeviceCaps(dc, platform::HORZRES);
  printer.vertRes = platform::GetDeviceCaps(dc, platform::VERTRES);
  printer.logPixelsX = platform::GetDeviceCaps(dc, platform::LOGPIXELSX);
  printer.logPixelsY = platform::GetDeviceCaps(dc, platform::LOGPIXELSY);
}

void HoldPrinter(PrinterContext& printer, std::unique_ptr<platform::PrinterDevice> device) {
  HoldPrinter(printer, platform::UniqueDC(platform::CreatePrinterDC(std::move(device))));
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
