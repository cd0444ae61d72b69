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

GtkWindowSystem::~GtkWindowSystem() {
  for (auto& [key, pending] : pending_)
    if (pending->source) g_source_remove(pending->source);
}

void GtkWindowSystem::Run(TForm& form) {
  main_ = &form;
  view_ = std::make_unique<GtkFormView>(form);
  GtkWidget* window = view_->Window();
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show(window);
  gtk_main();
  others_.clear();
  view_.reset();
  main_ = nullptr;
  for (auto& [key, pending] : pending_)
    if (pending->source) g_source_remove(pending->source);
  pending_.clear();
  while (gtk_events_pending()) gtk_main_iteration();
}

void GtkWindowSystem::ShowForm(TForm& form) {
  if (&form == main_) return;
  auto& view = others_[&form];
  if (!view || !view->Window()) {
    view = std::make_unique<GtkFormView>(form);
    if (view_ && view_->Window())
      gtk_window_set_transient_for(GTK_WINDOW(view->Window()), GTK_WINDOW(view_->Window()));
    gtk_widget_show(view->Window());
  }
  gtk_window_present(GTK_WINDOW(view->Window()));
}

void GtkWindowSystem::HideForm(TForm& form) {
  if (&form == main_) {
    // The main window goes: its destroy signal ends the loop.
    if (view_ && view_->Window()) gtk_widget_destroy(view_->Window());
    return;
  }
  others_.erase(&form);
}

GtkFormView* GtkWindowSystem::ViewOf(const TForm& form) const {
  const auto it = others_.find(&form);
  return it == others_.end() ? nullptr : it->second.get();
}

void GtkWindowSystem::Later(const void* key, int delayMs, std::function<void()> work) {
  auto& pending = pending_[key];
  if (!pending) pending = std::make_unique<Pending>();
  if (pending->source) g_source_remove(pending->source);
  pending->work = std::move(work);
  pending->source = g_timeout_add(
      static_cast<guint>(delayMs),
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        p->source = 0;
        std::function<void()> run = std::move(p->work);
        if (run) run();
        return G_SOURCE_REMOVE;
      },
      pending.get());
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
