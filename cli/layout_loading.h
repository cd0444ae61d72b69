// Loading a layout file for a command, with the reason on stderr when it is refused.
#pragma once

#include <string>

#include "app/print_layout.h"

namespace kelvane::cli {

// true when the layout was loaded; otherwise one line naming the file and why, and the layout
// is left as it was.
bool LoadLayoutOrSay(const std::string& path, PrintLayout& layout);

}  // namespace kelvane::cli
