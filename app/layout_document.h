// The layout as a document of the window: the file it was loaded from or saved to, whether it
// changed since, the folder the choosers open in, the recent layouts, and the save under the
// file lock that waits a while for another program. It shows nothing itself: what it tells
// and asks goes through the callbacks the window gives it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/print_layout.h"
#include "platform/controls/dialogs.h"
#include "platform/files/file_lock.h"

namespace kelvane {

inline constexpr int kLayoutNameSize = 260;  // the layout dialog's file name buffer

// The layout file dialog, writing its name into buffer (kLayoutNameSize bytes) and opening in
// folder (which must outlive it).
platform::OPENFILENAMEA LayoutFileDialog(char* buffer, const std::string& folder);

// Runs the layout dialog to open or to save; the name chosen, or none when the dialog was
// cancelled or the name did not fit its buffer (which is told through warn). Choosing a file
// to open leaves the dialog's buffer as it was: the layout is named once it has loaded.
enum class LayoutChoice { Open, Save };
std::optional<std::string> ChooseLayoutFile(platform::OPENFILENAMEA& dialog, LayoutChoice choice,
                                            const std::function<void(const std::string&)>& warn);

struct DocumentAsks {
  // A message box: the text and its MB_ flags.
  std::function<void(const std::string& text, unsigned flags)> tell;
  // Shows text until done() says true, ms have passed or the user cancels.
  std::function<platform::WaitEnd(const std::string& text, const std::function<bool()>& done,
                                  int ms)>
      wait;
  // Save, Discard or Cancel for unsaved changes: 0, 1 or 2.
  std::function<int(const std::string& question)> askSave;
};

class LayoutDocument {
 public:
  LayoutDocument(PrintLayout& layout, DocumentAsks asks)
      : layout_(layout), asks_(std::move(asks)) {}

  // The file the layout was loaded from or saved to, "" for a new layout.
  const std::string& Path() const { return path_; }
  // The layout differs from that file (or, for a new layout, from the empty one).
  bool Modified() const { return modified_; }
  // False when it was so already.
  bool SetModified(bool modified);
  // Where the choosers open: the layout's folder.
  const std::string& Folder() const { return folder_; }
  void SetFolder(const std::string& folder) { folder_ = folder; }
  // The window's title: "Kelvane", or "*a.dcl - Kelvane" ("Untitled layout" for a new one).
  std::string Caption() const;

  // Saves to path under the lock the tool's edits take too, so that neither loses the other's
  // change; a lock another program holds is waited for up to lockWaitSeconds, shown. On
  // success the layout is named path and unchanged; otherwise the reason is told (unless the
  // user gave up the wait, which needs no telling) and the layout stays here as it was.
  bool SaveTo(const std::string& path, double lockWaitSeconds);
  // Loads the layout at path (made whole); a refused file is told and changes nothing.
  bool Open(const std::string& path);
  // A new layout: no name, nothing to save.
  void Forget();
  // Asks to save unsaved changes before action ("closing"); save runs the Save command. False
  // when the user cancels or the save did not happen.
  bool ChangesMayGo(const char* action, const std::function<void()>& save);

  // The recent layouts for the menu, at most ten.
  static std::vector<std::string> RecentLayouts();

 private:
  void Named(const std::string& path);

  PrintLayout& layout_;
  DocumentAsks asks_;
  std::string path_;
  std::string folder_;
  bool modified_ = false;
};

}  // namespace kelvane
