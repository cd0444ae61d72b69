// The window system on GTK 3: forms as GtkFormView windows, the GTK main loop, and the
// standard exception display.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/controls/form.h"
#include "platform/gtk/gtk_form_view.h"

namespace platform {

class GtkWindowSystem final : public WindowSystem {
 public:
  // Initialises GTK; null with the reason in error when there is no display to open.
  // `title` captions the exception display.
  static std::unique_ptr<GtkWindowSystem> Open(std::string title, std::string& error);
  ~GtkWindowSystem() override;

  void Run(TForm& form) override;
  void ShowException(const std::string& message) override;
  void ShowForm(TForm& form) override;
  void HideForm(TForm& form) override;
  void Later(const void* key, int delayMs, std::function<void()> work) override;

  // The main form's view while Run runs, else null.
  GtkFormView* MainView() const { return view_.get(); }
  // The view of a further form while it is shown, else null.
  GtkFormView* ViewOf(const TForm& form) const;

 private:
  explicit GtkWindowSystem(std::string title) : title_(std::move(title)) {}
  struct Pending {
    guint source = 0;
    std::function<void()> work;
  };
  std::string title_;
  TForm* main_ = nullptr;
  std::unique_ptr<GtkFormView> view_;
  std::map<const TForm*, std::unique_ptr<GtkFormView>> others_;
  std::map<const void*, std::unique_ptr<Pending>> pending_;
};

}  // namespace platform
