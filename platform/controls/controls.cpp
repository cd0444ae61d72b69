/*
 * Implements the toolkit-independent controls. Program writes store a value and report it to the
 * attached view through Changed. User* methods do what the user's action would, then run the event
 * through Fire and RunHandler, so a thrown exception reaches the application's display. An edit
 * keeps in text_ the bytes BytesFor makes from its shown UTF-8 text, and MaxLength is measured on
 * those bytes. Insertable, UserType, UserMayDelete, UserPaste and UserEdited each test that limit;
 * all but Insertable call UserRefused when input does not fit.
 */
#include "platform/controls/controls.h"

#include <algorithm>
#include <exception>

#include "platform/controls/form.h"
#include "platform/text/display_text.h"

namespace platform {

TControl::TControl(TWinControl* parent, std::string name, TBounds bounds)
    : parent_(parent), name_(std::move(name)), bounds_(bounds) {
  // Children() lists controls in the order they were constructed under this parent.
  if (parent_) parent_->children_.push_back(this);
}

// Only a right or bottom anchor moves anything. With left and right, width grows by dx: width 100
// and dx 30 give 130, while dx -150 is clamped to 0. With right alone, the control moves instead:
// left 10 becomes 40, width kept.
TBounds AnchoredBounds(const TBounds& design, const TAnchors& anchors, int dx, int dy) {
  TBounds b = design;
  if (anchors.right) {
    if (anchors.left)
      b.width = std::max(0, b.width + dx);
    else
      b.left += dx;
  }
  if (anchors.bottom) {
    if (anchors.top)
      b.height = std::max(0, b.height + dy);
    else
      b.top += dy;
  }
  return b;
}

void TControl::SetVisible(bool visible) {
  // An unchanged value is not reported to the view; SetHint has no such test and reports every
  // write.
  if (visible_ == visible) return;
  visible_ = visible;
  Changed(ControlProperty::Visible);
}

void TControl::SetHint(std::string hint) {
  hint_ = std::move(hint);
  Changed(ControlProperty::Hint);
}

void TControl::SetWarning(bool warning) {
  if (warning_ == warning) return;
  warning_ = warning;
  Changed(ControlProperty::Warning);
}

void TControl::UserDropFiles(const std::vector<std::string>& paths) {
  // Wraps the two-argument handler as a notify event; paths is captured by reference, which holds
  // because Fire runs the handler before returning.
  if (OnDropFiles) Fire([&](TObject* sender) { OnDropFiles(sender, paths); });
}

void TControl::Changed(ControlProperty what) {
  // With no view attached, the change is only stored.
  if (view_) view_->ControlChanged(*this, what);
}

// With no running application, an exception goes on to the caller. Otherwise a std::exception is
// shown with its what() text, and anything else as an Exception with an empty message.
void RunHandler(const TNotifyEvent& event, TObject* sender) {
  if (!event) return;
  TApplication* application = CurrentApplication();
  if (!application) {
    event(sender);
    return;
  }
  try {
    event(sender);
  } catch (const Exception& e) {
    application->ShowException(e);
  } catch (const std::exception& e) {
    application->ShowException(Exception(e.what()));
  } catch (...) {
    application->ShowException(Exception(""));
  }
}

void TControl::Fire(const TNotifyEvent& event) {
  RunHandler(event, this);
}

TLabel::TLabel(TWinControl* parent, std::string name, TBounds bounds, std::string caption)
    : TControl(parent, std::move(name), bounds), caption_(std::move(caption)) {}

void TLabel::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  Changed(ControlProperty::Caption);
}

TButton::TButton(TWinControl* parent, std::string name, TBounds bounds, std::string caption)
    : TControl(parent, std::move(name), bounds), caption_(std::move(caption)) {}

// "&Print" gives "Print" and "&&Save" gives "&Save". A trailing lone '&' has nothing after it and
// is kept: "A&" stays "A&".
std::string TButton::Caption() const {
  // "&&" is a literal ampersand; a single one marks the mnemonic.
  std::string shown;
  for (size_t i = 0; i < caption_.size(); ++i) {
    if (caption_[i] == '&' && i + 1 < caption_.size()) ++i;
    shown += caption_[i];
  }
  return shown;
}

void TButton::UserClick() {
  Fire(OnClick);
}

void TCustomEdit::SetText(std::string_view text) {
  // Stores the normalised text without BytesFor, so no code-page conversion and no MaxLength
  // check; the view is told before OnChange runs.
  text_ = Normalise(text);
  Changed(ControlProperty::Text);
  Fire(OnChange);
}

std::string TCustomEdit::BytesFor(std::string_view shown) const {
  const std::string normal = Normalise(shown);
  return coding_ == TextCoding::Windows1252 ? StoredText(normal) : normal;
}

std::string TCustomEdit::ShownText() const {
  return coding_ == TextCoding::Windows1252 ? EditText(text_) : DisplayText(text_);
}

void TCustomEdit::UserRefused(const std::string& wouldShow) {
  if (OnRefuse) Fire([&](TObject* sender) { OnRefuse(sender, wouldShow); });
}

