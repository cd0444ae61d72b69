// --codec native|emulated and --workram FILE: which backend carries out the block codec.
#pragma once

#include <CLI/CLI.hpp>

#include <initializer_list>

namespace kelvane::cli {

// Adds both options to the named subcommands of `app`, those that code strips. They take effect
// while the command line is parsed, before any command runs; an unusable image is a usage error.
void AddCodecOptions(CLI::App& app, std::initializer_list<const char*> commands);

}  // namespace kelvane::cli
