// The window of a scan check: what was read, card by card, and a button that saves the
// strips read (as raw strips or card binaries) only when the user asks.
#pragma once

#include <string>
#include <vector>

#include "app/scan_check.h"
#include "platform/controls/form.h"

namespace kelvane {

// Layout > Check a Scan...: the page images and scans the user picks, starting in folder;
// none when the chooser was cancelled.
std::vector<std::string> ChooseScanImages(const std::string& folder);

class TScanCheckForm : public platform::TForm {
 public:
  TScanCheckForm();
  platform::TMemo Results;
  platform::TButton SaveStrips;

  // Shows the check; `folder` is where the save dialog starts.
  void ShowCheck(ScanCheck check, std::string folder);
  const ScanCheck& Check() const { return check_; }

  // Asks raw strips or card binaries, then a name NAME.raw or NAME.bin, and writes every
  // strip read as NAME-01.raw... after asking before replacing files.
  void SaveStripsClick(platform::TObject* Sender);

 private:
  ScanCheck check_;
  std::string folder_;
};

}  // namespace kelvane
