// Text as the window, the page and the tool show it: the layout keeps bytes, the toolkit, pango
// and the terminal want UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text);

// text for display: UTF-8 as it stands; any other byte string read as Windows-1252, the code
// page layouts made on the original platform were written in. The five bytes that code page
// leaves unassigned are shown as U+FFFD.
std::string DisplayText(std::string_view text);

// Bytes of the first character of text: a line's CR LF, a UTF-8 sequence, or one byte of
// anything else; 0 for empty text.
size_t FirstCharacterBytes(std::string_view text);

// The longest prefix of text of at most maxBytes bytes that does not end inside a UTF-8
// sequence or between the CR and LF of a line break.
std::string_view CutToBytes(std::string_view text, size_t maxBytes);

// Line breaks: the memo controls hold CR LF, the toolkit's text buffers LF alone.
std::string ToLf(std::string_view text);    // CR LF and lone CR become LF
std::string ToCrLf(std::string_view text);  // every line break becomes CR LF

}  // namespace platform
