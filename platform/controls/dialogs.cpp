/*
 * Routes the program's file, message and wait dialogs to one DialogHost, set by SetDialogHost and
 * held in a file-level pointer. With no host, dialogs give their empty or cancel result, and
 * WaitShowing polls without showing anything. The OPENFILENAMEA calls turn the caller's filter
 * list and fixed buffer into a FileDialogRequest and ask RunFileChooser, which adds a default
 * extension where one is missing. They then copy the path back or record a buffer error for
 * CommDlgExtendedError. MessageBoxA and AskChoice map their arguments onto a MessageBoxRequest and
 * clamp the host's answer.
 */
#include "platform/controls/dialogs.h"

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

namespace platform {
namespace {

DialogHost* gHost = nullptr;

// Needs a dot after the last slash but not directly after it: "scan.bmp" and ".profile" are true;
// "dir/.profile" and "a.b/c" are false.
bool HasExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

// Any stat success counts, a directory included.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Empty pieces are dropped: "*.bmp;;*.png;" gives two patterns.
std::vector<std::string> SplitPatterns(std::string_view patterns) {
  std::vector<std::string> out;
  while (!patterns.empty()) {
    const size_t semi = patterns.find(';');
    const std::string_view one = patterns.substr(0, semi);
    if (!one.empty()) out.emplace_back(one);
    if (semi == std::string_view::npos) break;
    patterns.remove_prefix(semi + 1);
  }
  return out;
}

// Reset at the start of each file dialog; it is set here only for a path too long for the buffer.
unsigned gDialogError = 0;

int RunFileDialog(OPENFILENAMEA* ofn, bool save) {
  gDialogError = 0;
  // Returns 0 with no error, read as a cancel. A zero nMaxFile is excluded before nMaxFile - 1 is
  // taken below.
  if (!gHost || !ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return 0;
  FileDialogRequest request;
  request.save = save;
  request.filters = ParseFilterList(ofn->lpstrFilter);
  // Reads up to the first NUL or nMaxFile bytes, whichever comes first.
  request.initialPath.assign(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
  if (ofn->lpstrInitialDir) request.initialFolder = ofn->lpstrInitialDir;
  if (ofn->lpstrDefExt) request.defaultExtension = ofn->lpstrDefExt;
  if (ofn->lpstrTitle) request.title = ofn->lpstrTitle;
  const std::optional<std::string> chosen = RunFileChooser(request);
  if (!chosen) return 0;
  const std::string& path = *chosen;
  // The buffer is the caller's fixed field: a longer path is refused, since cut it would
  // name another file.
  if (path.size() > ofn->nMaxFile - 1) {
    // A 260-byte buffer takes paths of up to 259 bytes plus the terminator.
    gDialogError = FNERR_BUFFERTOOSMALL;
    return 0;
  }
  std::memcpy(ofn->lpstrFile, path.data(), path.size());
  ofn->lpstrFile[path.size()] = '\0';
  return 1;
}

}  // namespace

std::optional<std::string> RunFileChooser(const FileDialogRequest& request) {
  if (!gHost) return std::nullopt;
  std::optional<std::string> chosen = gHost->ChooseFile(request);
  // An empty path counts as a cancel.
  if (!chosen || chosen->empty()) return std::nullopt;
  std::string path = std::move(*chosen);
  if (!request.defaultExtension.empty() && !HasExtension(path)) {
    const std::string extended = path + "." + request.defaultExtension;
    // A save always gets the extension. An open gets it only when the bare name does not exist and
    // the extended one does: with default "bmp" and only "scan.bmp" on disk, "scan" becomes
    // "scan.bmp".
    if (request.save || (!Exists(path) && Exists(extended))) path = extended;
  }
  return path;
}

std::vector<std::string> RunMultipleFileChooser(const FileDialogRequest& request) {
  return gHost ? gHost->ChooseFiles(request) : std::vector<std::string>{};
}

DialogHost* SetDialogHost(DialogHost* host) {
  DialogHost* before = gHost;
  gHost = host;
  return before;
}

bool WaitShowing(const std::string& text, const char* caption, const std::function<bool()>& done,
                 int timeoutMs) {
  if (!gHost) return PollUntil(done, timeoutMs);
  return gHost->ShowWhileWaiting(text, caption ? caption : "", done, timeoutMs);
}

WaitEnd WaitShowingUntil(const std::string& text, const char* caption,
                         const std::function<bool()>& done, int timeoutMs) {
  // The deadline is fixed before showing. A false that comes before it means the user cancelled;
  // one at or after it is a timeout.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (WaitShowing(text, caption, done, timeoutMs)) return WaitEnd::Done;
  return std::chrono::steady_clock::now() < deadline ? WaitEnd::Cancelled : WaitEnd::TimedOut;
}

bool PollUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // done is tested before the clock, so an already-done wait succeeds even with a zero timeout.
    // Each pause is 20 ms, so the end may fall up to that much past the deadline.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

PrintDialogUi* CurrentPrintDialog() {
  return gHost ? gHost->PrintDialog() : nullptr;
}

std::vector<FileFilter> ParseFilterList(const char* filter) {
  std::vector<FileFilter> out;
  if (!filter) return out;
  while (*filter) {
    FileFilter f;
    f.name = filter;
    filter += f.name.size() + 1;
    // The list is pairs of NUL-terminated strings, a name then its patterns, ended by an empty
    // string: "Bitmaps\0*.bmp\0\0" gives one filter.
    if (!*filter) break;  // a name without patterns ends the list
    const std::string patterns = filter;
    filter += patterns.size() + 1;
    f.patterns = SplitPatterns(patterns);
    out.push_back(std::move(f));
  }
  return out;
}

unsigned CommDlgExtendedError() {
  return gDialogError;
}

int GetOpenFileNameA(OPENFILENAMEA* ofn) {
  return RunFileDialog(ofn, false);
}

int GetSaveFileNameA(OPENFILENAMEA* ofn) {
  return RunFileDialog(ofn, true);
}

int MessageBoxA(HWND, const char* text, const char* caption, unsigned type) {
  if (!gHost) return 0;
  MessageBoxRequest request;
  request.text = text ? text : "";
  request.caption = caption ? caption : "";
  // Only MB_OKCANCEL is told apart among the button sets; any other is shown as a single OK.
  request.okCancel = (type & 0xF) == MB_OKCANCEL;
  request.defaultButton = request.okCancel && (type & MB_DEFBUTTON2) ? 1 : 0;
  switch (type & 0xF0) {
    case MB_ICONWARNING:
      request.icon = MessageIcon::Warning;
      break;
    case MB_ICONINFORMATION:
      request.icon = MessageIcon::Information;
      break;
    case MB_ICONERROR:
      request.icon = MessageIcon::Error;
      break;
    default:
      break;
  }
  const int result = gHost->ShowMessage(request);
  // An OK/Cancel answer is returned as the host gives it; for a single button, any nonzero answer
  // becomes IDOK and 0 stays 0.
  return request.okCancel || result == 0 ? result : IDOK;
}

}  // namespace platform

namespace platform {

int AskChoice(const std::string& text, const char* caption, MessageIcon icon,
              std::vector<std::string> choices, int defaultChoice) {
  // The last choice is the cancel answer. An empty list gives -1, as does no host with no choices.
  const int cancel = static_cast<int>(choices.size()) - 1;
  if (!gHost || cancel < 0) return cancel;
  MessageBoxRequest request;
  request.text = text;
  request.caption = caption ? caption : "";
  request.icon = icon;
  request.choices = std::move(choices);
  request.defaultButton = defaultChoice;
  const int answer = gHost->ShowMessage(request);
  // An answer outside the choices counts as cancel.
  return answer >= 0 && answer <= cancel ? answer : cancel;
}

void AddRecentFile(const std::string& path) {
  if (gHost) gHost->AddRecentFile(path);
}

std::vector<std::string> RecentFiles(const std::string& extension) {
  return gHost ? gHost->RecentFiles(extension) : std::vector<std::string>{};
}

bool OpenDocument(const std::string& path) {
  return gHost && gHost->OpenDocument(path);
}

}  // namespace platform
