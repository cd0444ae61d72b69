// main() of a helper program (helper_commands.h): the tool's command line with its commands.
#pragma once

#include <initializer_list>

#include "cli/command_line.h"

namespace kelvane::cli {

// Runs the command argv names among `commands`; those named in stripCodingCommands take the
// codec options. Every command among them has its row in helper_command_table.h, which the
// front lists it by (std::logic_error otherwise).
int RunHelperProgram(int argc, char** argv, std::initializer_list<AddCommandFunction> commands,
                     std::initializer_list<const char*> stripCodingCommands);

}  // namespace kelvane::cli
