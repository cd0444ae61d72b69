// Choosing the printer: the default one at start, another through the print dialog.
//
// The window, at start:   result = ChoosePrinter(printer, true);
//                         printLog = result == 0 ? PrinterInfoText(printer)
//                                                : kNoDefaultPrinterMessage;
// "Setup Printer":        if (ChoosePrinter(printer, false) == 0)
//                           printLog = PrinterInfoText(printer);
// The dialog shown is printer.printDlg.dialog, which the window sets once, for instance to
// platform::MakeGtkPrintDialog() (platform/gtk_print_dialog.h); tests set a scripted one.
#pragma once

#include <string>

#include "app/printer_context.h"

namespace kelvane {

extern const char
    kNoDefaultPrinterMessage[];  // "No Default Printer set\n\nPlease Press 'Setup Printer'"

inline constexpr int kPrinterHeld = 0;
inline constexpr int kNoPrinter = 1;              // dialog cancelled or failed, no default
inline constexpr int kDefaultTakesNoBitmaps = 2;  // default printer is a raw queue

// Releases the printer held, then takes the default printer (useDefault) or shows the print
// dialog, holds the device context and reads its resolution and printable size. Results as
// above; on 1 and 2 no printer is held. printer.printDlg.error tells why a choice failed.
int ChoosePrinter(PrinterContext& printer, bool useDefault);

}  // namespace kelvane
