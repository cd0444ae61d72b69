/*
 * Looks helper commands up by name in kHelperCommands and starts them by replacing this process
 * with the helper program, found under the running program's own folder. HelperCommandNamed
 * handles a command given as the first argument. ListHelperCommand adds a subcommand for when
 * CLI11 reaches the command later; its callback rebuilds the argument list from the command name
 * and the unparsed rest, then calls RunHelperCommand.
 */
#include "cli/helper_commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "cli/program_folder.h"
#include "cli/terminal_text.h"

namespace kelvane::cli {
namespace {

const HelperCommand* FindHelperCommand(std::string_view name) {
  for (const HelperCommand& command : kHelperCommands)
    if (name == command.name) return &command;
  return nullptr;
}

}  // namespace

const HelperCommand* HelperCommandNamed(int argc, char** argv) {
  // With argc of 1 there is no argv[1] to look at, so the answer is null.
  return argc > 1 ? FindHelperCommand(argv[1]) : nullptr;
}

void ListHelperCommand(CLI::App& app, int& status, const char* name) {
  const HelperCommand* command = FindHelperCommand(name);
  if (command == nullptr)
    throw std::logic_error(std::string("no helper program was built with the command ") + name);
  // The front reaches this subcommand only when the name is not the first argument (after a
  // layout name, say); the helper parses the rest, as it does when it is first.
  CLI::App* listed = app.add_subcommand(command->name, command->description);
  // As a prefix command, everything after the name is left unparsed for the helper.
  // set_help_flag() with no name removes --help, so the helper answers --help itself.
  listed->prefix_command();
  listed->set_help_flag();
  listed->callback([command, listed, &status] {
    std::vector<const char*> args{"kelvane", command->name};
    for (const std::string& arg : listed->remaining()) args.push_back(arg.c_str());
    status = RunHelperCommand(*command, args);
  });
}

int RunHelperCommand(const HelperCommand& command, const std::vector<const char*>& args) {
  const std::filesystem::path program =
      RunningProgramFolder() / KELVANE_HELPER_FOLDER / command.program;
  if (!IsExecutableFile(program)) {
    std::cerr << "kelvane: cannot run " << command.name << ": " << Printable(program.string())
              << " is missing (kelvane is not installed in full)\n";
    return 2;
  }
  std::vector<const char*> argv = args;
  argv.push_back(nullptr);
  // Output still buffered would be lost when execv replaces the process, so it is flushed first.
  std::cout.flush();
  ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
  // execv returns only when it failed, and errno then holds the reason.
  std::cerr << "kelvane: cannot start " << Printable(program.string()) << ": "
            << std::strerror(errno) << "\n";
  return 2;
}

}  // namespace kelvane::cli
