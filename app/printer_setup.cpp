#include "app/printer_setup.h"

namespace kelvane {

const char kNoDefaultPrinterMessage[] = "No Default Printer set\n\nPlease Press 'Setup Printer'";

int ChoosePrinter(PrinterContext& printer, bool useDefault) {
  ReleasePrinter(printer);
  platform::PRINTDLGA& dialog = printer.printDlg;
  dialog.Flags = platform::PD_RETURNDC | (useDefault ? platform::PD_RETURNDEFAULT : 0);
  if (!platform::PrintDlgA(&dialog)) return kNoPrinter;
  platform::HDC dc = dialog.hDC;
  dialog.hDC = nullptr;  // the context is ours from here
  if (useDefault && !(platform::GetDeviceCaps(dc, platform::RASTERCAPS) & platform::RC_DIBTODEV)) {
    platform::DeleteDC(dc);
    dialog.error = "the default printer cannot take a page image";
    return kDefaultTakesNoBitmaps;
  }
  HoldPrinter(printer, dc);
  return kPrinterHeld;
}

}  // namespace kelvane
