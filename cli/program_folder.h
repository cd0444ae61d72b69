// Where the running program's file is, to find the programs installed beside or below it.
#pragma once

#include <filesystem>

namespace kelvane::cli {

// The folder of the running program's own file, links resolved; empty when it cannot be read.
std::filesystem::path RunningProgramFolder();

bool IsExecutableFile(const std::filesystem::path& path);

}  // namespace kelvane::cli
