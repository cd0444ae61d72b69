// The form, the application object that runs it, and the window system behind both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/controls/controls.h"

namespace platform {

// The exception class of the control library: what the standard exception display shows.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An icon image, rows top-down, 0xAARRGGBB per pixel (not premultiplied).
struct TIcon {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};

// One entry of the form's menu bar or of a menu. A caption may carry a mnemonic ("&Layout");
// an empty caption makes a separator. Shortcut is a key in the toolkit-neutral form
// "Ctrl+O", "F1".
class TMenuItem : public TObject {
 public:
  TMenuItem() = default;
  TMenuItem(std::string text, std::string key, TNotifyEvent onClick)
      : caption(std::move(text)), shortcut(std::move(key)), OnClick(std::move(onClick)) {}

  std::string caption;
  std::string shortcut;
  TNotifyEvent OnClick;
  std::vector<TMenuItem> items;  // a submenu when not empty
  bool enabled = true;

  // The user picks the item; OnClick runs.
  void UserClick();
};

enum class BorderStyle {
  Single,  // fixed size
  Sizeable,
};

class TForm : public TWinControl {
 public:
  // A form whose client area is clientWidth x clientHeight pixels.
  TForm(std::string name, int clientWidth, int clientHeight);
  ~TForm() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  BorderStyle Border() const { return border_; }
  void SetBorder(BorderStyle border) { border_ = border; }
  bool MaximizeBox() const { return maximizeBox_; }
  void SetMaximizeBox(bool on) { maximizeBox_ = on; }
  const TIcon& Icon() const { return icon_; }
  void SetIcon(TIcon icon) { icon_ = std::move(icon); }
  // Escape and Ctrl+W close the form, as they close a window beside the main one.
  bool ClosesOnEscape() const { return closesOnEscape_; }
  void SetClosesOnEscape(bool on) { closesOnEscape_ = on; }

  // The controls Tab moves through, in order; Shift+Tab goes back. Set: those controls;
  // otherwise every tab stop that takes input, in the order the controls were made. Controls
  // hidden at the time are passed by.
  std::vector<TControl*> TabOrder() const;
  void SetTabOrder(std::vector<TControl*> order) { tabOrder_ = std::move(order); }
  // The tab stop after (forward) or before from among those shown (shown(c) true); from null
  // starts at the first or last, one not in the order from its place among the controls.
  // Null when none is shown.
  TControl* NextTabStop(const TControl* from, bool forward,
                        const std::function<bool(const TControl&)>& shown) const;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  // Asked before the form closes; setting canClose to false keeps it open.
  std::function<void(TObject* sender, bool& canClose)> OnCloseQuery;
  // Files dropped on the form outside any control that takes them: OnDropFiles.

  // The menu bar, shown above the client area; empty: none. Call MenuChanged after changing
  // it while the form is shown.
  std::vector<TMenuItem> Menu;
  void MenuChanged() { Changed(ControlProperty::Menu); }

  // The user asks to close the form (the window's close button): OnCloseQuery decides.
  // True when the form closes.
  bool UserClose();
  // The program closes the form as the user would (a Quit command): OnCloseQuery decides.
  bool Close() { return UserClose(); }
  // Shows a form other than the main one, without waiting for it; a second call brings it
  // to the front.
  void Show();
  // False once the form has been closed, until it is shown again.
  bool Showing() const { return showing_; }

  // Every control of the form, its panels' controls included, parents before their children.
  std::vector<TControl*> AllControls() const;

 private:
  friend class TApplication;
  std::string caption_;
  BorderStyle border_ = BorderStyle::Sizeable;
  bool maximizeBox_ = true;
  bool closesOnEscape_ = false;
  TIcon icon_;
  std::vector<TControl*> tabOrder_;
  bool created_ = false;
  bool showing_ = false;
};

// What shows forms on a screen.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Shows form and runs the message loop until the user closes it.
  virtual void Run(TForm& form) = 0;
  // The standard exception display: the message in a box the user dismisses.
  virtual void ShowException(const std::string& message) = 0;
  // Shows a further form beside the main one while the loop runs (brought to the front when
  // it is shown already); hides it when it closes.
  virtual void ShowForm(TForm& form) { (void)form; }
  virtual void HideForm(TForm& form) { (void)form; }
  // Runs work once the loop is idle for delayMs; a second request with the same key before
  // then replaces the first. Without a loop it runs at once.
  virtual void Later(const void* key, int delayMs, std::function<void()> work) {
    (void)key;
    (void)delayMs;
    work();
  }
};

// The application object: creates the main form, runs the loop and shows the exceptions that
// escape event handlers. One at a time; it registers itself as the current one.
class TApplication {
 public:
  explicit TApplication(WindowSystem& windows);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void Initialize() {}

  // Constructs the main form and runs its OnCreate; reference points at it until it is
  // destroyed.
  template <class Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>();
    reference = form.get();
    form_ = std::move(form);
    clearReference_ = [&reference] { reference = nullptr; };
    Create();
  }

  // Shows the main form and runs the loop until it is closed; then runs the form's OnDestroy
  // and destroys it.
  void Run();

  void ShowException(const Exception& e);

  TForm* MainForm() const { return form_.get(); }
  WindowSystem& Windows() const { return windows_; }

 private:
  void Create();
  void DestroyForm();
  WindowSystem& windows_;
  std::unique_ptr<TForm> form_;
  std::function<void()> clearReference_;
};

// The application that handlers report their exceptions to; null when there is none.
TApplication* CurrentApplication();

}  // namespace platform
