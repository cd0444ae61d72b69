#include "cli/layout_loading.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "app/layout_file.h"

namespace kelvane::cli {

bool LoadLayoutOrSay(const std::string& path, PrintLayout& layout) {
  switch (LoadLayoutFile(layout, path)) {
    case LayoutLoadResult::Loaded:
      return true;
    case LayoutLoadResult::CannotOpen:
      std::cerr << "kelvane: " << path << ": cannot be opened: " << std::strerror(errno) << "\n";
      return false;
    case LayoutLoadResult::NewerVersion:
      std::cerr << "kelvane: " << path << ": " << kNewerVersionMessage << "\n";
      return false;
    case LayoutLoadResult::NotALayout:
      std::cerr << "kelvane: " << path << ": " << kInvalidLayoutMessage << "\n";
      return false;
  }
  return false;
}

}  // namespace kelvane::cli
