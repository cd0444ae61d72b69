/*
 * Finds the running program's folder by reading /proc/self/exe, empty on any error, and tests
 * whether a path is a regular file this process may execute.
 */
#include "cli/program_folder.h"

#include <unistd.h>

#include <system_error>

namespace kelvane::cli {

std::filesystem::path RunningProgramFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

bool IsExecutableFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace kelvane::cli
