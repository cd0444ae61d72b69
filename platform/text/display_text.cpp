/*
 * Converts between the byte strings a layout keeps and the UTF-8 that display code needs. Every
 * reading function first checks the input with Utf8SequenceLength: well-formed UTF-8 is kept as it
 * stands, and any other input is decoded byte by byte as Windows-1252 through the kCp1252High
 * table. StoredText goes the other way. It maps each code point back to a code-page byte, and it
 * falls back to the UTF-8 when a character has no byte or when the resulting bytes would
 * themselves read as UTF-8. The remaining helpers cut text on character boundaries and convert
 * line breaks, treating CR LF as one unit. No state is shared between calls.
 */
#include "platform/text/display_text.h"

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

// Length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  // Lead bytes 0xC0 and 0xC1 fall through to 0 because they can only begin overlong two-byte
  // forms, so two-byte overlongs need no later check.
  const auto b0 = static_cast<uint8_t>(text[i]);
  if (b0 < 0x80) return 1;
  size_t n;
  uint32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed, so IsUtf8 of a lone "\xC3" is false.
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<uint8_t>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b & 0x3Fu);
  }
  // Overlong three- and four-byte forms are only visible once decoded: E0 80 80 gives 0, which is
  // below 0x800 and so refused.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  // ED A0..BF decode into the surrogate range, which is not valid UTF-8.
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned ones.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Three bytes are enough here because callers pass bytes below 0x100, table entries or U+FFFD, all
// of which are below 0x10000.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point of the well-formed sequence of n bytes at text[i].
uint32_t CodePointAt(std::string_view text, size_t i, size_t n) {
  const auto b0 = static_cast<uint8_t>(text[i]);
  if (n == 1) return b0;
  // 0x7F >> n is the lead byte's payload mask: 0x1F for n = 2, 0x0F for 3 and 0x07 for 4, the same
  // masks Utf8SequenceLength uses.
  uint32_t cp = b0 & (0x7Fu >> n);
  for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3Fu);
  return cp;
}

bool Unassigned(uint32_t b) {
  return b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] == 0;
}

// The Windows-1252 byte of a code point, -1 when the code page has none. The code page's five
// unassigned bytes stand for themselves as C1 characters (EditText).
int Windows1252Byte(uint32_t cp) {
  // ASCII and 0xA0..0xFF are their own bytes. A C1 code point maps to itself only if its byte is
  // unassigned; any other C1 code point finds no table entry and gives -1.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF) || Unassigned(cp)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] != 0 && kCp1252High[i] == cp) return 0x80 + i;
  return -1;
}

std::string Windows1252ToUtf8(std::string_view text, bool keepUnassigned) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x80 && b < 0xA0) {
      const uint16_t cp = kCp1252High[b - 0x80];
      // An unassigned byte becomes U+FFFD for display, or the C1 character of the same value for
      // editing, so that StoredText can give the byte back.
      AppendUtf8(out, cp ? cp : keepUnassigned ? b : 0xFFFD);
    } else {
      AppendUtf8(out, b);  // the rest of the code page is Latin-1
    }
  }
  return out;
}

bool HasHighBytes(std::string_view text) {
  // Testing the top bit works whether char is signed or not.
  return std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
}

}  // namespace

bool IsUtf8(std::string_view text) {
  // Empty text is UTF-8, since the loop never runs.
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8SequenceLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string DisplayText(std::string_view text) {
  if (IsUtf8(text)) return std::string(text);
  return Windows1252ToUtf8(text, false);
}

std::string EditText(std::string_view text) {
  if (IsUtf8(text)) return std::string(text);
  return Windows1252ToUtf8(text, true);
}

std::string StoredText(std::string_view utf8) {
  // One character without a Windows-1252 byte makes the whole text stay UTF-8; the text is never
  // part converted.
  if (!IsUtf8(utf8)) return std::string(utf8);
  std::string bytes;
  bytes.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = Utf8SequenceLength(utf8, i);
    const int b = Windows1252Byte(CodePointAt(utf8, i, n));
    if (b < 0) return std::string(utf8);
    bytes += static_cast<char>(b);
    i += n;
  }
  // "Ã©" in Windows-1252 is C3 A9, which reads as UTF-8 "é": such a text stays UTF-8.
  if (HasHighBytes(bytes) && IsUtf8(bytes)) return std::string(utf8);
  return bytes;
}

bool WindowsShowsDifferently(std::string_view stored) {
  return HasHighBytes(stored) && IsUtf8(stored);
}

std::string FirstCharacterOutsideWindows1252(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = Utf8SequenceLength(utf8, i);
    // Malformed input gives "" just like text whose characters all have bytes.
    if (n == 0) return "";
    if (Windows1252Byte(CodePointAt(utf8, i, n)) < 0) return std::string(utf8.substr(i, n));
    i += n;
  }
  return "";
}

size_t FirstCharacterBytes(std::string_view text) {
  if (text.empty()) return 0;
  // CR LF counts as one character, so stepping over it never splits a line break.
  if (text.starts_with("\r\n")) return 2;
  // A malformed byte counts as one character, so callers always advance.
  return std::max<size_t>(Utf8SequenceLength(text, 0), 1);
}

std::string_view CutToBytes(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    // The max with 1 keeps the loop moving over malformed bytes, taking each as its own character.
    const size_t n = std::max<size_t>(Utf8SequenceLength(text, i), 1);
    // Stops before the first character that would cross the limit: "aé" is 3 bytes, and cut to 2
    // it gives "a".
    if (i + n > maxBytes) break;
    i += n;
    end = i;
  }
  // Drops a CR whose LF would be cut off: "a\r\nb" cut to 2 gives "a", not "a\r".
  if (end > 0 && text[end - 1] == '\r' && end < text.size() && text[end] == '\n') --end;
  return text.substr(0, end);
}

std::string ToLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // The LF of a CR LF is consumed with its CR, so each break yields one LF.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string ToCrLf(std::string_view text) {
  std::string out;
  // Normalising to LF first keeps a CR LF already present from becoming CR CR LF.
  const std::string lf = ToLf(text);
  out.reserve(lf.size() + lf.size() / 8);
  for (const char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace platform
