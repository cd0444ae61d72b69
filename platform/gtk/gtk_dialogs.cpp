#include "platform/gtk/gtk_dialogs.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cctype>
#include <string>

namespace platform {
namespace {

// The window the dialogs stand over. The dialogs have no owner of their own; this only keeps
// them above the program's window.
GtkWindow* MainWindow() {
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

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void StartAt(GtkFileChooser* chooser, const std::string& initial, bool save) {
  if (initial.empty()) return;
  const size_t slash = initial.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : initial.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? initial : initial.substr(slash + 1);
  if (!save && IsFile(initial)) {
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

std::optional<std::string> GtkDialogs::ChooseFile(const FileDialogRequest& request) {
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
  // An existing layout is replaced without asking.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  for (const FileFilter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& pattern : f.patterns)
      gtk_file_filter_add_pattern(filter, pattern == "*.*" ? "*" : AnyCase(pattern).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  StartAt(chooser, request.initialPath, request.save);

  std::optional<std::string> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      chosen = std::string(name);
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

int GtkDialogs::ShowMessage(const MessageBoxRequest& request) {
  GtkMessageType type = GTK_MESSAGE_OTHER;
  switch (request.icon) {
    case MessageIcon::None:
      break;
    case MessageIcon::Information:
      type = GTK_MESSAGE_INFO;
      break;
    case MessageIcon::Warning:
      type = GTK_MESSAGE_WARNING;
      break;
    case MessageIcon::Error:
      type = GTK_MESSAGE_ERROR;
      break;
  }
  GtkWidget* box = gtk_message_dialog_new(MainWindow(), GTK_DIALOG_MODAL, type,
                                          request.okCancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                                          "%s", request.text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), request.caption.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  const int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return response == GTK_RESPONSE_OK ? IDOK : IDCANCEL;
}

}  // namespace platform
