// gui: the window, which is the program kelvane-gui, so that the tool itself loads no GTK.
// Also what kelvane does when given no command, or a layout file alone.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/program_folder.h"

namespace kelvane::cli {
namespace {

constexpr char kWindowProgram[] = "kelvane-gui";

// kelvane-gui beside this program (the build folder, or the folder it is installed in), else
// the first one on PATH. Empty and relative PATH entries are passed over: they name whatever
// folder the user happens to be in.
std::string FindWindowProgram() {
  const std::filesystem::path own = RunningProgramFolder();
  if (!own.empty() && IsExecutableFile(own / kWindowProgram)) return own / kWindowProgram;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::filesystem::path folder(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (folder.is_absolute() && IsExecutableFile(folder / kWindowProgram))
      return folder / kWindowProgram;
  }
  return {};
}

// A layout named on the command line must be a file; anything else is most likely a mistyped
// command.
std::string CheckLayoutArgument(const std::string& name) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(name, ec)) return {};
  if (std::filesystem::exists(name, ec)) return name + ": not a layout file";
  return name + ": no such command or layout file (kelvane --help lists the commands)";
}

}  // namespace

int RunWindow(const std::string& layoutPath) {
  const std::string program = FindWindowProgram();
  if (program.empty()) {
    std::cerr << "kelvane: cannot open the window: " << kWindowProgram
              << " is neither beside kelvane nor on PATH\n";
    return 2;
  }
  // Straight into the window program, no shell between: the name reaches it as one argument
  // whatever characters it holds, after "--" so that it is never taken for an option.
  std::vector<const char*> args{"kelvane"};
  if (!layoutPath.empty()) {
    args.push_back("--");
    args.push_back(layoutPath.c_str());
  }
  args.push_back(nullptr);
  std::cout.flush();
  ::execv(program.c_str(), const_cast<char* const*>(args.data()));
  std::cerr << "kelvane: cannot start " << program << ": " << std::strerror(errno) << "\n";
  return 2;
}

void AddGuiCommand(CLI::App& app, int& status, std::string& layoutPath) {
  app.add_option("LAYOUT", layoutPath, "A layout file (.dcl) to open in the window")
      ->check(CLI::Validator(CheckLayoutArgument, "LAYOUT.dcl"));
  auto* command = app.add_subcommand(
      "gui", "Open the window (what kelvane does without a command); needs a display");
  command->add_option("LAYOUT", layoutPath, "A layout file (.dcl) to open in the window")
      ->check(CLI::Validator(CheckLayoutArgument, "LAYOUT.dcl"));
  command->callback([&status, &layoutPath] { status = RunWindow(layoutPath); });
}

}  // namespace kelvane::cli
