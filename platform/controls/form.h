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

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

  // Every control of the form, its panels' controls included, parents before their children.
  std::vector<TControl*> AllControls() const;

 private:
  friend class TApplication;
  std::string caption_;
  BorderStyle border_ = BorderStyle::Sizeable;
  bool maximizeBox_ = true;
  TIcon icon_;
  bool created_ = false;
};

// What shows forms on a screen.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Shows form and runs the message loop until the user closes it.
  virtual void Run(TForm& form) = 0;
  // The standard exception display: the message in a box the user dismisses.
  virtual void ShowException(const std::string& message) = 0;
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
