// The print dialog: choosing a printer (a CUPS queue or a file printer) and its settings, and
// getting a device context for it, in the shape of the Windows call PrintDlgA; and the printer
// device for a choice made before.
//
// The record is kept between calls: the choice one call returns (devMode, the device mode
// and device names) is what the next dialog opens with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cups/cups_resolution.h"
#include "platform/print/device_context.h"
#include "platform/print/file_page_sinks.h"
#include "platform/print/page_geometry.h"

namespace platform {

inline constexpr uint32_t PD_RETURNDC = 0x100;
// Take the default printer without showing the dialog.
inline constexpr uint32_t PD_RETURNDEFAULT = 0x400;

// A printer and its settings as a dialog chose them.
struct PrinterChoice {
  enum class Kind { Cups, File };
  Kind kind = Kind::Cups;
  std::string printer;  // CUPS destination name; for a file printer the dialog's name of it
  int dpi = 0;          // resolution; 0: the printer's default
  // File printers: the page is written at the window's print resolution, whatever dpi says,
  // unless the user chose a resolution in the dialog.
  bool dpiFollowsWindow = false;
  std::string media;  // CUPS: PPD page size or PWG media name; "": the printer's default
  // CUPS: the printer options the dialog set that can pick a resolution (Resolution,
  // cupsPrintQuality, StpQuality, printer-resolution, print-quality); with dpi 0 they decide
  // the resolution (DpiOfChosenOptions).
  std::vector<CupsOption> cupsOptions;
  // File printers only.
  std::string path;
  PageFileType fileType = PageFileType::Pdf;
  Paper paper = Paper::Letter;
  // The dialog's own settings (name, value), given back to it when it opens again.
  std::vector<std::pair<std::string, std::string>> dialogSettings;
};

// What shows the dialog. Tests script one; the window uses MakeGtkPrintDialog
// (platform/gtk/gtk_print_dialog.h).
class PrintDialogUi {
 public:
  virtual ~PrintDialogUi() = default;
  // Modal. Opens with `previous` when there is one; nullopt when the user cancelled (error
  // empty) or the dialog failed (error says why).
  virtual std::optional<PrinterChoice> Run(const std::optional<PrinterChoice>& previous,
                                           std::string& error) = 0;
};

struct PRINTDLGA {
  PrintDialogUi* dialog = nullptr;  // not owned; none: only PD_RETURNDEFAULT works
  uint32_t Flags = 0;
  HDC hDC = nullptr;                     // out, with PD_RETURNDC; the caller deletes it
  std::optional<PrinterChoice> devMode;  // in: what the dialog opens with; out: the choice
};

// With PD_RETURNDEFAULT the CUPS default destination is taken without a dialog; otherwise the
// dialog is shown. Nonzero when a printer was chosen (and, with PD_RETURNDC, its device context
// created: resolution and printable area as the printer reports them); 0 when the dialog was
// cancelled, there is no default printer or its capabilities could not be read.
int PrintDlgA(PRINTDLGA* pd);
// The same, with why it returned 0 in error (may be null): "" when the user cancelled.
int PrintDlgA(PRINTDLGA* pd, std::string* error);

// The printer device for a choice, without a dialog; null with the reason in error. A CUPS
// queue gets the page at the choice's dpi (or the one its options select, or the queue's
// default) and the options that select that resolution or its smallest offered multiple (the
// resolution the choice's options select, when it is a multiple of a dpi the choice names); a
// queue whose resolution cannot be selected exactly is refused.
std::unique_ptr<PrinterDevice> OpenPrinterDevice(const PrinterChoice& choice, std::string& error);

// The resolution a page composed at composeDpi really gets on the printer of dc: the printer's
// dots per inch, whether every pixel lands on whole dots, and why not. Not exact when
// composeDpi differs from the resolution the printer was set up for; a null dc has none.
CupsJobResolution JobResolutionOf(HDC dc, int composeDpi);

}  // namespace platform
