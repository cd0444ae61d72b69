/*
 * Ties one card of the layout to one column of form controls. SetUpCardControls configures the
 * column once; ShowCard and ClearCardControls fill or empty it, and the two text-hint functions
 * mark the text box and say why. The dialog and drop helpers put a strip file name into a top or
 * bottom edit by setting the edit's text, so the edit's change handler is what stores it in the
 * layout.
 */
#include "app/card_controls.h"

#include "app/window_texts.h"
#include "platform/text/display_text.h"

namespace kelvane {

void SetUpCardControls(const CardControls& column, int card) {
  column.label.SetFont(platform::TFont{"@Batang", 11});
  column.label.SetWordWrap(true);
  column.print.SetChecked(true);
  const std::string n = std::to_string(card);
  // The table lets both edits and the memo get their hint, shown hint and length in one loop; for
  // card 2 each hint ends in "Card 2".
  const struct {
    platform::TCustomEdit& control;
    std::string hint;
  } fields[] = {{column.top, "Top Dotcode - Card " + n},
                {column.text, "Card " + n + " Text"},
                {column.bottom, "Bottom Dotcode - Card " + n}};
  for (const auto& f : fields) {
    f.control.SetHint(f.hint);
    f.control.SetShowHint(true);
    // One byte less than kFieldSize leaves room for the terminator of the layout's fixed char
    // fields.
    f.control.SetMaxLength(kFieldSize - 1);
  }
  // A file name is pasted whole or not at all.
  column.top.SetTakesWhole(true);
  column.bottom.SetTakesWhole(true);
  column.text.SetVerticalScrollBar(true);
  column.text.SetCoding(platform::TextCoding::Windows1252);
}

void ShowCard(const CardControls& column, const PrintLayout& layout, int slot, bool withLabel) {
  const CardSlot& card = layout.cards[slot];
  column.top.SetText(card.topFile);
  column.bottom.SetText(card.bottomFile);
  column.text.SetText(card.cardText);
  if (withLabel) column.label.SetCaption(CardLabels[slot]);
  // The hints name the card shown, not the column.
  const std::string n = std::to_string(slot + 1);
  column.top.SetHint("Top Dotcode - Card " + n);
  column.bottom.SetHint("Bottom Dotcode - Card " + n);
  ShowCardTextHint(column.text, layout, slot);
  // Any nonzero printFlag checks the box.
  column.print.SetChecked(card.printFlag != 0);
}

void ShowCardTextHint(platform::TMemo& memo, const PrintLayout& layout, int slot) {
  const CardTextHint hint = HintForCardText(slot, layout.cards[slot].cardText);
  memo.SetWarning(hint.marked);
  memo.SetHint(hint.hint);
}

void ShowRefusedTextHint(platform::TMemo& memo, const PrintLayout& layout, int slot,
                         const std::string& refused) {
  // The byte count is what the message compares with MaxLength, so it is taken as the memo gives
  // the bytes, not as refused.size().
  const size_t bytes = memo.BytesFor(refused).size();
  const std::string outside = platform::FirstCharacterOutsideWindows1252(refused);
  std::string why = "Not taken: ";
  // A character outside Windows-1252 is given as the reason; otherwise the length alone is.
  if (!outside.empty())
    why +=
        "\"" + outside + "\" has no Windows-1252 byte, so the whole text would be kept as UTF-8, ";
  else
    why += "the text would take ";
  why += std::to_string(bytes) + " bytes, more than the " + std::to_string(memo.MaxLength()) +
         " a card text holds.";
  memo.SetWarning(true);
  // The card's usual hint comes first, so the refusal is added below it.
  memo.SetHint(HintForCardText(slot, layout.cards[slot].cardText).hint + "\n\n" + why);
}

void ClearCardControls(const CardControls& column) {
  // Only the three text fields are emptied; the label keeps its caption.
  for (platform::TCustomEdit* c :
       std::initializer_list<platform::TCustomEdit*>{&column.top, &column.bottom, &column.text})
    c->SetText("");
  column.print.SetChecked(true);
}

platform::OPENFILENAMEA StripFileDialog(const std::string& folder) {
  platform::OPENFILENAMEA dialog{};
  // Name, patterns, ..., ended by an empty string.
  dialog.lpstrFilter = "Nintendo eReader Dotcodes\0*.raw;*.bin;*.bmp\0All Files\0*.*\0";
  // lpstrFile is left unset here; ChooseStripFile points it at the field and sets nMaxFile again
  // on each call.
  dialog.nMaxFile = kFieldSize;
  dialog.lpstrDefExt = "raw";
  dialog.lpstrInitialDir = folder.c_str();
  return dialog;
}

bool ChooseStripFile(platform::OPENFILENAMEA& dialog, char (&field)[kFieldSize],
                     platform::TEdit& edit, const std::string& folder,
                     const std::function<void(const std::string&)>& tell) {
  // The field's present name is the dialog's initial one; the dialog writes the chosen path
  // into the field itself, and refuses one longer than its 255 bytes.
  const std::string before = field;
  dialog.lpstrFile = field;
  dialog.nMaxFile = kFieldSize;
  dialog.lpstrInitialDir = folder.c_str();
  if (!platform::GetOpenFileNameA(&dialog)) {
    // No name: a cancel, or a name too long for the buffer, which is said.
    if (platform::CommDlgExtendedError() == platform::FNERR_BUFFERTOOSMALL)
      tell(kStripNameTooLongMessage);
    return false;
  }
  // Copied before the field is put back to its old name.
  const std::string chosen = field;
  SetCardField(field, before);  // so that the edit's change handler sees the change
  edit.SetText(chosen);
  return true;
}

void DropStrip(platform::TEdit& edit, const std::vector<std::string>& paths,
               const std::function<void(const std::string&)>& tell) {
  // A drop on a hidden edit does nothing; of several paths only the first is used.
  if (paths.empty() || !edit.Visible()) return;
  // A path of 256 bytes or more is refused whole, not truncated.
  if (paths[0].size() > kFieldSize - 1) {
    tell("The file name is longer than 255 bytes:\n" + paths[0]);
    return;
  }
  edit.SetText(paths[0]);
}

}  // namespace kelvane
