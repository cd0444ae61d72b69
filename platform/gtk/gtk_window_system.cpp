#include "platform/gtk/gtk_window_system.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace platform {

std::unique_ptr<GtkWindowSystem> GtkWindowSystem::Open(std::string title, std::string& error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    error = display && *display ? std::string("cannot open display ") + display
                                : "no display to open the window on (DISPLAY is not set)";
    return nullptr;
  }
  return std::unique_ptr<GtkWindowSystem>(new GtkWindowSystem(std::move(title)));
}

void GtkWindowSystem::Run(TForm& form) {
  view_ = std::make_unique<GtkFormView>(form);
  GtkWidget* window = view_->Window();
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show(window);
  gtk_main();
  view_.reset();
  while (gtk_events_pending()) gtk_main_iteration();
}

void GtkWindowSystem::ShowException(const std::string& message) {
  GtkWidget* box = gtk_message_dialog_new(
      view_ && view_->Window() ? GTK_WINDOW(view_->Window()) : nullptr, GTK_DIALOG_MODAL,
      GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title_.c_str());
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

}  // namespace platform
