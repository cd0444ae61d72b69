// The window's controls as objects the handlers read and write, independent of any toolkit.
//
// A window system shows them (ControlView) and reports the user's actions through the User*
// methods, which fire the events as the user's action would. Program writes (SetText,
// SetChecked, SetItemIndex, ...) tell the view and fire only what the program's own write
// fires: an edit's or memo's OnChange (its handler then stores the value just written), never
// a check box's OnClick or a combo box's OnChange. Tests drive the handlers the same way
// without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;
// Runs a handler for sender; an exception that escapes it goes to the running application's
// exception display (or on to the caller when no application runs).
void RunHandler(const TNotifyEvent& event, TObject* sender);
// Files dropped on a control (or the form), as local paths.
using TDropFilesEvent = std::function<void(TObject* sender, const std::vector<std::string>& paths)>;

struct TBounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The edges of its parent a control keeps its distance to when the parent (a sizeable form) is
// resized: left and top alone keep it where it is; left and right stretch it.
struct TAnchors {
  bool left = true;
  bool top = true;
  bool right = false;
  bool bottom = false;
};

// Where a control laid out at design goes in a parent dx wider and dy taller than designed.
TBounds AnchoredBounds(const TBounds& design, const TAnchors& anchors, int dx, int dy);

struct TFont {
  std::string name;  // empty: the parent's font
  int height = 0;    // character cell height in pixels at 96 pixels per inch
  // The size in points a toolkit sets, so that the desktop's text scaling reaches it.
  double Points() const { return height * 72.0 / 96.0; }
};

enum class ControlProperty {
  Text,
  Caption,
  Checked,
  Visible,
  ItemIndex,
  Items,
  Hint,
  Warning,  // TControl::Warning
  Picture,  // TImage::Picture
  Menu,     // TForm::Menu
  Focus,    // TControl::SetFocus
};

class TControl;

// A toolkit's picture of one control, told of every change the program makes to it.
class ControlView {
 public:
  virtual ~ControlView() = default;
  virtual void ControlChanged(TControl& control, ControlProperty what) = 0;
};

class TWinControl;

class TControl : public TObject {
 public:
  TControl(TWinControl* parent, std::string name, TBounds bounds);
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  const std::string& Name() const { return name_; }
  const TBounds& Bounds() const { return bounds_; }
  TWinControl* Parent() const { return parent_; }

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string hint);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool show) { showHint_ = show; }
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool tabStop) { tabStop_ = tabStop; }
  // The name of a control without a caption of its own, as a screen reader says it; an '&'
  // marks the letter that, with Alt, moves the focus to it ("&Resolution").
  const std::string& Label() const { return label_; }
  void SetLabel(std::string label) { label_ = std::move(label); }
  const TAnchors& Anchors() const { return anchors_; }
  void SetAnchors(TAnchors anchors) { anchors_ = anchors; }
  // The control's own font; an empty name means the parent's.
  const TFont& Font() const { return font_; }
  void SetFont(TFont font) { font_ = std::move(font); }

  // Shown as needing the user's attention (a toolkit colours it); the hint says why.
  bool Warning() const { return warning_; }
  void SetWarning(bool warning);

  // Set when the control takes files dropped on it; the toolkit makes it a drop target.
  TDropFilesEvent OnDropFiles;
  // The user drops files on the control; OnDropFiles runs.
  void UserDropFiles(const std::vector<std::string>& paths);

  // Asks the view to move the keyboard focus here.
  void SetFocus() { Changed(ControlProperty::Focus); }

  // One view at a time; null detaches.
  void SetView(ControlView* view) { view_ = view; }

 protected:
  void Changed(ControlProperty what);
  // Runs an event handler; an exception that escapes it goes to the application's exception
  // display, as every event the user causes does.
  void Fire(const TNotifyEvent& event);

 private:
  TWinControl* parent_;
  std::string name_;
  TBounds bounds_;
  bool visible_ = true;
  std::string hint_;
  bool showHint_ = false;
  bool tabStop_ = true;
  bool warning_ = false;
  std::string label_;
  TAnchors anchors_;
  TFont font_;
  ControlView* view_ = nullptr;
};

// A control that holds others: the form and panels.
class TWinControl : public TControl {
 public:
  using TControl::TControl;
  const std::vector<TControl*>& Children() const { return children_; }

 private:
  friend class TControl;
  std::vector<TControl*> children_;
};

class TPanel : public TWinControl {
 public:
  using TWinControl::TWinControl;
};

class TLabel : public TControl {
 public:
  TLabel(TWinControl* parent, std::string name, TBounds bounds, std::string caption);
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool wrap) { wordWrap_ = wrap; }

 private:
  std::string caption_;
  bool wordWrap_ = false;
};

// A caption may carry a mnemonic: "&Print" shows "Print" with the P underlined and Alt+P
// presses the button. Caption() is the text without the marker.
class TButton : public TControl {
 public:
  TButton(TWinControl* parent, std::string name, TBounds bounds, std::string caption);
  std::string Caption() const;
  const std::string& MnemonicCaption() const { return caption_; }
  TNotifyEvent OnClick;
  void UserClick();

 private:
  std::string caption_;
};

// How an edit keeps the characters the user types (UTF-8 in every toolkit).
enum class TextCoding {
  AsTyped,      // as typed: file names, which the file system takes as they are
  Windows1252,  // the code page's bytes where every character has one, else UTF-8
                // (StoredText): the ANSI text the original program reads and writes
};

