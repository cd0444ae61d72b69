#include "cli/helper_program.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "cli/codec_option.h"
#include "cli/helper_command_table.h"

namespace kelvane::cli {
namespace {

// A command the front's table has no row for could not be run through the front.
void CheckListedByFront(const CLI::App& app) {
  for (const CLI::App* command : app.get_subcommands({})) {
    bool listed = false;
    for (const HelperCommand& row : kHelperCommands)
      listed = listed || command->get_name() == row.name;
    if (!listed)
      throw std::logic_error("the helper command " + command->get_name() +
                             " has no row in the front's table (helper_command_table.h)");
  }
}

}  // namespace

int RunHelperProgram(int argc, char** argv, std::initializer_list<AddCommandFunction> commands,
                     std::initializer_list<const char*> stripCodingCommands) {
  return RunWithErrorNet([&] {
    const auto app = MakeToolCommandLine();
    int status = 0;
    for (const AddCommandFunction add : commands) add(*app, status);
    AddCodecOptions(*app, stripCodingCommands);
    CheckListedByFront(*app);
    if (const auto ended = ParseToolCommandLine(*app, argc, argv)) return *ended;
    if (app->get_subcommands().empty()) {
      // Run by hand without a command: say what this program is rather than do nothing.
      std::cerr << std::filesystem::path(argv[0]).filename().string()
                << ": runs commands for kelvane; run them as `kelvane COMMAND ...` (see "
                   "`kelvane --help`)\n";
      return 2;
    }
    return status;
  });
}

}  // namespace kelvane::cli
