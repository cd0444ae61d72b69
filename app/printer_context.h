// The printer the print job prints on: its device context and what it reports of itself.
// The rest of app/ reaches the printer through this record and the device context alone; a
// printer device is made only to be held here.
#pragma once

#include <memory>
#include <string>

#include "platform/cups/print_dialog.h"
#include "platform/print/device_context.h"

namespace kelvane {

struct PrinterContext {
  // None until a printer is chosen; deleted with DeleteDC when it is let go or replaced.
  platform::UniqueDC printerDC;
  // Kept for the printer's lifetime: the next dialog opens with the last choice.
  platform::PRINTDLGA printDlg;
  // The document record StartDocA is given: size 20, no name, output or data type.
  platform::DOCINFOA docInfo{20, nullptr, nullptr, nullptr, 0};
  int horzRes = 0;     // printable width, device pixels
  int vertRes = 0;     // printable height
  int logPixelsX = 0;  // dots per inch
  int logPixelsY = 0;
};

// Holds dc, deleting the context held before, and reads its resolution and printable size.
// A null dc leaves no printer held.
void HoldPrinter(PrinterContext& printer, platform::UniqueDC dc);
// Holds device behind a device context of its own.
void HoldPrinter(PrinterContext& printer, std::unique_ptr<platform::PrinterDevice> device);
// Opens the printer of choice without a dialog and holds it; false with the reason in error,
// the printer held before kept.
bool HoldChosenPrinter(PrinterContext& printer, const platform::PrinterChoice& choice,
                       std::string& error);
// Holds the printer last chosen in the dialog again, set up for a page at dpi; false with the
// reason in error, the printer held before kept.
bool HoldPrinterAt(PrinterContext& printer, int dpi, std::string& error);

// The sheet and printable area of the printer held, in its device pixels, as its device
// context reports them (GetDeviceCaps); all zero when none is held.
platform::PageGeometry HeldPageGeometry(const PrinterContext& printer);

// "*** Printer Information ***", the resolution and the printable size, each line ended by
// CR LF, for the print log.
std::string PrinterInfoText(const PrinterContext& printer);

}  // namespace kelvane
