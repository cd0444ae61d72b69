/*
 * Defines the window's fixed texts (about, help, shortcuts, messages and caption) and builds the
 * hint for a card's text memo. HintForCardText names the card from its slot and, when the Windows
 * program would show the text differently, marks it and says why.
 */
#include "app/window_texts.h"

#include "kelvane_version.h"
#include "platform/text/display_text.h"

namespace kelvane {

// Adjacent literals are joined at compile time, so the version macros have to expand to string
// literals.
const char kAboutText[] =
    "Kelvane V" KELVANE_VERSION_MAJOR_MINOR
    "\n"
    "\n"
    "Prints Nintendo e-Reader dot-code strips: up to twelve cards on one page, each with a\n"
    "top and a bottom strip and a text, at 300, 600 or 1200 DPI.\n"
    "Strip files may be card binaries, raw strips or strip bitmaps.\n"
    "\n"
    "Version " KELVANE_VERSION;
const char kClearLayoutQuestion[] = "Are you sure you want to clear the layout";
const char kWindowCaption[] = "Kelvane";
const char kLayoutNameTooLongMessage[] =
    "The chosen layout file name is longer than 259 bytes.\n\nPlease choose a shorter name or "
    "folder.";
const char kStripNameTooLongMessage[] =
    "The chosen strip file name is longer than 255 bytes, which a layout cannot hold.\n\n"
    "Please choose a shorter name or folder.";
const char kStripNameNotTakenMessage[] =
    "The strip file name would be longer than 255 bytes, which a layout cannot hold, and was "
    "not taken.\n\nPlease use a shorter name or folder.";
// A tab separates each key from its action.
const char kShortcutsText[] =
    "Keyboard shortcuts\n"
    "\n"
    "Ctrl+O\tLoad a layout\n"
    "Ctrl+S\tSave the layout\n"
    "Ctrl+P\tPrint\n"
    "Ctrl+Q\tQuit\n"
    "F1\tHelp\n"
    "Tab, Ctrl+Tab\tNext field (also out of a card's text)\n"
    "Alt+underlined letter\tThe button of that letter";
const char kHelpText[] =
    "Kelvane prints the dot-code strips of up to twelve cards on one page.\n"
    "\n"
    "Pick a pair of cards in the selector, give each card its top and bottom strip file (\"...\", "
    "typed, or dropped on the field), its text and whether it is printed. Choose the printer with "
    "\"Setup Printer\" and the resolution: strips scan only when the page is printed at the "
    "printer's own resolution. \"Preview\" in the View menu shows the page before it is printed; "
    "printLog tells after each print what was printed and what was left off.";
const char kDropHint[] =
    "Drop a layout file (.dcl) on the window, or a strip file on a card's top or bottom field.";

CardTextHint HintForCardText(int slot, const char* text) {
  CardTextHint result;
  // Slots count from 0 and the hint from 1: slot 0 gives "Card 1 Text".
  result.hint = "Card " + std::to_string(slot + 1) + " Text";
  result.marked = platform::WindowsShowsDifferently(text);
  if (result.marked) {
    // When a character without a Windows-1252 byte is found it is quoted in the hint; otherwise
    // the note says only that the text is stored as UTF-8. Both forms end with the same closing
    // sentence.
    const std::string outside = platform::FirstCharacterOutsideWindows1252(text);
    result.hint +=
        outside.empty()
            ? std::string("\nStored as UTF-8")
            : "\n\"" + outside + "\" has no Windows-1252 byte, so this text is stored as UTF-8";
    result.hint += ": the Windows program shows it differently.";
  }
  return result;
}

}  // namespace kelvane
