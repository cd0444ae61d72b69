/*
 * Makes a relative path absolute against the current folder, returning it unchanged when that
 * fails.
 */
#include "app/path_names.h"

#include <filesystem>
#include <system_error>

namespace kelvane {

std::string WholePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(path, ec);
  return ec ? path : whole.string();
}

}  // namespace kelvane
