// Text from files and names made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kelvane::cli {

// text with its control characters written as \xNN (C0, DEL, and the C1 range in UTF-8 form,
// which some terminals also obey), so that a layout's names and texts or a file name cannot
// move the cursor, retitle the window or send any other escape sequence to the terminal.
std::string Printable(std::string_view text);

}  // namespace kelvane::cli
