// kelvane-gui: the window on GTK, in a program of its own so that the command-line tool loads
// no toolkit. `kelvane` without a command and `kelvane gui` start it.
//
//   kelvane-gui [--] [LAYOUT.dcl]
//
// Exit status 0 when the window was closed, 2 for a usage error or when there is no display.
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "app/program_start.h"
#include "app/varn_print.h"
#include "kelvane_version.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/gtk_print_dialog.h"
#include "platform/gtk/gtk_window_system.h"
#include "platform/print/device_context.h"

namespace {

constexpr char kUsage[] = "usage: kelvane-gui [--] [LAYOUT.dcl]\n";

// Messages begin with the name the program was started as: `kelvane` starts this one as
// "kelvane", so its users read the name they typed.
std::string ProgramName(const char* argv0) {
  const std::string name = argv0 && *argv0 ? argv0 : "kelvane-gui";
  return name.substr(name.find_last_of('/') + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
  std::string layoutPath;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnd && std::strcmp(arg, "--") == 0) {
      optionsEnd = true;
    } else if (!optionsEnd && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
      std::cout << kUsage << "Opens the Kelvane window, with the layout file when one is named.\n";
      return 0;
    } else if (!optionsEnd && std::strcmp(arg, "--version") == 0) {
      std::cout << "kelvane-gui " KELVANE_VERSION "\n";
      return 0;
    } else if (!optionsEnd && arg[0] == '-' && arg[1] != '\0') {
      std::cerr << program << ": unknown option " << arg << "\n" << kUsage;
      return 2;
    } else if (arg[0] == '\0') {
      std::cerr << program << ": the layout file name is empty\n" << kUsage;
      return 2;
    } else if (layoutPath.empty()) {
      layoutPath = arg;
    } else {
      std::cerr << program << ": one layout file at most\n" << kUsage;
      return 2;
    }
  }

  std::string error;
  std::unique_ptr<platform::GtkWindowSystem> windows =
      platform::GtkWindowSystem::Open(kelvane::kWindowCaption, error);
  if (!windows) {
    std::cerr << program << ": " << error << "\n";
    return 2;
  }
  platform::GtkDialogs dialogs(platform::MakeGtkPrintDialog());
  platform::DialogHost* before = platform::SetDialogHost(&dialogs);
  const int code = kelvane::RunWindowProgram(*windows, layoutPath);
  platform::SetDialogHost(before);
  return code;
}
