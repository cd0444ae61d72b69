// What every kelvane program shares: the tool's command line (its name, description and
// --version), how a parse ends, and the net under exceptions no command foresaw. The front
// (main.cpp) and each helper program (helper_program.h) build on it, so that a command's help,
// usage errors and status read the same whichever program runs it.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace kelvane::cli {

// Registers one subcommand on the tool's command line; its callback stores the exit status.
using AddCommandFunction = void (*)(CLI::App& app, int& status);

// The tool's command line without commands.
std::unique_ptr<CLI::App> MakeToolCommandLine();

// Parses argv, which runs the chosen command. The status when the parse itself ended the run
// (help and version 0, a usage error 2, with the message written); nullopt when it did not.
std::optional<int> ParseToolCommandLine(CLI::App& app, int argc, char** argv);

// run(), or status 1 with "kelvane: what" on stderr when it throws.
int RunWithErrorNet(const std::function<int()>& run);

}  // namespace kelvane::cli