std::string TCustomEdit::Insertable(std::string_view shown, size_t at,
                                    std::string_view text) const {
  // An at past the end means the end. The whole text is tried first. Otherwise characters are
  // added one by one, stopping at the first that does not fit; a later, shorter character is not
  // tried. Each test re-encodes the whole text.
  at = std::min(at, shown.size());
  const auto fits = [&](std::string_view inserted) {
    if (maxLength_ == 0) return true;
    const std::string whole =
        std::string(shown.substr(0, at)) + std::string(inserted) + std::string(shown.substr(at));
    return BytesFor(whole).size() <= maxLength_;
  };
  if (fits(text)) return std::string(text);
  std::string taken;
  if (takesWhole_) return taken;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t n = FirstCharacterBytes(rest);
    if (!fits(taken + std::string(rest.substr(0, n)))) break;
    taken.append(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  return taken;
}

bool TCustomEdit::UserMayDelete(std::string_view shown, size_t from, size_t to) {
  // Expects from <= to <= shown.size(). BytesFor re-encodes all that is left, so a shorter shown
  // text need not give fewer stored bytes.
  const std::string left = std::string(shown.substr(0, from)) + std::string(shown.substr(to));
  if (maxLength_ == 0 || BytesFor(left).size() <= maxLength_) return true;
  UserRefused(left);
  return false;
}

size_t TCustomEdit::UserPaste(std::string_view text) {
  const std::string shown = ShownText();
  // A paste always lands at the end; UserEdited checks the combined text against the limit again.
  const std::string taken = Insertable(shown, shown.size(), text);
  if (!taken.empty()) UserEdited(shown + taken);
  // Compared in bytes: any part left out reports the text as it would have shown with all of it.
  if (taken.size() < text.size()) UserRefused(shown + std::string(text));
  return taken.size();
}

size_t TCustomEdit::UserType(std::string_view text) {
  const std::string typed = Normalise(text);
  // Code-page bytes are edited as the characters they show: the first keystroke stores the
  // whole text anew, as StoredText gives it.
  std::string shown = coding_ == TextCoding::Windows1252 ? EditText(text_) : text_;
  // For example, with MaxLength 3, AsTyped and text "ab", typing "cd" takes 'c'. 'd' would make 4
  // bytes, so "abcd" is refused and 1 is returned. The count is of normalised bytes, which for a
  // memo may differ from the input's length.
  size_t taken = 0;
  while (taken < typed.size()) {
    const size_t n = FirstCharacterBytes(std::string_view(typed).substr(taken));
    std::string next = BytesFor(shown + typed.substr(taken, n));
    if (maxLength_ != 0 && next.size() > maxLength_) {
      UserRefused(shown + typed.substr(taken, n));
      break;
    }
    // Each character taken updates text_ and the view before OnChange, so a handler sees the text
    // after every keystroke.
    shown.append(typed, taken, n);
    text_ = std::move(next);
    taken += n;
    Changed(ControlProperty::Text);
    Fire(OnChange);
  }
  return taken;
}

bool TCustomEdit::UserEdited(std::string_view text) {
  std::string bytes = BytesFor(text);
  // On refusal text_ is unchanged; the view is told so it shows the stored text again. On success
  // the view already shows the text, so only OnChange runs.
  if (maxLength_ != 0 && bytes.size() > maxLength_) {
    Changed(ControlProperty::Text);
    UserRefused(std::string(text));
    return false;
  }
  text_ = std::move(bytes);
  Fire(OnChange);
  return true;
}

std::string TMemo::Normalise(std::string_view text) const {
  return ToCrLf(text);
}

TCheckBox::TCheckBox(TWinControl* parent, std::string name, TBounds bounds, std::string caption)
    : TControl(parent, std::move(name), bounds), caption_(std::move(caption)) {}

void TCheckBox::SetChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  Changed(ControlProperty::Checked);
}

void TCheckBox::UserClick() {
  // Flips without an equality test and tells the view before OnClick, so the handler reads the new
  // state.
  checked_ = !checked_;
  Changed(ControlProperty::Checked);
  Fire(OnClick);
}

void TImage::SetPicture(TPicture picture) {
  picture_ = std::move(picture);
  Changed(ControlProperty::Picture);
}

TComboBox::TComboBox(TWinControl* parent, std::string name, TBounds bounds, ComboStyle style)
    : TControl(parent, std::move(name), bounds), style_(style) {}

void TComboBox::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  // New items leave nothing selected; the view is told of Items, not ItemIndex.
  itemIndex_ = -1;
  Changed(ControlProperty::Items);
}

void TComboBox::SetItemIndex(int i) {
  // Any index out of range, negative or too large, clears both the selection and the text.
  if (i < 0 || i >= static_cast<int>(items_.size())) {
    itemIndex_ = -1;
    text_.clear();
  } else {
    itemIndex_ = i;
    text_ = items_[static_cast<size_t>(i)];
  }
  Changed(ControlProperty::ItemIndex);
}

void TComboBox::UserSelect(int i) {
  // An index out of range still clears the selection and fires OnChange.
  SetItemIndex(i);
  Fire(OnChange);
}

bool TComboBox::UserTypeText(std::string_view text) {
  if (style_ == ComboStyle::DropDownList) return false;
  itemIndex_ = -1;
  text_ = std::string(text);
  // The view is told through ItemIndex, which also carries the new text.
  Changed(ControlProperty::ItemIndex);
  Fire(OnChange);
  return true;
}

}  // namespace platform
