// File dialogs, message boxes and the print dialog on GTK 3.
#pragma once

#include <memory>

#include "platform/controls/dialogs.h"
#include "platform/cups/print_dialog.h"

namespace platform {

class GtkDialogs final : public DialogHost {
 public:
  // GTK must be initialised. printDialog may be null.
  explicit GtkDialogs(std::unique_ptr<PrintDialogUi> printDialog);
  ~GtkDialogs() override;

  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
  int ShowMessage(const MessageBoxRequest& request) override;
  PrintDialogUi* PrintDialog() override { return printDialog_.get(); }

 private:
  std::unique_ptr<PrintDialogUi> printDialog_;
};

}  // namespace platform
