// The window system on GTK 3: forms as GtkFormView windows, the GTK main loop, and the
// standard exception display.
#pragma once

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

  void Run(TForm& form) override;
  void ShowException(const std::string& message) override;

  // The main form's view while Run runs, else null.
  GtkFormView* MainView() const { return view_.get(); }

 private:
  explicit GtkWindowSystem(std::string title) : title_(std::move(title)) {}
  std::string title_;
  std::unique_ptr<GtkFormView> view_;
};

}  // namespace platform
