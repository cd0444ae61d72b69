/*
 * Builds the scan-check window and handles its one action. ShowCheck keeps its own copy of a
 * ScanCheck and the folder where saving starts, and fills the read-only memo with the report.
 * SaveStripsClick later works from that copy: it asks for the format, a file name and whether to
 * replace existing files, then calls SaveScannedStrips. ChooseScanImages is the separate chooser
 * that picks the images to check.
 */
#include "app/scan_check_form.h"

#include <sys/stat.h>

#include "app/window_icon.h"
#include "platform/controls/dialogs.h"
#include "platform/text/display_text.h"

namespace kelvane {
namespace {

const char kCaption[] = "Kelvane";

// lstat does not follow links, so a link whose target is missing still counts as an existing file.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

TScanCheckForm::TScanCheckForm()
    : TForm("scanCheck", 560, 420),
      Results(this, "Results", {8, 8, 544, 371}),
      SaveStrips(this, "SaveStrips", {432, 387, 120, 25}, "&Save Strips...") {
  SetFont({"MS Sans Serif", 11});
  SetCaption("Kelvane - Scan Check");
  SetIcon(MakeWindowIcon(48));
  Results.SetReadOnly(true);
  Results.SetVerticalScrollBar(true);
  Results.SetTabStop(false);
  // All four anchors are set, so the memo grows and shrinks with the form.
  Results.SetAnchors({true, true, true, true});
  SaveStrips.SetAnchors({false, false, true, true});
  SetClosesOnEscape(true);
  SaveStrips.OnClick = [this](platform::TObject* sender) { SaveStripsClick(sender); };
}

void TScanCheckForm::ShowCheck(ScanCheck check, std::string folder) {
  check_ = std::move(check);
  folder_ = std::move(folder);
  // The names come from files of any origin: shown as text, never as the bytes they hold.
  Results.SetText(platform::ToCrLf(platform::DisplayText(DescribeScanCheck(check_))));
  Show();
}

void TScanCheckForm::SaveStripsClick(platform::TObject*) {
  const int count = check_.Read();
  if (count == 0) {
    platform::MessageBoxA(nullptr, "No strip was read: there is nothing to save.", kCaption,
                          platform::MB_OK | platform::MB_ICONINFORMATION);
    return;
  }
  // The answer is taken as the button's position: 2 cancels, 1 saves card binaries, and anything
  // else saves raw strips, the default button.
  const int form = platform::AskChoice(
      "Save the " + std::to_string(count) + " strips read as raw strips or as card binaries?",
      kCaption, platform::MessageIcon::None, {"_Raw Strips", "Card _Binaries", "_Cancel"}, 0);
  if (form == 2) return;
  const bool cards = form == 1;
  platform::FileDialogRequest request;
  request.save = true;
  request.title = "Save Strips";
  request.filters = {cards ? platform::FileFilter{"Card binaries", {"*.bin"}}
                           : platform::FileFilter{"Raw strips", {"*.raw"}}};
  request.initialPath = cards ? "scan.bin" : "scan.raw";
  request.initialFolder = folder_;
  request.defaultExtension = cards ? "bin" : "raw";
  const std::optional<std::string> chosen = platform::RunFileChooser(request);
  if (!chosen) return;

  // files holds one name per read strip, the same count as Read(), so it is not empty here; the
  // question names its first and last entries, as in "2 of the files DIR/scan-01.raw to
  // DIR/scan-05.raw exist already".
  const std::vector<std::string> files = ScannedStripFiles(check_, *chosen, cards);
  int existing = 0;
  for (const std::string& f : files) existing += Exists(f);
  if (existing > 0) {
    const std::string question = std::to_string(existing) + " of the files " + files.front() +
                                 " to " + files.back() + " exist already. Replace them?";
    // Cancel is the default button, and any answer but Replace returns without writing.
    if (platform::AskChoice(platform::DisplayText(question), kCaption,
                            platform::MessageIcon::Warning, {"_Replace", "_Cancel"}, 1) != 0)
      return;
  }
  std::string error;
  // SaveScannedStrips stops at the first file that fails; files written before it are left in
  // place.
  if (!SaveScannedStrips(check_, *chosen, cards, error)) {
    platform::MessageBoxA(nullptr,
                          platform::DisplayText("The strips could not be saved: " + error).c_str(),
                          kCaption, platform::MB_OK | platform::MB_ICONERROR);
    return;
  }
  // With three strips: "Saved 3 strips: DIR/scan-01.raw to DIR/scan-03.raw."
  const std::string done = "Saved " + std::to_string(files.size()) + " strips: " + files.front() +
                           (files.size() > 1 ? " to " + files.back() : "") + ".";
  platform::MessageBoxA(nullptr, platform::DisplayText(done).c_str(), kCaption,
                        platform::MB_OK | platform::MB_ICONINFORMATION);
}

std::vector<std::string> ChooseScanImages(const std::string& folder) {
  platform::FileDialogRequest request;
  request.title = "Check a Scan";
  request.filters = {{"Page images and scans",
                      {"*.png", "*.jpg", "*.jpeg", "*.tif", "*.tiff", "*.pbm", "*.pgm", "*.pnm",
                       "*.ppm", "*.bmp", "*.pdf"}},
                     {"All files", {"*.*"}}};
  request.initialFolder = folder;
  return platform::RunMultipleFileChooser(request);
}

}  // namespace kelvane
