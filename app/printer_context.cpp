/*
 * Keeps PrinterContext's stored capabilities in step with the device context it owns. Every path
 * that holds a printer ends in HoldPrinter, which takes ownership and reads the resolution and
 * printable size again. HoldChosenPrinter and HoldPrinterAt open a device first and change the
 * record only when that works.
 */
#include "app/printer_context.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace kelvane {

void HoldPrinter(PrinterContext& printer, platform::UniqueDC held) {
  // Moving into printerDC deletes the context held before the new one is read.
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

bool HoldChosenPrinter(PrinterContext& printer, const platform::PrinterChoice& choice,
                       std::string& error) {
  std::unique_ptr<platform::PrinterDevice> device = platform::OpenPrinterDevice(choice, error);
  if (!device) return false;
  HoldPrinter(printer, std::move(device));
  return true;
}

bool HoldPrinterAt(PrinterContext& printer, int dpi, std::string& error) {
  std::optional<platform::PrinterChoice>& chosen = printer.printDlg.devMode;
  if (!chosen) {
    error = "the printer was not chosen in the dialog";
    return false;
  }
  // Works on a copy, so the dialog's stored dpi changes only after the printer at the new dpi is
  // held.
  platform::PrinterChoice choice = *chosen;
  choice.dpi = dpi;
  if (!HoldChosenPrinter(printer, choice, error)) return false;
  chosen->dpi = dpi;
  return true;
}

platform::PageGeometry HeldPageGeometry(const PrinterContext& printer) {
  platform::PageGeometry g;
  const platform::HDC dc = printer.printerDC.get();
  if (!dc) return g;
  // dpi comes from the horizontal resolution alone.
  g.dpi = platform::GetDeviceCaps(dc, platform::LOGPIXELSX);
  g.paperWidth = platform::GetDeviceCaps(dc, platform::PHYSICALWIDTH);
  g.paperHeight = platform::GetDeviceCaps(dc, platform::PHYSICALHEIGHT);
  g.offsetX = platform::GetDeviceCaps(dc, platform::PHYSICALOFFSETX);
  g.offsetY = platform::GetDeviceCaps(dc, platform::PHYSICALOFFSETY);
  g.printableWidth = platform::GetDeviceCaps(dc, platform::HORZRES);
  g.printableHeight = platform::GetDeviceCaps(dc, platform::VERTRES);
  return g;
}

std::string PrinterInfoText(const PrinterContext& printer) {
  char text[256];
  // snprintf cuts the text at 255 characters and always terminates the buffer.
  std::snprintf(text, sizeof text,
                "%s\r\nPrinter Resolution  : %d x %d\r\nPage Size           : %d x %d\r\n",
                "*** Printer Information ***", printer.logPixelsX, printer.logPixelsY,
                printer.horzRes, printer.vertRes);
  return text;
}

}  // namespace kelvane
