// Text from files, names, arguments and servers made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kelvane::cli {

// text with its control characters written as \xNN (C0, DEL, and the C1 range: in UTF-8 form,
// which some terminals also obey, and as lone bytes 0x80..0x9F, which a terminal reading 8-bit
// text takes for C1 — 0x9B is CSI), so that a layout's names and texts, a file name, an
// argument or what a print server reports cannot move the cursor, retitle the window or send
// any other escape sequence to the terminal.
std::string Printable(std::string_view text);

// The same for a message of several lines: its line breaks are kept.
std::string PrintableLines(std::string_view text);

}  // namespace kelvane::cli
