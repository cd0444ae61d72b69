/*
 * Builds the program's GTK 3 dialogs: file choosers, message boxes, a cancellable box shown while
 * a condition is polled, the desktop's recent-file list, and opening a document in its default
 * program. Each dialog is created per call, run modally with gtk_dialog_run and destroyed before
 * returning, placed over whatever window MainWindow finds at that moment. Every string and list
 * GLib allocates is freed before the call returns.
 */
#include "platform/gtk/gtk_dialogs.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>

#include "platform/files/paths.h"

namespace platform {
namespace {

// The window the dialogs stand over. The dialogs have no owner of their own; this only keeps
// them above the program's window.
GtkWindow* MainWindow() {
  // The first visible top-level window that is not a dialog; null when there is none, and the
  // dialog then has no parent window.
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && !GTK_IS_DIALOG(window) &&
        gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL) {
      found = window;
      break;
    }
  }
  g_list_free(windows);
  return found;
}

// "*.raw" matching in any letter case, as file names are matched where layouts come from.
std::string AnyCase(const std::string& pattern) {
  // Each letter becomes a bracket pair of both cases, so "*.raw" gives "*.[rR][aA][wW]", which
  // also matches "CUT.RAW".
  std::string out;
  for (const char c : pattern) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      out += '[';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// For example, initial "cut.raw" with folder "/data/layouts" becomes "/data/layouts/cut.raw"; an
// empty initial becomes "/data/layouts/", whose name part is empty, so only the folder is set.
void StartAt(GtkFileChooser* chooser, std::string initial, const std::string& folderOfRelative,
             bool save) {
  // A relative name, or none, is looked for in the folder given (the layout's).
  if (!folderOfRelative.empty() && IsFolder(folderOfRelative) &&
      (initial.empty() || initial[0] != '/'))
    initial = folderOfRelative + "/" + initial;
  // With nothing to go by, the current folder rather than GTK's list of recent files.
  if (initial.empty()) initial = "./";
  // The folder part keeps its trailing '/', so "/cut.raw" gives folder "/", not an empty string,
  // and "./" gives folder "./" with an empty name.
  const size_t slash = initial.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : initial.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? initial : initial.substr(slash + 1);
  // Opening an existing file selects it, which also shows its folder; a save instead fills in the
  // name, so the file need not exist.
  if (!save && IsFile(initial)) {
    // g_canonicalize_filename resolves a relative path against the current folder and removes "."
    // and ".." parts.
    gchar* absolute = g_canonicalize_filename(initial.c_str(), nullptr);
    gtk_file_chooser_set_filename(chooser, absolute);
    g_free(absolute);
    return;
  }
  if (IsFolder(folder)) {
    gchar* absolute = g_canonicalize_filename(folder.c_str(), nullptr);
    gtk_file_chooser_set_current_folder(chooser, absolute);
    g_free(absolute);
  }
  if (save && !name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
}

}  // namespace

GtkDialogs::GtkDialogs(std::unique_ptr<PrintDialogUi> printDialog)
    : printDialog_(std::move(printDialog)) {}

GtkDialogs::~GtkDialogs() = default;

namespace {

// Runs a file chooser for the request; the files chosen, none when the user cancelled.
std::vector<std::string> RunChooser(const FileDialogRequest& request, bool multiple) {
  const char* title = !request.title.empty() ? request.title.c_str()
                      : request.save         ? "Save As"
                                             : "Open";
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title, MainWindow(),
      request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, request.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple && !request.save);
  // An existing layout is replaced without asking.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  for (const FileFilter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& pattern : f.patterns)
      gtk_file_filter_add_pattern(filter, pattern == "*.*" ? "*" : AnyCase(pattern).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  StartAt(chooser, request.initialPath, request.initialFolder, request.save);

  std::vector<std::string> chosen;
  // Cancel or closing the chooser leaves the result empty.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n; n = n->next) {
      chosen.emplace_back(static_cast<const char*>(n->data));
      g_free(n->data);
    }
    g_slist_free(names);
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace

std::optional<std::string> GtkDialogs::ChooseFile(const FileDialogRequest& request) {
  std::vector<std::string> chosen = RunChooser(request, false);
  if (chosen.empty()) return std::nullopt;
  return std::move(chosen.front());
}

std::vector<std::string> GtkDialogs::ChooseFiles(const FileDialogRequest& request) {
  return RunChooser(request, true);
}

// Returns IDOK or IDCANCEL for a plain box, or an index into request.choices, whose last entry
// also stands for closing the box without a button.
int GtkDialogs::ShowMessage(const MessageBoxRequest& request) {
  // GTK 3 message dialogs show no icon of their own: the box gets the theme's.
  const char* iconName = nullptr;
  switch (request.icon) {
    case MessageIcon::None:
      break;
    case MessageIcon::Information:
      iconName = "dialog-information";
      break;
    case MessageIcon::Warning:
      iconName = "dialog-warning";
      break;
    case MessageIcon::Error:
      iconName = "dialog-error";
      break;
  }
  const bool choices = !request.choices.empty();
  // GTK_MESSAGE_OTHER adds no icon; the text goes through "%s", so a '%' in it is printed rather
  // than read as a format.
  GtkWidget* box = gtk_message_dialog_new(MainWindow(), GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                          choices            ? GTK_BUTTONS_NONE
                                          : request.okCancel ? GTK_BUTTONS_OK_CANCEL
                                                             : GTK_BUTTONS_OK,
                                          "%s", request.text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), request.caption.c_str());
  if (iconName) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    const std::string symbolic = std::string(iconName) + "-symbolic";
    // A theme lacking the full-colour icon gets its symbolic form, such as
    // "dialog-warning-symbolic".
    const char* name = gtk_icon_theme_has_icon(theme, iconName) ? iconName : symbolic.c_str();
    GtkWidget* image = gtk_image_new_from_icon_name(name, GTK_ICON_SIZE_DIALOG);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(image);
  }
  int defaultResponse = request.defaultButton == 1 ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK;
  if (choices) {
    // Buttons respond with their index, except the last, which responds as Cancel. With choices
    // {"Save", "Discard", "Cancel"}, last is 2: Save gives 0, Discard 1, Cancel
    // GTK_RESPONSE_CANCEL; a defaultButton of 2 or more makes Cancel the default.
    const int last = static_cast<int>(request.choices.size()) - 1;
    for (int i = 0; i <= last; ++i)
      gtk_dialog_add_button(GTK_DIALOG(box), request.choices[static_cast<size_t>(i)].c_str(),
                            i == last ? GTK_RESPONSE_CANCEL : i);
    defaultResponse = request.defaultButton >= last ? GTK_RESPONSE_CANCEL : request.defaultButton;
  }
  gtk_dialog_set_default_response(GTK_DIALOG(box), defaultResponse);
  if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), defaultResponse))
    gtk_widget_grab_focus(button);
  const int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // Negative or out-of-range responses map to the last index; in the example above, closing the
  // box returns 2.
  if (choices)
    return response >= 0 && response < static_cast<int>(request.choices.size()) - 1
               ? response
               : static_cast<int>(request.choices.size()) - 1;
  return response == GTK_RESPONSE_OK ? IDOK : IDCANCEL;
}

