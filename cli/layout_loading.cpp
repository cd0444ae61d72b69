/*
 * Turns a layout load into true, or into false with one stderr line naming the escaped path and
 * why: the loader's own text when it cannot open the file, a fixed message otherwise.
 */
#include "cli/layout_loading.h"

#include <iostream>

#include "app/layout_file.h"
#include "cli/terminal_text.h"

namespace kelvane::cli {

bool LoadLayoutOrSay(const std::string& path, PrintLayout& layout) {
  std::string why;
  switch (LoadLayoutFile(layout, path, &why)) {
    case LayoutLoadResult::Loaded:
      return true;
    case LayoutLoadResult::CannotOpen:
      std::cerr << "kelvane: " << Printable(path) << ": " << why << "\n";
      return false;
    case LayoutLoadResult::NewerVersion:
      std::cerr << "kelvane: " << Printable(path) << ": " << kNewerVersionMessage << "\n";
      return false;
    case LayoutLoadResult::NotALayout:
      std::cerr << "kelvane: " << Printable(path) << ": " << kInvalidLayoutMessage << "\n";
      return false;
  }
  // Reached only for a result that none of the cases names.
  return false;
}

}  // namespace kelvane::cli
