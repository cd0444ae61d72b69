// What the window remembers between runs, in the user's configuration folder
// ($XDG_CONFIG_HOME/kelvane/window.ini, else ~/.config/kelvane/window.ini): the printer last
// chosen with its paper and resolution, the print resolution, the pair shown and the folder
// of the last layout.
#pragma once

#include <optional>
#include <string>

#include "platform/cups/print_dialog.h"

namespace kelvane {

struct WindowSettings {
  std::optional<platform::PrinterChoice> printer;  // without the dialog's own settings
  int printDpi = 300;
  int pairItem = 0;  // the pair selector's entry, 6 for "Test Printer Settings"
  std::string layoutFolder;
};

// The settings file's path; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string WindowSettingsPath();

// The settings last written; defaults for anything missing or out of range (a damaged file
// is read as far as it makes sense).
WindowSettings ReadWindowSettings();

// What the window keeps of a run: the printer chosen (without the dialog's own settings),
// the print resolution, the pair shown and the layouts' folder.
WindowSettings SettingsToKeep(const std::optional<platform::PrinterChoice>& printer, int printDpi,
                              int pairItem, const std::string& layoutFolder);

// Writes the settings atomically; false with the reason in error.
bool WriteWindowSettings(const WindowSettings& settings, std::string& error);

}  // namespace kelvane
