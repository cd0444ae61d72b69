// File dialogs and message boxes, called the way the window's handlers were written against
// them, and the DialogHost that shows them: a toolkit's real dialogs, or scripted answers in
// tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using HWND = void*;
class PrintDialogUi;  // platform/cups/print_dialog.h

// The record a file dialog is run with.
struct OPENFILENAMEA {
  uint32_t lStructSize = sizeof(OPENFILENAMEA);
  HWND hwndOwner = nullptr;
  // Pairs of zero-terminated strings, a name and its patterns ("*.raw;*.bin"), ended by an
  // empty string.
  const char* lpstrFilter = nullptr;
  // In: the initial file name (may be empty). Out: the chosen path.
  char* lpstrFile = nullptr;
  uint32_t nMaxFile = 0;
  const char* lpstrInitialDir = nullptr;
  const char* lpstrTitle = nullptr;
  uint32_t Flags = 0;
  // Added to a chosen name that has no extension (without the dot).
  const char* lpstrDefExt = nullptr;
};

// Nonzero when the user chose a file; its path is then in lpstrFile. A name without an
// extension gets lpstrDefExt (a save always, an open when only the name with it exists).
// Zero when the user cancelled, or when the chosen path does not fit in nMaxFile - 1 bytes:
// it is never cut to another name; CommDlgExtendedError then says FNERR_BUFFERTOOSMALL.
int GetOpenFileNameA(OPENFILENAMEA* ofn);
int GetSaveFileNameA(OPENFILENAMEA* ofn);

// Why the last file dialog returned zero: 0 when the user cancelled.
inline constexpr unsigned FNERR_BUFFERTOOSMALL = 0x3003;
unsigned CommDlgExtendedError();

// Message box types and results.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;  // the second button (Cancel) is the default
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Shows text (lines separated by '\n') in a modal box; the button pressed (IDOK, IDCANCEL),
// or 0 when no box could be shown.
int MessageBoxA(HWND owner, const char* text, const char* caption, unsigned type);

struct FileFilter {
  std::string name;                   // "Nintendo eReader Dotcodes"
  std::vector<std::string> patterns;  // "*.raw", "*.bin", "*.bmp"
};

struct FileDialogRequest {
  bool save = false;
  std::vector<FileFilter> filters;
  std::string initialPath;    // file name the dialog starts with, possibly with a folder
  std::string initialFolder;  // where a relative or empty initialPath is looked for
  std::string defaultExtension;
  std::string title;
};

enum class MessageIcon { None, Information, Warning, Error };

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  bool okCancel = false;  // OK and Cancel buttons, else OK alone
  MessageIcon icon = MessageIcon::None;
  // Buttons of their own instead ("Save", "Discard", "Cancel"); the answer is the index of the
  // one pressed. The last one cancels: closing the box answers it.
  std::vector<std::string> choices;
  // The button Return presses: OK (0) or Cancel (1), or an index into choices.
  int defaultButton = 0;
};

// Asks with a box of its own buttons (mnemonics marked with '_'); the last one cancels and
// is the answer when no box can be shown. Returns the index of the button pressed.
int AskChoice(const std::string& text, const char* caption, MessageIcon icon,
              std::vector<std::string> choices, int defaultChoice);

// Shows text in a box with a Cancel button while done() is asked again, every few
// milliseconds, until it says true or timeoutMs pass: for a wait the user should see, and may
// give up. true when done() said so; false when the time ran out or the user cancelled.
bool WaitShowing(const std::string& text, const char* caption, const std::function<bool()>& done,
                 int timeoutMs);

// How a wait shown with WaitShowing ended.
enum class WaitEnd { Done, TimedOut, Cancelled };
// As WaitShowing, telling a wait the user gave up from one whose time ran out: a box ends
// before its time only when the user cancels it.
WaitEnd WaitShowingUntil(const std::string& text, const char* caption,
                         const std::function<bool()>& done, int timeoutMs);

// Asks done() every few milliseconds until it says true (true) or timeoutMs pass (false).
bool PollUntil(const std::function<bool()>& done, int timeoutMs);

// The user's recently used files, through the desktop's list of them.
void AddRecentFile(const std::string& path);
// Recently used files whose names end in extension (".dcl"), most recent first.
std::vector<std::string> RecentFiles(const std::string& extension);
// Opens a document (a help page) with the desktop's viewer; false when it cannot.
bool OpenDocument(const std::string& path);

// What shows the dialogs.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // The chosen path, nullopt when the user cancelled.
  virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) = 0;
  // Several existing files at once; empty when the user cancelled. Without a dialog of its
  // own that chooses several, the host asks for one.
  virtual std::vector<std::string> ChooseFiles(const FileDialogRequest& request) {
    std::optional<std::string> one = ChooseFile(request);
    return one ? std::vector<std::string>{std::move(*one)} : std::vector<std::string>{};
  }
  // IDOK or IDCANCEL; for a request with choices the index of the button pressed.
  virtual int ShowMessage(const MessageBoxRequest& request) = 0;
  virtual void AddRecentFile(const std::string& path) { (void)path; }
  virtual std::vector<std::string> RecentFiles(const std::string& extension) {
    (void)extension;
    return {};
  }
  virtual bool OpenDocument(const std::string& path) {
    (void)path;
    return false;
  }
  // WaitShowing's box; this one shows nothing and only waits.
  virtual bool ShowWhileWaiting(const std::string& text, const std::string& caption,
                                const std::function<bool()>& done, int timeoutMs) {
    (void)text;
    (void)caption;
    return PollUntil(done, timeoutMs);
  }
  // The print dialog that goes with these dialogs; null when there is none.
  virtual PrintDialogUi* PrintDialog() { return nullptr; }
};

// Installs host (null: none, so dialogs are cancelled and message boxes fail); returns the one
// installed before.
DialogHost* SetDialogHost(DialogHost* host);

// The installed host's file dialog, for handlers that keep no fixed buffer: the chosen path,
// with defaultExtension added as GetSaveFileNameA adds it; nullopt when the user cancelled
// or no host is installed.
std::optional<std::string> RunFileChooser(const FileDialogRequest& request);
// Several files to open; empty when the user cancelled or no host is installed.
std::vector<std::string> RunMultipleFileChooser(const FileDialogRequest& request);

// The installed host's print dialog, null when there is none.
PrintDialogUi* CurrentPrintDialog();

// The filter list of an OPENFILENAMEA.
std::vector<FileFilter> ParseFilterList(const char* filter);

}  // namespace platform
