/*
 * Reads and writes the window's remembered settings as a GLib key file with a "window" group and
 * an optional "printer" group. The path is worked out from the environment on each call. Reading
 * starts from the WindowSettings defaults and takes each value only when it passes its check, so a
 * missing or damaged file still yields usable settings. Writing creates the folder and replaces
 * the whole file; SettingsToKeep builds the struct that is written from the window's state.
 */
#include "app/window_settings.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/print/page_geometry.h"

namespace kelvane {
namespace {

// Lets KeyFile free the key file on every return path.
struct KeyFileFree {
  void operator()(GKeyFile* f) const { g_key_file_free(f); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

std::string ConfigFolder() {
  // Read on every call rather than through GLib's cached copy, so that a changed
  // XDG_CONFIG_HOME is seen.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only absolute paths count: a relative XDG_CONFIG_HOME falls back to HOME, and an empty result
  // makes reading return defaults and writing fail.
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config";
  return "";
}

std::string String(GKeyFile* f, const char* group, const char* key) {
  gchar* value = g_key_file_get_string(f, group, key, nullptr);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

// A missing key and a non-integer value both set error and yield fallback, so print-dpi = abc
// reads as 300.
int Integer(GKeyFile* f, const char* group, const char* key, int fallback) {
  GError* error = nullptr;
  const int value = g_key_file_get_integer(f, group, key, &error);
  if (error) {
    g_error_free(error);
    return fallback;
  }
  return value;
}

}  // namespace

std::string WindowSettingsPath() {
  const std::string folder = ConfigFolder();
  return folder.empty() ? "" : folder + "/kelvane/window.ini";
}

WindowSettings ReadWindowSettings() {
  WindowSettings s;
  const std::string path = WindowSettingsPath();
  KeyFile f(g_key_file_new());
  // Only a regular file: a FIFO in its place would block the start.
  GStatBuf st;
  if (path.empty() || g_stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !g_key_file_load_from_file(f.get(), path.c_str(), G_KEY_FILE_NONE, nullptr))
    return s;
  // A value failing its check keeps the struct default: a pair of 7 or -1 leaves pairItem at 0.
  const int dpi = Integer(f.get(), "window", "print-dpi", 300);
  if (platform::IsPrintDpi(dpi)) s.printDpi = dpi;
  const int pair = Integer(f.get(), "window", "pair", 0);
  if (pair >= 0 && pair <= 6) s.pairItem = pair;
  s.layoutFolder = String(f.get(), "window", "layout-folder");

  const std::string kind = String(f.get(), "printer", "kind");
  const std::string name = String(f.get(), "printer", "name");
  // Any other kind, or an empty name, leaves printer unset.
  if ((kind == "cups" || kind == "file") && !name.empty()) {
    platform::PrinterChoice c;
    c.kind =
        kind == "cups" ? platform::PrinterChoice::Kind::Cups : platform::PrinterChoice::Kind::File;
    c.printer = name;
    const int printerDpi = Integer(f.get(), "printer", "dpi", 0);
    // A valid dpi is kept for either kind; a cups printer also keeps any other value, with
    // negatives raised to 0, while a file printer's invalid dpi becomes 0.
    c.dpi = platform::IsPrintDpi(printerDpi) || c.kind == platform::PrinterChoice::Kind::Cups
                ? std::max(printerDpi, 0)
                : 0;
    c.dpiFollowsWindow = Integer(f.get(), "printer", "dpi-follows-window", 1) != 0;
    c.media = String(f.get(), "printer", "media");
    if (c.kind == platform::PrinterChoice::Kind::File) {
      c.path = String(f.get(), "printer", "path");
      const std::optional<platform::Paper> paper =
          platform::ParsePaper(String(f.get(), "printer", "paper"));
      // A paper entry that does not parse falls back to Letter.
      c.paper = paper.value_or(platform::Paper::Letter);
      platform::PageFileType type = platform::PageFileType::Pdf;
      // The page file type comes from the path; a path that yields no type is dropped.
      if (platform::PageFileTypeOf(c.path, type))
        c.fileType = type;
      else
        c.path.clear();  // the dialog asks for a file name again
    }
    s.printer = std::move(c);
  }
  return s;
}

bool WriteWindowSettings(const WindowSettings& s, std::string& error) {
  const std::string path = WindowSettingsPath();
  if (path.empty()) {
    error = "neither XDG_CONFIG_HOME nor HOME is set";
    return false;
  }
  // The folder is everything before the last slash, e.g. $HOME/.config/kelvane, and is created
  // with owner-only permissions.
  const std::string folder = path.substr(0, path.rfind('/'));
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    error = "cannot create " + folder;
    return false;
  }
  KeyFile f(g_key_file_new());
  g_key_file_set_integer(f.get(), "window", "print-dpi", s.printDpi);
  g_key_file_set_integer(f.get(), "window", "pair", s.pairItem);
  g_key_file_set_string(f.get(), "window", "layout-folder", s.layoutFolder.c_str());
  if (s.printer) {
    const platform::PrinterChoice& c = *s.printer;
    const bool file = c.kind == platform::PrinterChoice::Kind::File;
    g_key_file_set_string(f.get(), "printer", "kind", file ? "file" : "cups");
    g_key_file_set_string(f.get(), "printer", "name", c.printer.c_str());
    g_key_file_set_integer(f.get(), "printer", "dpi", c.dpi);
    g_key_file_set_integer(f.get(), "printer", "dpi-follows-window", c.dpiFollowsWindow ? 1 : 0);
    g_key_file_set_string(f.get(), "printer", "media", c.media.c_str());
    if (file) {
      g_key_file_set_string(f.get(), "printer", "path", c.path.c_str());
      g_key_file_set_string(f.get(), "printer", "paper",
                            c.paper == platform::Paper::A4 ? "a4" : "letter");
    }
  }
  GError* gerror = nullptr;
  // GLib writes a temporary file and renames it over the old one.
  if (!g_key_file_save_to_file(f.get(), path.c_str(), &gerror)) {
    // GLib's own message is used when it gave one; otherwise the generic text.
    error = gerror ? gerror->message : "cannot write " + path;
    if (gerror) g_error_free(gerror);
    return false;
  }
  return true;
}

WindowSettings SettingsToKeep(const std::optional<platform::PrinterChoice>& printer, int printDpi,
                              int pairItem, const std::string& layoutFolder) {
  WindowSettings settings;
  settings.printDpi = printDpi;
  settings.pairItem = pairItem;
  settings.layoutFolder = layoutFolder;
  if (printer) {
    settings.printer = *printer;
    // Only the printer copy changes, losing its dialogSettings; the other three values pass
    // through as given.
    settings.printer->dialogSettings.clear();
  }
  return settings;
}

}  // namespace kelvane
