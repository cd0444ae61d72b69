#include "cli/command_line.h"

#include <exception>
#include <iostream>
#include <sstream>

#include "cli/terminal_text.h"

#include "kelvane_version.h"

namespace kelvane::cli {

std::unique_ptr<CLI::App> MakeToolCommandLine() {
  auto app = std::make_unique<CLI::App>(
      "kelvane: renders, checks and prints Nintendo e-Reader dot-code strips", "kelvane");
  app->set_version_flag("--version", "kelvane " KELVANE_VERSION);
  app->require_subcommand(0, 1);
  return app;
}

std::optional<int> ParseToolCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // CLI11's messages repeat the arguments they could not use.
    std::ostringstream message;
    app.exit(e, std::cout, message);
    std::cerr << PrintableLines(message.str());
    return 2;
  }
  return std::nullopt;
}

int RunWithErrorNet(const std::function<int()>& run) {
  try {
    return run();
  } catch (const std::exception& e) {
    // Bad input is answered by each command with its own message; this is the net under what
    // none foresaw, so that it still ends with a message and status 1 rather than an abort.
    std::cerr << "kelvane: " << Printable(e.what()) << "\n";
    return 1;
  }
}

}  // namespace kelvane::cli