// Calls done() at once, then every 50 ms behind a modal box with a Cancel button, until it returns
// true or timeoutMs pass; false on timeout or cancel.
bool GtkDialogs::ShowWhileWaiting(const std::string& text, const std::string& caption,
                                  const std::function<bool()>& done, int timeoutMs) {
  if (done()) return true;
  GtkWidget* box = gtk_message_dialog_new(MainWindow(), GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                          GTK_BUTTONS_CANCEL, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  // Shared with the timeout callback by pointer, so the source must be gone before this returns.
  // The deadline is in microseconds: timeoutMs 2000 gives now + 2,000,000.
  struct Poll {
    const std::function<bool()>& done;
    gint64 deadline;
    GtkDialog* box;
    bool finished = false;
    bool succeeded = false;
  } poll{done, g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000, GTK_DIALOG(box)};
  // The unary + turns the captureless lambda into the plain function pointer g_timeout_add takes.
  const guint source = g_timeout_add(
      50,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<Poll*>(data);
        p->succeeded = p->done();
        if (!p->succeeded && g_get_monotonic_time() < p->deadline) return G_SOURCE_CONTINUE;
        p->finished = true;
        gtk_dialog_response(p->box, p->succeeded ? GTK_RESPONSE_OK : GTK_RESPONSE_REJECT);
        return G_SOURCE_REMOVE;
      },
      &poll);
  gtk_dialog_run(GTK_DIALOG(box));
  // A source that returned G_SOURCE_REMOVE is already gone and is not removed again; otherwise it
  // is removed here so it never runs after poll goes out of scope.
  if (!poll.finished) g_source_remove(source);  // cancelled, or the box closed
  gtk_widget_destroy(box);
  // After a cancel this holds the last poll's false, or false when no poll ran.
  return poll.succeeded;
}

// The path is made absolute against the current folder first, since a file URI needs an absolute
// path.
void GtkDialogs::AddRecentFile(const std::string& path) {
  gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
  if (gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr)) {
    gtk_recent_manager_add_item(gtk_recent_manager_get_default(), uri);
    g_free(uri);
  }
  g_free(absolute);
}

std::vector<std::string> GtkDialogs::RecentFiles(const std::string& extension) {
  struct Recent {
    std::string path;
    time_t when;
  };
  std::vector<Recent> found;
  GList* items = gtk_recent_manager_get_items(gtk_recent_manager_get_default());
  for (GList* i = items; i; i = i->next) {
    auto* info = static_cast<GtkRecentInfo*>(i->data);
    const char* uri = gtk_recent_info_get_uri(info);
    if (gchar* path = g_filename_from_uri(uri, nullptr, nullptr)) {
      const std::string p = path;
      g_free(path);
      // The length check keeps the pointer arithmetic inside p: with ".raw", "/d/CUT.RAW" compares
      // ".RAW" and is kept.
      if (p.size() > extension.size() &&
          g_ascii_strcasecmp(p.c_str() + p.size() - extension.size(), extension.c_str()) == 0 &&
          IsFile(p))
        found.push_back({p, gtk_recent_info_get_modified(info)});
    }
    // gtk_recent_manager_get_items hands each item's reference and the list to the caller, so both
    // are released.
    gtk_recent_info_unref(info);
  }
  g_list_free(items);
  // Newest first; stable, so equal times keep the manager's order.
  std::stable_sort(found.begin(), found.end(),
                   [](const Recent& a, const Recent& b) { return a.when > b.when; });
  std::vector<std::string> paths;
  for (const Recent& r : found) paths.push_back(r.path);
  return paths;
}

// false when no URI can be made or the document cannot be shown; a relative path gives no URI, as
// g_filename_to_uri takes only absolute paths.
bool GtkDialogs::OpenDocument(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return false;
  const gboolean shown = gtk_show_uri_on_window(MainWindow(), uri, GDK_CURRENT_TIME, nullptr);
  g_free(uri);
  return shown;
}

}  // namespace platform
