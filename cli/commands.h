// The subcommands of the kelvane tool. Each Add* registers one subcommand; its callback
// stores the process exit status in `status` (0 done, 1 a file failed).
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace kelvane::cli {

void AddRenderCommand(CLI::App& app, int& status);
void AddEncodeCommand(CLI::App& app, int& status);
void AddDecodeCommand(CLI::App& app, int& status);
void AddCheckCommand(CLI::App& app, int& status);
void AddPrintCommand(CLI::App& app, int& status);
void AddLayoutCommand(CLI::App& app, int& status);
void AddPrintersCommand(CLI::App& app, int& status);
// Also takes a layout file alone on the command line, into layoutPath, for the window.
void AddGuiCommand(CLI::App& app, int& status, std::string& layoutPath);
void AddScanCommand(CLI::App& app, int& status);

// Replaces this process with the window program, kelvane-gui, which opens layoutPath when it
// is not empty and returns 0 once the user closes the window, or 2 with one line on stderr
// when there is no display. Returns 2 with one line on stderr when it cannot be started.
int RunWindow(const std::string& layoutPath);

// A resolution option restricted to the three the strips print at, default 300.
CLI::Option* AddDpiOption(CLI::App& command, int& dpi);

}  // namespace kelvane::cli