// An edit or a memo: a text the user types, at most MaxLength bytes of it as the control
// holds it (0: no limit). The view shows Text() as DisplayText reads it.
class TCustomEdit : public TControl {
 public:
  using TControl::TControl;
  const std::string& Text() const { return text_; }
  // A program write: the view shows text and OnChange runs. The bytes are kept as they are
  // (a memo's line breaks become CR LF) until the user edits them.
  void SetText(std::string_view text);
  size_t MaxLength() const { return maxLength_; }
  void SetMaxLength(size_t bytes) { maxLength_ = bytes; }
  TextCoding Coding() const { return coding_; }
  void SetCoding(TextCoding coding) { coding_ = coding; }
  // Text pasted or dropped in is taken whole or not at all: a file name cut short names
  // another file. Otherwise the characters that fit are taken.
  bool TakesWhole() const { return takesWhole_; }
  void SetTakesWhole(bool whole) { takesWhole_ = whole; }
  TNotifyEvent OnChange;
  // The user's input was refused, all or part of it, because the text would not fit
  // MaxLength; refused is the text as it would have shown (UTF-8).
  std::function<void(TObject* sender, const std::string& refused)> OnRefuse;

  // Text as the view shows it and the user edits it (UTF-8): a Windows-1252 text as EditText
  // reads it, any other as DisplayText does.
  std::string ShownText() const;
  // What the control holds for shown, a text as the user sees and edits it (UTF-8, lines
  // broken by LF or CR LF): the measure of MaxLength.
  std::string BytesFor(std::string_view shown) const;

  // The user types text at the end, character by character; a character that would take the
  // text past MaxLength is refused. OnChange runs for each character taken. Returns the
  // number of bytes of text taken.
  size_t UserType(std::string_view text);
  // What of text inserted at byte at of shown (the view's text) the control takes: all, the
  // characters that fit, or nothing for a control that takes text whole.
  std::string Insertable(std::string_view shown, size_t at, std::string_view text) const;
  // The view refused the user's input, all or part of it, which would have left it showing
  // wouldShow: OnRefuse runs (after any part taken has reached UserEdited).
  void UserRefused(const std::string& wouldShow);
  // The user deletes bytes from..to of shown; false when what is left would not fit (a text
  // stored as UTF-8 once a character goes), which runs OnRefuse.
  bool UserMayDelete(std::string_view shown, size_t from, size_t to);
  // The user pastes text at the end, as a view does it (Insertable, UserEdited with what is
  // taken, UserRefused when not all is). Returns
  // the number of bytes of text taken.
  size_t UserPaste(std::string_view text);
  // The user's edit left the view holding text, as the user sees it; OnChange runs. An edit
  // that would hold more than MaxLength bytes (the view refuses those before they happen) is
  // refused: the view is told to show the text as it was, and false.
  bool UserEdited(std::string_view text);

 protected:
  // A memo's line breaks are CR LF.
  virtual std::string Normalise(std::string_view text) const { return std::string(text); }

 private:
  std::string text_;
  size_t maxLength_ = 0;
  TextCoding coding_ = TextCoding::AsTyped;
  bool takesWhole_ = false;
};

class TEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
};

class TMemo : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
  bool VerticalScrollBar() const { return verticalScrollBar_; }
  void SetVerticalScrollBar(bool on) { verticalScrollBar_ = on; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }

 protected:
  std::string Normalise(std::string_view text) const override;

 private:
  bool verticalScrollBar_ = false;
  bool readOnly_ = false;
};

class TCheckBox : public TControl {
 public:
  TCheckBox(TWinControl* parent, std::string name, TBounds bounds, std::string caption);
  const std::string& Caption() const { return caption_; }
  bool Checked() const { return checked_; }
  // A program write: the view shows it; OnClick does not run.
  void SetChecked(bool checked);
  TNotifyEvent OnClick;
  // The user clicks: the box flips, then OnClick runs.
  void UserClick();

 private:
  std::string caption_;
  bool checked_ = false;
};

// A picture the program paints, shown at its own size from the control's top-left corner.
struct TPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // rows top-down, 0xAARRGGBB
};

class TImage : public TControl {
 public:
  using TControl::TControl;
  const TPicture& Picture() const { return picture_; }
  void SetPicture(TPicture picture);
  // The picture zoomed to fit the control's size as shown, its proportions kept, centred
  // (for a control that stretches with a sizeable form).
  bool Proportional() const { return proportional_; }
  void SetProportional(bool on) { proportional_ = on; }

 private:
  TPicture picture_;
  bool proportional_ = false;
};

enum class ComboStyle {
  DropDown,      // a list and an edit field; typed text leaves no item selected
  DropDownList,  // a list only
};

class TComboBox : public TControl {
 public:
  TComboBox(TWinControl* parent, std::string name, TBounds bounds, ComboStyle style);
  ComboStyle Style() const { return style_; }
  const std::vector<std::string>& Items() const { return items_; }
  void SetItems(std::vector<std::string> items);
  int ItemIndex() const { return itemIndex_; }  // -1: none
  // A program write: selects item i (or none for -1) and shows its text; OnChange does not run.
  void SetItemIndex(int i);
  const std::string& Text() const { return text_; }
  TNotifyEvent OnChange;

  // The user picks item i from the list; OnChange runs.
  void UserSelect(int i);
  // The user types text into the edit field: no item is selected any more and OnChange runs.
  // A DropDownList takes no typed text; then false and nothing happens.
  bool UserTypeText(std::string_view text);

 private:
  ComboStyle style_;
  std::vector<std::string> items_;
  int itemIndex_ = -1;
  std::string text_;
};

}  // namespace platform
