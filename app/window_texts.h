// The window's fixed texts and the hints made from a card's text.
#pragma once

#include <string>

namespace kelvane {

// The About box: "Kelvane V1.3", a blank line, then what the program does and its version.
extern const char kAboutText[];
extern const char kClearLayoutQuestion[];  // "Are you sure you want to clear the layout"
extern const char kWindowCaption[];        // "Kelvane", also every message box's caption
// A name from a file dialog that does not fit its buffer: refused, never cut to another name.
extern const char kLayoutNameTooLongMessage[];
extern const char kStripNameTooLongMessage[];
// A strip name pasted, typed or dropped into a file field that would not fit it.
extern const char kStripNameNotTakenMessage[];
extern const char kShortcutsText[];  // the Keyboard Shortcuts box
// F1's box when no README can be opened.
extern const char kHelpText[];
// A file dropped on the window that is not a layout.
extern const char kDropHint[];

// The hint of a card's text box, and whether the box is marked: a text the Windows program
// shows as other characters (stored as UTF-8) marks it, and the hint says why.
struct CardTextHint {
  std::string hint;  // "Card 3 Text", and the reason when marked
  bool marked = false;
};
CardTextHint HintForCardText(int slot, const char* text);  // slot 0..11

}  // namespace kelvane
