// GTK's print dialog as the PrintDlgA dialog: it lists the CUPS queues and a "Print to File"
// printer (PDF or PNG at 300, 600 or 1200 DPI) and opens with the previous choice.
#pragma once

#include <memory>

#include "platform/cups/print_dialog.h"

namespace platform {

// GTK must be initialised before Run is called. Library: kelvane_platform_gtk.
std::unique_ptr<PrintDialogUi> MakeGtkPrintDialog();

}  // namespace platform
