// The printer the print job prints on: its device context and what it reports of itself.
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

// "*** Printer Information ***", the resolution and the printable size, each line ended by
// CR LF, for the print log.
std::string PrinterInfoText(const PrinterContext& printer);

}  // namespace kelvane
