// The commands that load a printing or page-image library (print, printers, scan) run in
// helper programs of their own, installed in libexec/kelvane/ and found from the front's own
// place, so that the build folder works too: the front, kelvane, loads none of those libraries
// for its other commands. It knows each helper command's name and description from the table
// the helpers describe their commands from (helper_command_table.h), so that `kelvane --help`
// lists the command without loading it; `kelvane COMMAND ...` hands its helper the whole
// command line.
#pragma once

#include <CLI/CLI.hpp>

#include <vector>

#include "cli/helper_command_table.h"

namespace kelvane::cli {

// The helper command that argv[1] names, or null.
const HelperCommand* HelperCommandNamed(int argc, char** argv);

// Lists the helper command `name` among app's subcommands, with its description; should it
// run from there, status is 2 when its helper cannot be started. Throws std::logic_error when
// no helper program has that command.
void ListHelperCommand(CLI::App& app, int& status, const char* name);

// Replaces this process with the command's helper program, given args (args[0] is the
// program name, args[1] the command's). Returns 2 with one line on stderr when it cannot.
int RunHelperCommand(const HelperCommand& command, const std::vector<const char*>& args);

}  // namespace kelvane::cli
