// File dialogs, message boxes and the print dialog on GTK 3.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/controls/dialogs.h"
#include "platform/cups/print_dialog.h"

namespace platform {

// Implements DialogHost's dialog calls for GTK 3: single and multiple file choice, message boxes,
// a wait box driven by a done callback and a timeout in milliseconds, the recent-file list and
// opening a document by path. It owns the print dialog handed to its constructor; PrintDialog
// lends that object, or null when none was given, and keeps ownership.
class GtkDialogs final : public DialogHost {
 public:
  // GTK must be initialised. printDialog may be null.
  explicit GtkDialogs(std::unique_ptr<PrintDialogUi> printDialog);
  ~GtkDialogs() override;

  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
  std::vector<std::string> ChooseFiles(const FileDialogRequest& request) override;
  int ShowMessage(const MessageBoxRequest& request) override;
  bool ShowWhileWaiting(const std::string& text, const std::string& caption,
                        const std::function<bool()>& done, int timeoutMs) override;
  void AddRecentFile(const std::string& path) override;
  std::vector<std::string> RecentFiles(const std::string& extension) override;
  bool OpenDocument(const std::string& path) override;
  PrintDialogUi* PrintDialog() override { return printDialog_.get(); }

 private:
  std::unique_ptr<PrintDialogUi> printDialog_;
};

}  // namespace platform
