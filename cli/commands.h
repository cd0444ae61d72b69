// The subcommands of the kelvane tool. Each Add* registers one subcommand; its callback
// stores the process exit status in `status` (0 done, 1 a file failed).
#pragma once

#include <CLI/CLI.hpp>

namespace kelvane::cli {

void AddRenderCommand(CLI::App& app, int& status);
void AddEncodeCommand(CLI::App& app, int& status);
void AddCheckCommand(CLI::App& app, int& status);
void AddPrintCommand(CLI::App& app, int& status);
void AddLayoutCommand(CLI::App& app, int& status);
void AddPrintersCommand(CLI::App& app, int& status);
void AddGuiCommand(CLI::App& app, int& status);
void AddScanCommand(CLI::App& app, int& status);

// The window until the user closes it: 0, or 2 with one line on stderr when there is no
// display.
int RunWindow();

// A resolution option restricted to the three the strips print at, default 300.
CLI::Option* AddDpiOption(CLI::App& command, int& dpi);

}  // namespace kelvane::cli
