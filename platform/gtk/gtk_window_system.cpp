#include "platform/gtk/gtk_window_system.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// The draw log for window tests: with KELVANE_DRAW_LOG naming a file, every frame a top-level
// window (the forms, GTK's dialogs, boxes and menus) paints while it is on screen adds the
// line "XID FRAMES" to it once the X server holds the frame, so that a test takes its
// screenshot after the draw it looks at rather than after a guessed sleep.
constexpr const char* kDrawsKey = "kelvane-draws";

struct Draws {
  bool painted = false;
  unsigned long frames = 0;
};

gboolean NotePaint(GtkWidget* window, cairo_t*, gpointer) {
  if (auto* draws = static_cast<Draws*>(g_object_get_data(G_OBJECT(window), kDrawsKey)))
    draws->painted = true;
  return FALSE;
}

void LogFrame(GdkFrameClock*, gpointer data) {
  GtkWidget* window = GTK_WIDGET(data);
  auto* draws = static_cast<Draws*>(g_object_get_data(G_OBJECT(window), kDrawsKey));
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  if (draws == nullptr || !draws->painted || gdkWindow == nullptr ||
      !GDK_IS_X11_WINDOW(gdkWindow) || !gdk_window_is_viewable(gdkWindow))
    return;
  draws->painted = false;
  // The frame's requests processed by the server before anyone is told.
  gdk_display_sync(gdk_window_get_display(gdkWindow));
  if (FILE* log = std::fopen(std::getenv("KELVANE_DRAW_LOG"), "a")) {
    std::fprintf(log, "%lu %lu\n", static_cast<unsigned long>(gdk_x11_window_get_xid(gdkWindow)),
                 ++draws->frames);
    std::fclose(log);
  }
}

gboolean WatchTopLevel(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  GtkWidget* widget = GTK_WIDGET(g_value_get_object(&params[0]));
  GdkWindow* gdkWindow = gtk_widget_get_window(widget);
  if (!gtk_widget_is_toplevel(widget) || gdkWindow == nullptr) return TRUE;
  if (g_object_get_data(G_OBJECT(widget), kDrawsKey) == nullptr) {
    g_object_set_data_full(G_OBJECT(widget), kDrawsKey, new Draws,
                           [](gpointer draws) { delete static_cast<Draws*>(draws); });
    g_signal_connect_after(widget, "draw", G_CALLBACK(NotePaint), nullptr);
  }
  // A window realized again has a new frame clock; this connection goes with the window.
  g_signal_connect_object(gdk_window_get_frame_clock(gdkWindow), "after-paint",
                          G_CALLBACK(LogFrame), widget, GConnectFlags(0));
  return TRUE;
}

void LogDrawsForTests() {
  const char* path = std::getenv("KELVANE_DRAW_LOG");
  if (path == nullptr || *path == '\0') return;
  g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, WatchTopLevel, nullptr,
                             nullptr);
}

}  // namespace

std::unique_ptr<GtkWindowSystem> GtkWindowSystem::Open(std::string title, std::string& error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    error = display && *display ? std::string("cannot open display ") + display
                                : "no display to open the window on (DISPLAY is not set)";
    return nullptr;
  }
  LogDrawsForTests();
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
