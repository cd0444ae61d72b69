// A card of the layout and its column of the window: what the column shows of the card, and
// the strip names that reach a card's field from a chooser or a drop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/print_layout.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialogs.h"

namespace kelvane {

// Sets updatingControls for the lifetime of the guard, so that the check box handlers know
// the program is writing the controls.
class UpdatingControls {
 public:
  explicit UpdatingControls(PrintLayout& layout) : layout_(layout) {
    layout_.updatingControls = true;
  }
  ~UpdatingControls() { layout_.updatingControls = false; }
  UpdatingControls(const UpdatingControls&) = delete;
  UpdatingControls& operator=(const UpdatingControls&) = delete;

 private:
  PrintLayout& layout_;
};

// One card's column: Card1* or Card2* of the form.
struct CardControls {
  platform::TLabel& label;
  platform::TCheckBox& print;
  platform::TEdit& top;     // *File1
  platform::TMemo& text;    // *Text
  platform::TEdit& bottom;  // *File2
};

// Sets the column up once: the label's font, hints naming card `card` (1 or 2 at start), field
// lengths, the text's coding (the layout file's ANSI bytes, read as Windows-1252), the box set.
void SetUpCardControls(const CardControls& column, int card);

// Writes the card at slot (0..11) into the column: its names, text, print box and hints, and
// its label when withLabel. Each SetText runs the control's change handler, which stores the
// same value back.
void ShowCard(const CardControls& column, const PrintLayout& layout, int slot, bool withLabel);
// The text box's hint names the card; a text the Windows program shows as other characters
// (stored as UTF-8) marks the box, and the hint says why.
void ShowCardTextHint(platform::TMemo& memo, const PrintLayout& layout, int slot);
// The text box refused the user's input that would have shown refused: the box is marked and
// its hint says why, until the next change.
void ShowRefusedTextHint(platform::TMemo& memo, const PrintLayout& layout, int slot,
                         const std::string& refused);
// Empties the column, the print box set, for a cleared layout.
void ClearCardControls(const CardControls& column);

// The strip file dialog, opening in folder (which must outlive it).
platform::OPENFILENAMEA StripFileDialog(const std::string& folder);
// Chooses a strip file for field with dialog, starting in the layout's folder (else folder):
// the name goes into edit, whose change handler stores it. A name too long for the field is
// told through tell; false when nothing was chosen.
bool ChooseStripFile(platform::OPENFILENAMEA& dialog, char (&field)[kFieldSize],
                     platform::TEdit& edit, const std::string& folder,
                     const std::function<void(const std::string&)>& tell);
// The first file dropped on a visible strip field goes into it; a path that does not fit the
// field is refused through tell, not cut.
void DropStrip(platform::TEdit& edit, const std::vector<std::string>& paths,
               const std::function<void(const std::string&)>& tell);

}  // namespace kelvane
