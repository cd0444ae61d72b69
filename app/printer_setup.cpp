/*
 * Chooses and checks printers: ChoosePrinter runs the print dialog or takes the default and gives
 * the result to HoldPrinter. The other helpers judge a file destination and whether the printable
 * area holds a page.
 */
#include "app/printer_setup.h"

#include <sys/stat.h>

#include <utility>

#include "app/print_job.h"
#include "app/print_resolution.h"

namespace kelvane {

const char kNoDefaultPrinterMessage[] = "No Default Printer set\n\nPlease Press 'Setup Printer'";

int ChoosePrinter(PrinterContext& printer, bool useDefault) {
  return ChoosePrinter(printer, useDefault, nullptr);
}

int ChoosePrinter(PrinterContext& printer, bool useDefault, std::string* reason) {
  // The held context is released first, so a cancelled or failed dialog leaves no printer held.
  printer.printerDC.reset();
  platform::PRINTDLGA& dialog = printer.printDlg;
  dialog.Flags = platform::PD_RETURNDC | (useDefault ? platform::PD_RETURNDEFAULT : 0);
  if (!platform::PrintDlgA(&dialog, reason)) return kNoPrinter;
  platform::UniqueDC dc(dialog.hDC);
  dialog.hDC = nullptr;  // the context is ours from here
  if (useDefault &&
      !(platform::GetDeviceCaps(dc.get(), platform::RASTERCAPS) & platform::RC_DIBTODEV)) {
    dc.reset();
    if (reason != nullptr) *reason = "the default printer cannot take a page image";
    return kDefaultTakesNoBitmaps;
  }
  HoldPrinter(printer, std::move(dc));
  return kPrinterHeld;
}

std::string ReplacePageFileQuestion(const PrinterContext& printer) {
  const auto& choice = printer.printDlg.devMode;
  struct stat st;
  if (!choice || choice->kind != platform::PrinterChoice::Kind::File ||
      ::stat(choice->path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return "";
  return "The file \"" + choice->path + "\" already exists.\n\nReplace it?";
}

bool TwelveCardsFit(const platform::PageGeometry& geometry) {
  if (geometry.dpi <= 0) return false;
  // In 300 DPI pixels, where the strips are 989 pixels long and the rows 525 apart.
  const PageConstants c = PageConstantsFor(300);
  // Scales to 300 DPI units: a 600 DPI printer with printableWidth 4000 gives 2000, and the 1e-9
  // allows for rounding in the division.
  const double width = geometry.printableWidth * 300.0 / geometry.dpi;
  const double height = geometry.printableHeight * 300.0 / geometry.dpi;
  constexpr int kLongStripWidth = 989;
  return width + 1e-9 >= c.rightColumnX + kLongStripWidth &&
         height + 1e-9 >= 6 * c.rowPitch - c.stripMargin;
}

}  // namespace kelvane
