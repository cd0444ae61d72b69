/*
 * Printable copies text, turning C0 bytes, DEL and C1 controls into \xNN escapes while keeping
 * well-formed UTF-8 characters whole; PrintableLines applies it to each line and keeps the line
 * breaks.
 */
#include "cli/terminal_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/display_text.h"

namespace kelvane::cli {
namespace {

void AppendEscaped(std::string& out, unsigned char c) {
  // Four characters plus the terminator, as in \x1B.
  char code[5];
  std::snprintf(code, sizeof code, "\\x%02X", c);
  out += code;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) {
        AppendEscaped(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // 1 for a byte that starts no well-formed UTF-8 character.
    const size_t n = platform::FirstCharacterBytes(text.substr(i));
    if (n == 1) {
      // A lone byte from 0x80 to 0x9F is escaped because an 8-bit terminal reads it as C1; higher
      // lone bytes pass unchanged.
      if (c <= 0x9F) {
        AppendEscaped(out, c);
      } else {
        out += static_cast<char>(c);
      }
    } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080..U+009F: CSI (U+009B) and its kind.
      AppendEscaped(out, c);
      AppendEscaped(out, static_cast<unsigned char>(text[i + 1]));
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string PrintableLines(std::string_view text) {
  std::string out;
  // Using <= gives one more pass after a final '\n', so "a\n" comes out as "a\n".
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    out += Printable(text.substr(start, end - start));
    if (end == text.size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace kelvane::cli
