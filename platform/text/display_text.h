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

// text for editing in a text box: as DisplayText, but the five unassigned bytes become the C1
// control characters of the same value (0x81 is U+0081), which StoredText turns back into
// those bytes, so that an edit elsewhere in the text keeps them.
std::string EditText(std::string_view text);

// The bytes a layout keeps for a text the user typed (UTF-8): its Windows-1252 bytes, the code
// page the original program reads and writes, when every character has one there and those
// bytes do not read back as other characters (bytes that happen to be UTF-8 are read as UTF-8);
// otherwise the UTF-8 itself. Text that is no UTF-8 is kept as it is. The C1 characters
// U+0081, U+008D, U+008F, U+0090 and U+009D are the code page's unassigned bytes (EditText).
std::string StoredText(std::string_view utf8);

// True when the original program would show the stored bytes as other characters: they hold
// UTF-8 beyond ASCII, which it reads as Windows-1252.
bool WindowsShowsDifferently(std::string_view stored);

// The first character of a UTF-8 text that has no Windows-1252 byte, "" when there is none.
std::string FirstCharacterOutsideWindows1252(std::string_view utf8);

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
