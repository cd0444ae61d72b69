/*
 * Holds the window's document state: the current path, the folder the choosers open in and the
 * modified flag. The dialog helpers only obtain a name. Open and SaveTo load or write the layout,
 * and on success call Named, which sets path and folder, clears the flag and records the recent
 * file. SaveTo first takes an exclusive lock and, when it is busy, retries it through asks_.wait.
 * Every message and question goes through asks_.
 */
#include "app/layout_document.h"

#include <cstdio>

#include "app/layout_file.h"
#include "app/path_names.h"
#include "app/window_texts.h"
#include "platform/controls/dialogs.h"

namespace kelvane {

platform::OPENFILENAMEA LayoutFileDialog(char* buffer, const std::string& folder) {
  platform::OPENFILENAMEA dialog{};
  // Name, patterns, ..., ended by an empty string.
  dialog.lpstrFilter = "Nintendo eReader Dotcode layout\0*.dcl\0All Files\0*.*\0";
  dialog.lpstrFile = buffer;
  dialog.nMaxFile = kLayoutNameSize;
  dialog.lpstrDefExt = "dcl";
  dialog.lpstrInitialDir = folder.c_str();
  return dialog;
}

std::optional<std::string> ChooseLayoutFile(platform::OPENFILENAMEA& dialog, LayoutChoice choice,
                                            const std::function<void(const std::string&)>& warn) {
  // The whole buffer, nMaxFile bytes and not just up to the terminator, is copied so that an Open
  // choice can be put back byte for byte before the layout has loaded.
  const std::string before(dialog.lpstrFile, dialog.nMaxFile);
  const bool chosen = choice == LayoutChoice::Save ? platform::GetSaveFileNameA(&dialog)
                                                   : platform::GetOpenFileNameA(&dialog);
  if (!chosen) {
    // No name: a cancel, or a name too long for the buffer, which is said.
    if (platform::CommDlgExtendedError() == platform::FNERR_BUFFERTOOSMALL)
      warn(kLayoutNameTooLongMessage);
    return std::nullopt;
  }
  std::string name = dialog.lpstrFile;
  if (choice == LayoutChoice::Open) before.copy(dialog.lpstrFile, before.size());
  return name;
}

bool LayoutDocument::SetModified(bool modified) {
  // False when the flag already had that value, so a repeated call reports no change.
  if (modified_ == modified) return false;
  modified_ = modified;
  return true;
}

std::string LayoutDocument::Caption() const {
  const std::string name = BaseName(path_);
  // For example, no path and unmodified gives kWindowCaption alone; "/x/a.dcl" modified gives
  // "*a.dcl - " before it; no path but modified gives "*Untitled layout - ".
  if (name.empty() && !modified_) return kWindowCaption;
  return std::string(modified_ ? "*" : "") + (name.empty() ? "Untitled layout" : name) + " - " +
         kWindowCaption;
}

void LayoutDocument::Named(const std::string& path) {
  path_ = path;
  folder_ = FolderOf(path);
  modified_ = false;
  platform::AddRecentFile(path);
}

bool LayoutDocument::SaveTo(const std::string& path, double lockWaitSeconds) {
  std::string error;
  platform::ExclusiveFileLock lock;
  platform::LockAttempt attempt = lock.TryLock(path, error);
  if (attempt == platform::LockAttempt::Busy) {
    char seconds[32];
    // %g prints 2.5 as "2.5" and 3.0 as "3".
    std::snprintf(seconds, sizeof seconds, "%g", lockWaitSeconds);
    const std::string text = "Another program holds the layout file \"" + path +
                             "\" locked.\n\nWaiting up to " + seconds + " s for it to let go...";
    const platform::WaitEnd end = asks_.wait(
        text,
        [&] {
          attempt = lock.TryLock(path, error);
          return attempt != platform::LockAttempt::Busy;
        },
        static_cast<int>(lockWaitSeconds * 1000));
    // Cancelled: the user knows the layout was not saved; one box is enough.
    if (end == platform::WaitEnd::Cancelled && attempt == platform::LockAttempt::Busy) return false;
    if (attempt == platform::LockAttempt::Busy)
      error = "could not save " + path +
              ": another program still holds it locked. The layout is kept here, unsaved.";
  } else if (attempt == platform::LockAttempt::Failed) {
    error = "could not save " + path + ": " + error;
  }
  // lock lives until the function returns, so it is held while SaveLayoutFile writes.
  if (attempt != platform::LockAttempt::Held || !SaveLayoutFile(layout_, path.c_str(), error)) {
    asks_.tell(error, platform::MB_OK | platform::MB_ICONERROR);
    return false;
  }
  Named(path);
  return true;
}

bool LayoutDocument::Open(const std::string& given) {
  // Held as a whole path, so that the choosers and Save start in the layout's own folder
  // whatever the current folder is or becomes.
  const std::string path = WholePath(given);
  // The name must fit the dialog buffer with its terminator, so 260 bytes or more is refused.
  if (path.size() >= kLayoutNameSize) {
    asks_.tell(kLayoutNameTooLongMessage, platform::MB_OK | platform::MB_ICONWARNING);
    return false;
  }
  // LoadLayoutFile changes the layout only when it returns Loaded, so each refusal here leaves the
  // document as it was.
  switch (LoadLayoutFile(layout_, path.c_str())) {
    case LayoutLoadResult::Loaded:
      break;
    case LayoutLoadResult::CannotOpen:
      asks_.tell("Could not open " + path, platform::MB_OK | platform::MB_ICONERROR);
      return false;
    case LayoutLoadResult::NewerVersion:
      asks_.tell(kNewerVersionMessage, platform::MB_OK);
      return false;
    case LayoutLoadResult::NotALayout:
      asks_.tell(kInvalidLayoutMessage, platform::MB_OK);
      return false;
  }
  Named(path);
  return true;
}

void LayoutDocument::Forget() {
  path_.clear();
  modified_ = false;
}

bool LayoutDocument::ChangesMayGo(const char* action, const std::function<void()>& save) {
  if (!modified_) return true;
  const std::string name = path_.empty() ? "Untitled layout" : BaseName(path_);
  const std::string text = "The layout \"" + name + "\" has changes that are not saved.\n\n" +
                           "Save them before " + action + "?";
  switch (asks_.askSave(text)) {
    // 0 is Save, 1 is Discard, and anything else cancels.
    case 0:
      save();
      return !modified_;  // a cancelled or failed save keeps the changes and the window
    case 1:
      return true;
    default:
      return false;
  }
}

std::vector<std::string> LayoutDocument::RecentLayouts() {
  std::vector<std::string> recent = platform::RecentFiles(".dcl");
  // Keeps the first ten in the order RecentFiles gives them.
  if (recent.size() > 10) recent.resize(10);
  return recent;
}

}  // namespace kelvane
