// gui: the window, on GTK. Also what kelvane does when given no command.
#include <iostream>
#include <string>

#include "app/program_start.h"
#include "app/varn_print.h"
#include "cli/commands.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/gtk_print_dialog.h"
#include "platform/gtk/gtk_window_system.h"
#include "platform/print/device_context.h"

namespace kelvane::cli {

int RunWindow() {
  std::string error;
  std::unique_ptr<platform::GtkWindowSystem> windows =
      platform::GtkWindowSystem::Open(kWindowCaption, error);
  if (!windows) {
    std::cerr << "kelvane: " << error << "\n";
    return 2;
  }
  // GTK's own cairo fonts live to the end of the process.
  platform::KeepFontCachesAtExit();
  platform::GtkDialogs dialogs(platform::MakeGtkPrintDialog());
  platform::DialogHost* before = platform::SetDialogHost(&dialogs);
  const int code = RunWindowProgram(*windows);
  platform::SetDialogHost(before);
  return code;
}

void AddGuiCommand(CLI::App& app, int& status) {
  auto* command = app.add_subcommand(
      "gui", "Open the window (what kelvane does without a command); needs a display");
  command->callback([&status] { status = RunWindow(); });
}

}  // namespace kelvane::cli
