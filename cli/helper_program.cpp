#include "cli/helper_program.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "cli/codec_option.h"

namespace kelvane::cli {
namespace {

// text as a C++ string literal.
std::string Literal(const std::string& text) {
  std::string literal = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      literal += escaped;
    } else {
      literal += static_cast<char>(c);
    }
  }
  return literal + "\"";
}

void DescribeCommands(const CLI::App& app, const std::string& program) {
  for (const CLI::App* command : app.get_subcommands({}))
    std::cout << "{" << Literal(command->get_name()) << ", " << Literal(program) << ", "
              << Literal(command->get_description()) << "},\n";
}

}  // namespace

int RunHelperProgram(int argc, char** argv, std::initializer_list<AddCommandFunction> commands,
                     std::initializer_list<const char*> stripCodingCommands) {
  return RunWithErrorNet([&] {
    const auto app = MakeToolCommandLine();
    int status = 0;
    for (const AddCommandFunction add : commands) add(*app, status);
    AddCodecOptions(*app, stripCodingCommands);
    if (argc == 2 && std::strcmp(argv[1], "--describe-commands") == 0) {
      DescribeCommands(*app, std::filesystem::path(argv[0]).filename());
      return 0;
    }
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
