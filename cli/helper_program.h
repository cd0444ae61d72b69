// main() of a helper program (helper_commands.h): the tool's command line with its commands.
#pragma once

#include <initializer_list>

#include "cli/command_line.h"

namespace kelvane::cli {

// Runs the command argv names among `commands`; those named in stripCodingCommands take the
// codec options. Given the one argument --describe-commands it writes instead the front's table
// rows for its commands (C++, one per line), which the build puts into the front.
int RunHelperProgram(int argc, char** argv, std::initializer_list<AddCommandFunction> commands,
                     std::initializer_list<const char*> stripCodingCommands);

}  // namespace kelvane::cli
