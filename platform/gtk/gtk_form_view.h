// A form of the control model shown as a GTK 3 window: every control a widget at its exact
// place and size in a fixed client area.
//
// The model stays the truth: program writes reach the widgets through ControlView, and the
// user's edits, clicks and choices reach the model through its User* calls, which run the
// handlers. Widget signals caused by program writes are not passed back.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/controls/form.h"

namespace platform {

class GtkFormView final : public ControlView {
 public:
  // Builds the window (not yet shown). GTK must be initialised.
  explicit GtkFormView(TForm& form);
  ~GtkFormView() override;
  GtkFormView(const GtkFormView&) = delete;
  GtkFormView& operator=(const GtkFormView&) = delete;

  GtkWidget* Window() const { return window_; }
  // The fixed container of the form's client area (the window holds the menu bar above it).
  GtkWidget* ClientArea() const { return client_; }
  GtkWidget* MenuBar() const { return menuBar_; }
  // The widget placed for control, null when there is none.
  GtkWidget* WidgetOf(const TControl& control) const;

  void ControlChanged(TControl& control, ControlProperty what) override;

 private:
  struct Item {
    TControl* control = nullptr;
    GtkWidget* outer = nullptr;   // placed in the fixed container
    GtkWidget* inner = nullptr;   // entry, text view, button, ...
    GtkWidget* holder = nullptr;  // panels: the fixed container of their children
    GtkFormView* view = nullptr;
  };

  void Build(TControl& control, GtkWidget* parentFixed);
  void BuildMenu();
  GtkWidget* MenuItemWidget(TMenuItem& item);
  static void MakeDropTarget(GtkWidget* widget, TControl* control);
  static void OnDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                 GtkSelectionData* data, guint info, guint time, gpointer control);
  static gboolean OnDeleteEvent(GtkWidget* widget, GdkEvent* event, gpointer view);
  static gboolean OnDrawPicture(GtkWidget* widget, cairo_t* cr, gpointer data);
  void ShowText(Item& item);
  static void OnEntryChanged(GtkEditable* editable, gpointer data);
  static void OnEntryInsert(GtkEditable* editable, gchar* text, gint length, gint* position,
                            gpointer data);
  static void OnEntryDelete(GtkEditable* editable, gint start, gint end, gpointer data);
  static void OnBufferChanged(GtkTextBuffer* buffer, gpointer data);
  static void OnBufferDelete(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end,
                             gpointer data);
  static void OnBufferInsert(GtkTextBuffer* buffer, GtkTextIter* where, gchar* text, gint length,
                             gpointer data);
  static void OnButtonClicked(GtkButton* button, gpointer data);
  static void OnCheckToggled(GtkToggleButton* button, gpointer data);
  static void OnComboChanged(GtkComboBox* combo, gpointer data);
  static gboolean OnDrawCaption(GtkWidget* widget, cairo_t* cr, gpointer data);
  static void OnClientAllocate(GtkWidget* widget, GdkRectangle* area, gpointer view);
  static void OnMoveFocus(GtkWindow* window, GtkDirectionType direction, gpointer view);
  static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer view);
  // The control whose widget is widget or holds it; null when none.
  TControl* ControlOf(GtkWidget* widget) const;

  TForm& form_;
  GtkWidget* window_ = nullptr;
  GtkWidget* client_ = nullptr;
  GtkWidget* menuBar_ = nullptr;
  GtkAccelGroup* accelerators_ = nullptr;
  std::map<const TControl*, Item> items_;
  int writing_ = 0;
  // Alt+letter of controls without a caption; the window must forget them before it goes.
  std::vector<std::pair<guint, GtkWidget*>>
      mnemonics_;  // program writes in progress: widget signals are ours, not the user's
};

}  // namespace platform

namespace platform {

// A caption with '&' mnemonics ("&Print", "Fish && Chips") in GTK's form ("_Print",
// "Fish & Chips"), underscores kept as text.
std::string GtkMnemonic(const std::string& caption);

// "Ctrl+O", "Ctrl+Shift+P", "F1" in GTK's accelerator form ("<Control>o"); "" for none.
std::string GtkAccelerator(const std::string& shortcut);

// Tops of the lines of a vertical caption: the lines of its layout squeezed, when they do not
// fit, so that the last line ends at the label's bottom. lineHeight is the layout's own
// pitch, in pixels.
std::vector<int> CaptionLineTops(int lines, int lineHeight, int labelHeight);

}  // namespace platform
