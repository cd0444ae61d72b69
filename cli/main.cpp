// kelvane: prints e-Reader dot-code strips. Exit status 0 done, 1 a file failed, 2 usage.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <string>

#include "cli/codec_option.h"
#include "cli/commands.h"
#include "kelvane_version.h"

namespace {

int Run(int argc, char** argv) {
  CLI::App app{"kelvane: renders, checks and prints Nintendo e-Reader dot-code strips", "kelvane"};
  app.set_version_flag("--version", "kelvane " KELVANE_VERSION);
  app.require_subcommand(0, 1);
  int status = 0;
  std::string windowLayout;
  kelvane::cli::AddRenderCommand(app, status);
  kelvane::cli::AddEncodeCommand(app, status);
  kelvane::cli::AddCheckCommand(app, status);
  kelvane::cli::AddPrintCommand(app, status);
  kelvane::cli::AddLayoutCommand(app, status);
  kelvane::cli::AddGuiCommand(app, status, windowLayout);
  kelvane::cli::AddPrintersCommand(app, status);
  kelvane::cli::AddScanCommand(app, status);
  kelvane::cli::AddCodecOptions(app, {"render", "encode", "check", "print"});
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }
  if (app.get_subcommands().empty()) return kelvane::cli::RunWindow(windowLayout);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    // Bad input is answered by each command with its own message; this is the net under what
    // none foresaw, so that it still ends with a message and status 1 rather than an abort.
    std::cerr << "kelvane: " << e.what() << "\n";
    return 1;
  }
}
