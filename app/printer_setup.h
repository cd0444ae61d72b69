// Choosing the printer: the default one at start, another through the print dialog.
//
// The window, at start:   result = ChoosePrinter(printer, true);
//                         printLog = result == 0 ? PrinterInfoText(printer)
//                                                : kNoDefaultPrinterMessage;
// "Setup Printer":        if (ChoosePrinter(printer, false) == 0)
//                           printLog = PrinterInfoText(printer);
// The dialog shown is printer.printDlg.dialog, which the window sets once, for instance to
// platform::MakeGtkPrintDialog() (platform/gtk/gtk_print_dialog.h); tests set a scripted one.
#pragma once

#include <string>

#include "app/printer_context.h"
#include "platform/cups/cups_resolution.h"
#include "platform/print/page_geometry.h"

namespace kelvane {

extern const char
    kNoDefaultPrinterMessage[];  // "No Default Printer set\n\nPlease Press 'Setup Printer'"

inline constexpr int kPrinterHeld = 0;
inline constexpr int kNoPrinter = 1;              // dialog cancelled or failed, no default
inline constexpr int kDefaultTakesNoBitmaps = 2;  // default printer is a raw queue

// Releases the printer held, then takes the default printer (useDefault) or shows the print
// dialog, holds the device context and reads its resolution and printable size. Results as
// above; on 1 and 2 no printer is held.
int ChoosePrinter(PrinterContext& printer, bool useDefault);
// The same, with why no printer is held in reason (may be null): "" when the user cancelled.
int ChoosePrinter(PrinterContext& printer, bool useDefault, std::string* reason);

// The question before a print replaces the page file a file printer writes ("The file ...
// already exists. Replace it?"); "" when the printer writes no file or the file is not there.
std::string ReplacePageFileQuestion(const PrinterContext& printer);

// Whether the twelve cards' strips fit a printable area: the right column ends 7.8 inches
// from its left edge (4.5 inches plus a long strip), the sixth row's bottom strip 10.4 inches
// below its top.
bool TwelveCardsFit(const platform::PageGeometry& geometry);
inline constexpr double kTwelveCardsWidthInch = 7.8;
inline constexpr double kTwelveCardsHeightInch = 10.4;

}  // namespace kelvane
