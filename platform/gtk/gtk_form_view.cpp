/*
 * Builds a GTK window from a TForm and keeps the two in step. The constructor creates one widget
 * set per control and records it in items_ under the control's address. Each Item holds the
 * control, the view and its outer and inner widgets, and its address is the data passed to the GTK
 * signal handlers. Model changes come in through ControlChanged once SetView has registered the
 * view. User actions go out through the handlers as User* calls on the model. The writing_ count
 * keeps the view's own writes from being reported back as user input.
 */
#include "platform/gtk/gtk_form_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text/display_text.h"

namespace platform {
namespace {

// The smallest client area of a sizeable form, and what a window's frame takes of the screen.
constexpr int kSmallestClient = 160;
constexpr int kFrameRoom = 64;

// The installed families closest to the ones the form names: a sans for the dialog font and
// the card captions, a monospace for Courier.
std::string FamilyFor(const std::string& name) {
  // Any name containing Courier, such as "Courier New", maps to the monospace family; every other
  // name, the empty one included, maps to the sans.
  if (name.find("Courier") != std::string::npos) return "DejaVu Sans Mono";
  return "DejaVu Sans";
}

// Formats the size with two decimals and a pt unit, as CSS expects: 8.25 points gives "8.25pt".
std::string PointSize(const TFont& font) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fpt", font.Points());
  return text;
}

// Widget sizes come from the model alone: the theme's minimum heights and paddings go, so
// that a widget asked for 177 x 21 gets 177 x 21.
std::string StyleSheet(const TForm& form) {
  // Every rule is scoped by the window's widget name, which the constructor sets. The sheet is
  // added for the whole screen, yet it only reaches this form's widgets: a form named Main gives
  // selectors such as "#Main entry".
  const std::string w = "#" + form.Name();
  std::string css = w + ", " + w + " * { font-family: \"" + FamilyFor(form.Font().name) +
                    "\"; font-size: " + PointSize(form.Font()) + "; }\n";
  css += w + " entry, " + w + " button, " + w +
         " combobox button { min-height: 0; min-width: 0; padding-top: 0; padding-bottom: 0; }\n";
  css += w + " button { padding-left: 1px; padding-right: 1px; }\n";
  css += w + " entry { padding-left: 3px; padding-right: 3px; }\n";
  css += w + " combobox button { padding-left: 4px; padding-right: 2px; }\n";
  css += w + " combobox arrow { min-width: 10px; min-height: 10px; }\n";
  css += w + " checkbutton { min-height: 0; padding: 0; }\n";
  css += w + " checkbutton check { min-width: 13px; min-height: 13px; margin: 0 4px 0 1px; }\n";
  css += w + " scrollbar slider { min-width: 6px; }\n";
  // A control that needs the user's attention (a resolution that differs from the printer's).
  css += w + " .kelvane-warning, " + w +
         " .kelvane-warning * { color: #b00000; font-weight: bold; }\n";
  // A control with its own font gets an id rule placed after the form's rule, with equal
  // specificity, so the later rule wins for it and for its inner widgets. A control whose font
  // name is empty keeps the form's font.
  for (const TControl* c : form.AllControls()) {
    if (c->Font().name.empty()) continue;
    const std::string id = "#" + c->Name();
    css += id + ", " + id + " * { font-family: \"" + FamilyFor(c->Font().name) +
           "\"; font-size: " + PointSize(c->Font()) + "; }\n";
  }
  return css;
}

// Returns a new pixbuf that the caller must unref, or null for an empty icon; argb holds width
// times height pixels, row by row.
GdkPixbuf* PixbufOf(const TIcon& icon) {
  if (icon.width <= 0 || icon.height <= 0) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < icon.height; ++y)
    for (int x = 0; x < icon.width; ++x) {
      // Each pixel is 0xAARRGGBB and is rewritten in the pixbuf's RGBA byte order, honouring its
      // row stride: 0x80FF0000 becomes the bytes FF 00 00 80.
      const uint32_t p = icon.argb[static_cast<size_t>(y) * icon.width + x];
      guchar* out = pixels + y * stride + x * 4;
      out[0] = static_cast<guchar>(p >> 16);
      out[1] = static_cast<guchar>(p >> 8);
      out[2] = static_cast<guchar>(p);
      out[3] = static_cast<guchar>(p >> 24);
    }
  return pixbuf;
}

// Returns the whole buffer as UTF-8, hidden text included, or an empty string if GTK hands back
// null.
std::string BufferText(GtkTextBuffer* buffer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Bytes of the buffer's text before iter.
size_t BufferBytesBefore(GtkTextBuffer* buffer, const GtkTextIter* iter) {
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(buffer, &start);
  // Counts bytes, not characters, because Insertable and UserMayDelete take byte positions into
  // the same UTF-8 text.
  gchar* before = gtk_text_buffer_get_text(buffer, &start, iter, TRUE);
  const size_t n = std::strlen(before);
  g_free(before);
  return n;
}

// The letter a caption marks with '&' ("&Resolution": r), 0 when none.
guint MnemonicKey(const std::string& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    // A doubled '&' is a literal ampersand and is skipped, so "Save && Quit" has no key. A lone
    // '&' at the end also gives 0, because the loop stops before the last character.
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    // Lower-cased so that the key matches the keyval GTK reports for Alt with the letter;
    // g_ascii_tolower changes only ASCII letters.
    return gdk_unicode_to_keyval(
        static_cast<guint32>(g_ascii_tolower(static_cast<gchar>(caption[i + 1]))));
  }
  return 0;
}

// Drops each '&' that has a character after it and keeps that character: "&Resolution" gives
// "Resolution", "A && B" gives "A & B", and a trailing '&' stays.
std::string WithoutMnemonic(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

// A control anchored right or bottom follows the window's size. OnClientAllocate then lays it out,
// rather than its designed fixed position.
bool Stretches(const TControl& control) {
  return control.Anchors().right || control.Anchors().bottom;
}

}  // namespace

GtkFormView::GtkFormView(TForm& form) : form_(form) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, form.Name().c_str());
  gtk_window_set_title(GTK_WINDOW(window_), form.Caption().c_str());
  gtk_window_set_resizable(GTK_WINDOW(window_), form.Border() == BorderStyle::Sizeable);
  if (GdkPixbuf* icon = PixbufOf(form.Icon())) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }
  // GTK can destroy the window by itself once the form closes. Clearing these pointers lets
  // ControlChanged, BuildMenu and the destructor see that the widgets are gone and leave them
  // alone.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* view = static_cast<GtkFormView*>(data);
                     view->window_ = nullptr;
                     view->client_ = nullptr;
                     view->menuBar_ = nullptr;
                   }),
                   this);
  // Closing asks the form, which may keep the window open.
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDeleteEvent), this);
  // MenuItemWidget registers shortcuts in this group, so the group must exist before BuildMenu
  // runs.
  accelerators_ = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators_);

  GtkCssProvider* css = gtk_css_provider_new();
  const std::string sheet = StyleSheet(form);
  // A null GError means a sheet that fails to parse is silently ignored. Once added, the screen
  // holds its own reference to the provider, so ours is dropped straight away.
  gtk_css_provider_load_from_data(css, sheet.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  // The menu bar stands above the client area, which keeps the form's size to the pixel.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);
  gtk_widget_show(column);
  menuBar_ = gtk_menu_bar_new();
  gtk_box_pack_start(GTK_BOX(column), menuBar_, FALSE, FALSE, 0);
  BuildMenu();
  client_ = gtk_fixed_new();
  // The client area gets its own name, so the form's "#name entry" rules still reach the widgets
  // put inside it.
  gtk_widget_set_name(client_, (form.Name() + "-client").c_str());
  const bool sizeable = form.Border() == BorderStyle::Sizeable;
  const int width = form.Bounds().width, height = form.Bounds().height;
  if (sizeable) {
    // As small as a window sensibly gets; the controls that stretch are placed at every size.
    gtk_widget_set_size_request(client_, std::min(width, kSmallestClient),
                                std::min(height, kSmallestClient));
    // Connected after the default handler has placed the fixed's children, so OnClientAllocate's
    // positions for the stretching controls are the ones that stay.
    g_signal_connect_after(client_, "size-allocate", G_CALLBACK(OnClientAllocate), this);
  } else {
    // A form without a sizeable border gets a client area of exactly its designed size.
    gtk_widget_set_size_request(client_, width, height);
  }
  // Only a sizeable form's client area expands and fills as the window grows.
  gtk_box_pack_start(GTK_BOX(column), client_, sizeable, sizeable, 0);
  gtk_widget_show(client_);
  // The controls are built after client_ exists, since Build compares a control's parent with
  // client_ and registers mnemonics on window_.
  for (TControl* child : form.Children()) Build(*child, client_);
  // A form that takes dropped files becomes a drop target over the whole window, with the form
  // itself as the receiving control.
  if (form.OnDropFiles) MakeDropTarget(window_, &form);
  if (sizeable) {
    // The form's size when the screen has room for it, else the screen's.
    int fitWidth = width, fitHeight = height;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
      monitor = gdk_display_get_monitor(display, 0);
    // Example: with a work area of 1366 x 728 and a form of 800 x 900, fitWidth stays 800 and
    // fitHeight becomes min(900, 664) = 664.
    if (monitor) {
      GdkRectangle area;
      gdk_monitor_get_workarea(monitor, &area);
      // Room for the window's frame and title bar.
      fitWidth = std::min(width, area.width - kFrameRoom);
      fitHeight = std::min(height, area.height - kFrameRoom);
    }
    // Never below the client's minimum, so even a very small screen still gives at least 160 x
    // 160.
    gtk_window_set_default_size(GTK_WINDOW(window_), std::max(fitWidth, kSmallestClient),
                                std::max(fitHeight, kSmallestClient));
  }
  // Tab follows the form's order; Escape and Ctrl+W close a form that asks for them.
  g_signal_connect(window_, "move-focus", G_CALLBACK(OnMoveFocus), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);
  // The form learns of the view only once every widget and Item exists.
  form.SetView(this);
}

void GtkFormView::OnClientAllocate(GtkWidget*, GdkRectangle* area, gpointer data) {
  auto* view = static_cast<GtkFormView*>(data);
  // dx and dy are how far the allocated client area exceeds the form's designed size, negative
  // when it is smaller: a 500-wide area for a 400-wide form gives dx = 100.
  const int dx = area->width - view->form_.Bounds().width;
  const int dy = area->height - view->form_.Bounds().height;
  // Only the form's direct children are placed here, matching Build, which shrinks a stretching
  // control's request only when its parent is client_.
  for (TControl* c : view->form_.Children()) {
    if (!Stretches(*c)) continue;
    GtkWidget* widget = view->WidgetOf(*c);
    if (!widget || !gtk_widget_get_visible(widget)) continue;
    const TBounds b = AnchoredBounds(c->Bounds(), c->Anchors(), dx, dy);
    // The area's origin is added because child allocations are in window coordinates. Sizes are
    // kept at least 1 pixel, so a squeezed control never gets a zero or negative size.
    GtkAllocation child = {area->x + b.left, area->y + b.top, std::max(b.width, 1),
                           std::max(b.height, 1)};
    gtk_widget_size_allocate(widget, &child);
  }
}

// Walks up from the widget through its parents and, for each ancestor, scans items_ for an Item
// whose inner or outer widget it is. So focus inside a combo's entry or a memo's text view still
// finds the control; null when none matches, as with no focus at all.
TControl* GtkFormView::ControlOf(GtkWidget* widget) const {
  for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w))
    for (const auto& [control, item] : items_)
      if (item.inner == w || item.outer == w) return item.control;
  return nullptr;
}

// Only Tab and Shift+Tab are redirected; arrow-key focus moves keep GTK's behaviour.
void GtkFormView::OnMoveFocus(GtkWindow* window, GtkDirectionType direction, gpointer data) {
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return;
  auto* view = static_cast<GtkFormView*>(data);
  // from is null when focus is outside every control; NextTabStop then chooses where to start.
  const TControl* from = view->ControlOf(gtk_window_get_focus(window));
  TControl* next =
      view->form_.NextTabStop(from, direction == GTK_DIR_TAB_FORWARD, [view](const TControl& c) {
        GtkWidget* w = view->WidgetOf(c);
        return w && gtk_widget_is_visible(w) && gtk_widget_is_sensitive(w);
      });
  // With no acceptable next control, GTK's own focus move goes ahead.
  if (!next) return;
  const Item& item = view->items_.at(next);
  // A control without an inner widget takes focus on its outer one.
  gtk_widget_grab_focus(item.inner ? item.inner : item.outer);
  // Stops GTK's own move, which follows widget order and would override the form's order.
  g_signal_stop_emission_by_name(window, "move-focus");
}

gboolean GtkFormView::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* view = static_cast<GtkFormView*>(data);
  if (!view->form_.ClosesOnEscape()) return FALSE;
  // Masking with the default modifier set ignores locks such as Caps Lock and Num Lock, so Escape
  // and Ctrl+W still match with them on. The upper-case W covers the keyval Caps Lock can give.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const bool escape = event->keyval == GDK_KEY_Escape && modifiers == 0;
  const bool ctrlW =
      (event->keyval == GDK_KEY_w || event->keyval == GDK_KEY_W) && modifiers == GDK_CONTROL_MASK;
  if (!escape && !ctrlW) return FALSE;
  view->form_.UserClose();
  // TRUE consumes the key whether or not the form actually closes.
  return TRUE;
}

GtkFormView::~GtkFormView() {
  // The form and its controls are detached first, so nothing calls ControlChanged on a view being
  // torn down.
  form_.SetView(nullptr);
  for (auto& [control, item] : items_) item.control->SetView(nullptr);
  // If GTK has already destroyed the window, its widgets and mnemonics went with it; only a live
  // window is cleaned up here.
  if (window_) {
    for (const auto& [key, widget] : mnemonics_)
      gtk_window_remove_mnemonic(GTK_WINDOW(window_), key, widget);
    gtk_widget_destroy(window_);
  }
  // Drops the reference from gtk_accel_group_new; the window held its own reference to the group.
  if (accelerators_) g_object_unref(accelerators_);
}

// Turns '&' marks into GTK's '_' marks: a literal '_' is doubled, "&&" becomes "&" and "&Q"
// becomes "_Q", so "Save_As && &Quit" gives "Save__As & _Quit". A trailing '&' is copied as it is.
std::string GtkMnemonic(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&' && i + 1 < caption.size()) {
      ++i;
      out += caption[i] == '&' ? "&" : "_" + std::string(1, caption[i]);
    } else {
      out += c;
    }
  }
  return out;
}

// Converts "Ctrl+Shift+S" into "<Control><Shift>s" for gtk_accelerator_parse. Modifiers are
// recognised only in the order Ctrl, Shift, Alt. A one-character key is lower-cased, while longer
// key names such as F5 pass unchanged.
std::string GtkAccelerator(const std::string& shortcut) {
  std::string out;
  std::string rest = shortcut;
  for (const auto& [name, modifier] : {std::pair<const char*, const char*>{"Ctrl+", "<Control>"},
                                       {"Shift+", "<Shift>"},
                                       {"Alt+", "<Alt>"}}) {
    if (rest.rfind(name, 0) == 0) {
      out += modifier;
      rest = rest.substr(std::strlen(name));
    }
  }
  if (rest.size() == 1)
    rest[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
  // An empty or modifier-only shortcut gives an empty string, which MenuItemWidget takes as no
  // accelerator.
  return rest.empty() ? "" : out + rest;
}

// Returns each line's top in pixels within a label labelHeight high. Lines that fit are lineHeight
// apart; lines that do not fit get a smaller pitch, so the last top is labelHeight minus
// lineHeight. Zero or fewer lines give an empty list.
std::vector<int> CaptionLineTops(int lines, int lineHeight, int labelHeight) {
  std::vector<int> tops;
  if (lines <= 0) return tops;
  // Squeezed lines overlap a little in their empty space above and below the letters; the
  // last one ends at the label's bottom.
  const double pitch = lines * lineHeight <= labelHeight || lines == 1
                           ? lineHeight
                           : static_cast<double>(labelHeight - lineHeight) / (lines - 1);
  // Example: 5 lines of 16 in a 60-high label need 80, so the pitch is (60 - 16) / 4 = 11 and the
  // tops are 0, 11, 22, 33, 44; rounding is to the nearest pixel.
  for (int i = 0; i < lines; ++i) tops.push_back(static_cast<int>(i * pitch + 0.5));
  return tops;
}

// Rebuilds the whole bar from form_.Menu, destroying the old items first. It runs from the
// constructor and on every Menu change the form reports; it does nothing once the window is gone.
void GtkFormView::BuildMenu() {
  if (!menuBar_) return;
  GList* old = gtk_container_get_children(GTK_CONTAINER(menuBar_));
  for (GList* w = old; w; w = w->next) gtk_widget_destroy(GTK_WIDGET(w->data));
  g_list_free(old);
  for (TMenuItem& item : form_.Menu)
    gtk_menu_shell_append(GTK_MENU_SHELL(menuBar_), MenuItemWidget(item));
  // An empty menu hides the bar, so it takes no height away from the client area.
  gtk_widget_set_visible(menuBar_, !form_.Menu.empty());
  if (!form_.Menu.empty()) gtk_widget_show_all(menuBar_);
}

// Builds one item recursively. An empty caption is a separator. An item with children gets a
// submenu that shares the window's accelerator group, so shortcuts deep in the menus still fire
// from the window.
GtkWidget* GtkFormView::MenuItemWidget(TMenuItem& item) {
  if (item.caption.empty()) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_mnemonic(GtkMnemonic(item.caption).c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  if (!item.items.empty()) {
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators_);
    for (TMenuItem& child : item.items)
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), MenuItemWidget(child));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
  }
  const std::string accelerator = GtkAccelerator(item.shortcut);
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
  // key stays 0 when the shortcut is empty or GTK cannot parse it, and then no accelerator is
  // added.
  if (!accelerator.empty()) gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
  if (key != 0)
    gtk_widget_add_accelerator(widget, "activate", accelerators_, key, modifiers,
                               GTK_ACCEL_VISIBLE);
  // The item's address is the callback data, so the TMenuItem objects in form_.Menu must stay
  // where they are until the menu is rebuilt or the window is gone.
  if (item.OnClick)
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                       static_cast<TMenuItem*>(data)->UserClick();
                     }),
                     &item);
  return widget;
}

void GtkFormView::MakeDropTarget(GtkWidget* widget, TControl* control) {
  // GTK_DEST_DEFAULT_ALL lets GTK handle highlighting, accepting the drop and requesting the data,
  // which then arrives in OnDragDataReceived with the control as its data.
  gtk_drag_dest_set(widget, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_add_uri_targets(widget);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(OnDragDataReceived), control);
}

void GtkFormView::OnDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                     GtkSelectionData* data, guint, guint time, gpointer control) {
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    // URIs that g_filename_from_uri cannot turn into a local path are skipped.
    for (gchar** u = uris; *u; ++u)
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    g_strfreev(uris);
  }
  // An entry would insert the URI as text: the control's handler decides instead.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // Success is reported only when at least one path was found, and the source is never asked to
  // delete anything, matching the copy action.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  // The control is called only when there is at least one path, after the drag has been finished.
  if (!paths.empty()) static_cast<TControl*>(control)->UserDropFiles(paths);
}

gboolean GtkFormView::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* view = static_cast<GtkFormView*>(data);
  view->form_.UserClose();
  // TRUE always stops GTK's default destroy, so closing goes only through the form's UserClose.
  return TRUE;  // the window system destroys the window once the form has closed
}

gboolean GtkFormView::OnDrawPicture(GtkWidget* widget, cairo_t* cr, gpointer data) {
  Item& item = *static_cast<Item*>(data);
  auto* image = dynamic_cast<TImage*>(item.control);
  if (!image) return FALSE;
  const TPicture& p = image->Picture();
  if (p.width <= 0 || p.height <= 0) return FALSE;
  // The surface is rebuilt on every draw. RGB24 ignores the top byte of each native 32-bit pixel,
  // so the picture's alpha is not used.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
  // Flushing before writing directly into the surface's data, and marking it dirty afterwards, is
  // what cairo requires for direct pixel access.
  cairo_surface_flush(surface);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Copied row by row because the surface's stride can be wider than width times 4.
  for (int y = 0; y < p.height; ++y)
    std::memcpy(pixels + static_cast<long>(y) * stride, &p.argb[static_cast<size_t>(y) * p.width],
                static_cast<size_t>(p.width) * 4);
  cairo_surface_mark_dirty(surface);
  if (image->Proportional()) {
    // Zoomed to fit, centred; at its own size it is drawn pixel for pixel.
    const double width = gtk_widget_get_allocated_width(widget);
    const double height = gtk_widget_get_allocated_height(widget);
    // Example: a 200 x 100 picture in a 300 x 300 widget gives scale 1.5, so it is drawn 300 x 150
    // and moved down floor(150 / 2) = 75.
    const double scale = std::min(width / p.width, height / p.height);
    cairo_translate(cr, std::floor((width - p.width * scale) / 2),
                    std::floor((height - p.height * scale) / 2));
    cairo_scale(cr, scale, scale);
  }
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(surface);
  return FALSE;
}

// Returns the outer widget, the one put in the fixed and shown or hidden; null for a control this
// view did not build.
GtkWidget* GtkFormView::WidgetOf(const TControl& control) const {
  const auto it = items_.find(&control);
  return it == items_.end() ? nullptr : it->second.outer;
}

void GtkFormView::Build(TControl& control, GtkWidget* parentFixed) {
  // operator[] creates the entry, and GTK keeps its address as signal data, so items_ must neither
  // move nor erase entries while the window lives.
  Item& item = items_[&control];
  item.control = &control;
  item.view = this;
  const TBounds& b = control.Bounds();
  gpointer data = &item;

  if (auto* panel = dynamic_cast<TPanel*>(&control)) {
    // A raised bevel under the panel's controls.
    item.outer = item.holder = gtk_fixed_new();
    // holder is the fixed that receives the panel's children; a panel has no inner widget, so
    // hints and drops go to its outer widget.
    GtkWidget* bevel = gtk_drawing_area_new();
    gtk_widget_set_size_request(bevel, b.width, b.height);
    g_signal_connect(bevel, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer) {
                       const double width = gtk_widget_get_allocated_width(w);
                       const double height = gtk_widget_get_allocated_height(w);
                       cairo_set_line_width(cr, 1);
                       // White along the left and top, grey along the right and bottom; the
                       // half-pixel offsets put the 1-pixel lines on whole pixels.
                       cairo_set_source_rgb(cr, 1, 1, 1);
                       cairo_move_to(cr, 0.5, height - 1);
                       cairo_line_to(cr, 0.5, 0.5);
                       cairo_line_to(cr, width - 1, 0.5);
                       cairo_stroke(cr);
                       cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
                       cairo_move_to(cr, width - 0.5, 0);
                       cairo_line_to(cr, width - 0.5, height - 0.5);
                       cairo_line_to(cr, 0, height - 0.5);
                       cairo_stroke(cr);
                       return FALSE;
                     }),
                     nullptr);
    // The bevel is put in first, so the children added later are drawn above it.
    gtk_fixed_put(GTK_FIXED(item.holder), bevel, 0, 0);
    for (TControl* child : panel->Children()) Build(*child, item.holder);
  } else if (dynamic_cast<TLabel*>(&control)) {
    // Labels are drawn by OnDrawCaption, which places the lines itself; see CaptionLineTops.
    item.outer = item.inner = gtk_drawing_area_new();
    g_signal_connect(item.inner, "draw", G_CALLBACK(OnDrawCaption), data);
  } else if (dynamic_cast<TImage*>(&control)) {
    item.outer = item.inner = gtk_drawing_area_new();
    g_signal_connect(item.inner, "draw", G_CALLBACK(OnDrawPicture), data);
  } else if (auto* button = dynamic_cast<TButton*>(&control)) {
    item.outer = item.inner =
        gtk_button_new_with_mnemonic(GtkMnemonic(button->MnemonicCaption()).c_str());
    g_signal_connect(item.inner, "clicked", G_CALLBACK(OnButtonClicked), data);
  } else if (auto* memo = dynamic_cast<TMemo*>(&control)) {
    item.outer = gtk_scrolled_window_new(nullptr, nullptr);
    // EXTERNAL: no horizontal scroll bar, and the text's width never widens the memo (and
    // with it the window), whatever a line holds.
    gtk_scrolled_window_set_policy(
        GTK_SCROLLED_WINDOW(item.outer), GTK_POLICY_EXTERNAL,
        memo->VerticalScrollBar() ? GTK_POLICY_ALWAYS : GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(item.outer), GTK_SHADOW_IN);
    // A scroll bar that is always there, not one that appears under the pointer.
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(item.outer),
                                              !memo->VerticalScrollBar());
    item.inner = gtk_text_view_new();
    // Wraps at word boundaries, falling back to single characters for a word longer than a line.
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(item.inner), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(item.inner), !memo->ReadOnly());
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(item.inner), 2);
    // Tab moves to the next control, as in every other field of the form.
    gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(item.inner), FALSE);
    // The text view is the inner widget that takes focus, edits and drops; the scrolled window is
    // what gets placed and sized.
    gtk_container_add(GTK_CONTAINER(item.outer), item.inner);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(item.inner));
    // insert-text and delete-range are checked before the buffer changes; changed then reports the
    // result.
    g_signal_connect(buffer, "insert-text", G_CALLBACK(OnBufferInsert), data);
    g_signal_connect(buffer, "delete-range", G_CALLBACK(OnBufferDelete), data);
    g_signal_connect(buffer, "changed", G_CALLBACK(OnBufferChanged), data);
  } else if (dynamic_cast<TEdit*>(&control)) {
    item.outer = item.inner = gtk_entry_new();
    // One character as the natural width, so the size request set later in Build alone decides the
    // entry's width.
    gtk_entry_set_width_chars(GTK_ENTRY(item.inner), 1);
    g_signal_connect(item.inner, "insert-text", G_CALLBACK(OnEntryInsert), data);
    g_signal_connect(item.inner, "delete-text", G_CALLBACK(OnEntryDelete), data);
    g_signal_connect(item.inner, "changed", G_CALLBACK(OnEntryChanged), data);
  } else if (auto* box = dynamic_cast<TCheckBox*>(&control)) {
    item.outer = item.inner = gtk_check_button_new_with_label(box->Caption().c_str());
    g_signal_connect(item.inner, "toggled", G_CALLBACK(OnCheckToggled), data);
  } else if (auto* combo = dynamic_cast<TComboBox*>(&control)) {
    // The drop-down style adds an entry inside the combo, so the user can also type free text.
    item.outer = item.inner = combo->Style() == ComboStyle::DropDown
                                  ? gtk_combo_box_text_new_with_entry()
                                  : gtk_combo_box_text_new();
    // Long entries are shortened with an ellipsis rather than widening the box.
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(item.inner));
    for (GList* c = cells; c; c = c->next)
      g_object_set(c->data, "ellipsize", PANGO_ELLIPSIZE_END, "width-chars", 1, nullptr);
    g_list_free(cells);
    g_signal_connect(item.inner, "changed", G_CALLBACK(OnComboChanged), data);
  } else {
    // Any other control gets an empty fixed that only holds its place and size.
    item.outer = gtk_fixed_new();
  }

  // These names are the ids that StyleSheet uses, so per-control fonts reach the widget.
  gtk_widget_set_name(item.outer, control.Name().c_str());
  if (item.inner && item.inner != item.outer)
    gtk_widget_set_name(item.inner, control.Name().c_str());
  int left = b.left, top = b.top;
  // Only stretching controls put straight on a sizeable form's client area are handled this way;
  // controls in a panel, or on a fixed-size form, keep their designed size and position.
  if (Stretches(control) && form_.Border() == BorderStyle::Sizeable && parentFixed == client_) {
    // Placed by OnClientAllocate at every size: here it only must not hold the window at the
    // form's size.
    gtk_widget_set_size_request(item.outer, 1, 1);
    // The real position comes from OnClientAllocate, which adds it to the client's origin.
    left = top = 0;
  } else {
    gtk_widget_set_size_request(item.outer, b.width, b.height);
  }
  if (!control.Label().empty() && item.inner) {
    // A control without a caption: its name for screen readers, and Alt with its letter.
    if (AtkObject* accessible = gtk_widget_get_accessible(item.inner))
      atk_object_set_name(accessible, WithoutMnemonic(control.Label()).c_str());
    if (const guint key = MnemonicKey(control.Label())) {
      gtk_window_add_mnemonic(GTK_WINDOW(window_), key, item.inner);
      // Kept so the destructor can remove the mnemonic from the window.
      mnemonics_.emplace_back(key, item.inner);
    }
  }
  if (item.inner && !control.TabStop()) {
    // Not a tab stop: Tab passes it by (OnMoveFocus goes by the form's order). A read-only
    // memo still takes a click, so that its text can be selected and copied.
    const auto* memo = dynamic_cast<const TMemo*>(&control);
    // Other controls that are not tab stops cannot take focus at all, not even by a click.
    if (!memo || !memo->ReadOnly()) gtk_widget_set_can_focus(item.inner, FALSE);
  }
  // Drops go to the widget that would otherwise receive the text, such as the text view inside a
  // memo's scrolled window.
  if (control.OnDropFiles) MakeDropTarget(item.inner ? item.inner : item.outer, &control);
  gtk_fixed_put(GTK_FIXED(parentFixed), item.outer, left, top);
  gtk_widget_show_all(item.outer);
  control.SetView(this);
  // Pushes the model's current values into the new widgets. Properties a control type does not use
  // fall through ControlChanged's casts without effect, while Caption is already set when the
  // widget is made.
  for (ControlProperty p : {ControlProperty::Items, ControlProperty::ItemIndex,
                            ControlProperty::Text, ControlProperty::Checked, ControlProperty::Hint,
                            ControlProperty::Visible, ControlProperty::Warning})
    ControlChanged(control, p);
}

// Writes the control's shown text into its entry or text view. The writing_ count keeps the change
// handlers from taking this as the user's edit.
void GtkFormView::ShowText(Item& item) {
  auto* edit = dynamic_cast<TCustomEdit*>(item.control);
  if (!edit) return;
  const std::string shown = edit->ShownText();
  ++writing_;
  if (GTK_IS_ENTRY(item.inner)) {
    gtk_entry_set_text(GTK_ENTRY(item.inner), shown.c_str());
  } else if (GTK_IS_TEXT_VIEW(item.inner)) {
    // A memo's text goes to GTK through ToLf, and its changes come back through ToCrLf in
    // OnBufferChanged.
    const std::string lf = ToLf(shown);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(item.inner)), lf.c_str(),
                             static_cast<gint>(lf.size()));
  }
  --writing_;
}

void GtkFormView::ControlChanged(TControl& control, ControlProperty what) {
  // Once the window is destroyed, there is nothing left to update.
  if (!window_) return;
  // The form itself has only a title and a menu in the view.
  if (&control == &form_) {
    if (what == ControlProperty::Caption)
      gtk_window_set_title(GTK_WINDOW(window_), form_.Caption().c_str());
    if (what == ControlProperty::Menu) BuildMenu();
    return;
  }
  const auto it = items_.find(&control);
  if (it == items_.end()) return;
  Item& item = it->second;
  // Raised around the whole switch, because setting an entry, check or combo fires its handlers at
  // once. It is a count, so the nested rise in ShowText stays covered.
  ++writing_;
  switch (what) {
    case ControlProperty::Visible:
      gtk_widget_set_visible(item.outer, control.Visible());
      break;
    case ControlProperty::Hint:
      // A null tooltip removes it, so clearing ShowHint or the hint takes the tooltip away.
      gtk_widget_set_tooltip_text(
          item.inner ? item.inner : item.outer,
          control.ShowHint() && !control.Hint().empty() ? control.Hint().c_str() : nullptr);
      break;
    case ControlProperty::Text:
      ShowText(item);
      break;
    case ControlProperty::Warning: {
      // This class is the one the StyleSheet rule colours red and bold, for the control and its
      // children.
      GtkStyleContext* style = gtk_widget_get_style_context(item.outer);
      if (control.Warning())
        gtk_style_context_add_class(style, "kelvane-warning");
      else
        gtk_style_context_remove_class(style, "kelvane-warning");
      break;
    }
    case ControlProperty::Picture:
      gtk_widget_queue_draw(item.outer);
      break;
    case ControlProperty::Focus:
      if (item.inner) gtk_widget_grab_focus(item.inner);
      break;
    case ControlProperty::Menu:
      break;
    case ControlProperty::Caption:
      if (dynamic_cast<TLabel*>(&control)) {
        gtk_widget_queue_draw(item.outer);
      } else if (GTK_IS_BUTTON(item.inner)) {
        if (auto* button = dynamic_cast<TButton*>(&control))
          gtk_button_set_label(GTK_BUTTON(item.inner),
                               GtkMnemonic(button->MnemonicCaption()).c_str());
      }
      break;
    case ControlProperty::Checked:
      if (auto* box = dynamic_cast<TCheckBox*>(&control))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(item.inner), box->Checked());
      break;
    case ControlProperty::Items:
      if (auto* combo = dynamic_cast<TComboBox*>(&control)) {
        // The list is refilled, and control falls through to select the model's index again, since
        // remove_all clears the selection.
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(item.inner));
        for (const std::string& s : combo->Items())
          gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(item.inner), DisplayText(s).c_str());
      }
      [[fallthrough]];
    case ControlProperty::ItemIndex:
      if (auto* combo = dynamic_cast<TComboBox*>(&control)) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(item.inner), combo->ItemIndex());
        // With nothing selected, an editable combo shows the model's free text in its entry.
        if (combo->ItemIndex() < 0 && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(item.inner))) {
          GtkWidget* entry = gtk_bin_get_child(GTK_BIN(item.inner));
          gtk_entry_set_text(GTK_ENTRY(entry), DisplayText(combo->Text()).c_str());
        }
      }
      break;
  }
  --writing_;
}

// Reports the entry's full text after every change that the insert and delete checks let through.
void GtkFormView::OnEntryChanged(GtkEditable* editable, gpointer data) {
  Item& item = *static_cast<Item*>(data);
  if (item.view->writing_) return;
  if (auto* edit = dynamic_cast<TCustomEdit*>(item.control))
    edit->UserEdited(gtk_entry_get_text(GTK_ENTRY(editable)));
}

// Runs before GTK inserts. position counts characters, so it is turned into a byte offset, and
// Insertable returns the part of typed that may go in. If everything fits, GTK inserts as usual.
void GtkFormView::OnEntryInsert(GtkEditable* editable, gchar* text, gint length, gint* position,
                                gpointer data) {
  Item& item = *static_cast<Item*>(data);
  auto* edit = dynamic_cast<TCustomEdit*>(item.control);
  if (item.view->writing_ || !edit) return;
  // A length of -1 means the text is null-terminated.
  const std::string typed(text, length < 0 ? strlen(text) : static_cast<size_t>(length));
  const std::string current = gtk_entry_get_text(GTK_ENTRY(editable));
  const size_t at =
      static_cast<size_t>(g_utf8_offset_to_pointer(current.c_str(), *position) - current.c_str());
  const std::string fits = edit->Insertable(current, at, typed);
  if (fits.size() == typed.size()) return;
  // Past the field's size: take what fits, refuse the rest, and let the form say why.
  g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(OnEntryInsert), data);
  // With this handler blocked, the part that fits is inserted without being checked again, and GTK
  // moves position past it.
  if (!fits.empty())
    gtk_editable_insert_text(editable, fits.c_str(), static_cast<gint>(fits.size()), position);
  g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(OnEntryInsert), data);
  // Stops the original insertion of the whole typed text.
  g_signal_stop_emission_by_name(editable, "insert-text");
  gtk_widget_error_bell(GTK_WIDGET(editable));
  // Example: "1234" with "xy" typed at byte 2, where only "x" fits, ends as "12x34", and the form
  // is told "12xy34", the text the user tried to make.
  edit->UserRefused(current.substr(0, at) + typed + current.substr(at));
}

void GtkFormView::OnEntryDelete(GtkEditable* editable, gint start, gint end, gpointer data) {
  Item& item = *static_cast<Item*>(data);
  auto* edit = dynamic_cast<TCustomEdit*>(item.control);
  if (item.view->writing_ || !edit) return;
  const std::string current = gtk_entry_get_text(GTK_ENTRY(editable));
  const char* text = current.c_str();
  // End offsets of -1 mean the end of the text; other offsets are characters, turned into bytes
  // for UserMayDelete.
  const auto byteAt = [&](gint chars) {
    return chars < 0 ? current.size()
                     : static_cast<size_t>(g_utf8_offset_to_pointer(text, chars) - text);
  };
  // A refused delete is stopped and rings the error bell; an allowed one goes ahead and is
  // reported through OnEntryChanged.
  if (edit->UserMayDelete(current, byteAt(start), byteAt(end))) return;
  g_signal_stop_emission_by_name(editable, "delete-text");
  gtk_widget_error_bell(GTK_WIDGET(editable));
}

// The buffer holds LF line breaks, so the model is given CR LF text.
void GtkFormView::OnBufferChanged(GtkTextBuffer* buffer, gpointer data) {
  Item& item = *static_cast<Item*>(data);
  if (item.view->writing_) return;
  if (auto* edit = dynamic_cast<TCustomEdit*>(item.control))
    edit->UserEdited(ToCrLf(BufferText(buffer)));
}

void GtkFormView::OnBufferInsert(GtkTextBuffer* buffer, GtkTextIter* where, gchar* text,
                                 gint length, gpointer data) {
  Item& item = *static_cast<Item*>(data);
  auto* edit = dynamic_cast<TCustomEdit*>(item.control);
  if (item.view->writing_ || !edit) return;
  // Works like OnEntryInsert for a memo. Insertable sees the buffer's LF text; only the text
  // passed to UserRefused is converted to CR LF.
  const std::string typed(text, length < 0 ? strlen(text) : static_cast<size_t>(length));
  const std::string current = BufferText(buffer);
  const size_t at = BufferBytesBefore(buffer, where);
  const std::string fits = edit->Insertable(current, at, typed);
  if (fits.size() == typed.size()) return;
  // Inserting through the same iter leaves where after the inserted part, as an insert-text
  // handler is expected to.
  g_signal_handlers_block_by_func(buffer, reinterpret_cast<gpointer>(OnBufferInsert), data);
  if (!fits.empty())
    gtk_text_buffer_insert(buffer, where, fits.c_str(), static_cast<gint>(fits.size()));
  g_signal_handlers_unblock_by_func(buffer, reinterpret_cast<gpointer>(OnBufferInsert), data);
  g_signal_stop_emission_by_name(buffer, "insert-text");
  gtk_widget_error_bell(item.inner);
  edit->UserRefused(ToCrLf(current.substr(0, at) + typed + current.substr(at)));
}

void GtkFormView::OnBufferDelete(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end,
                                 gpointer data) {
  Item& item = *static_cast<Item*>(data);
  auto* edit = dynamic_cast<TCustomEdit*>(item.control);
  if (item.view->writing_ || !edit) return;
  // Both ends of the range become byte offsets into the LF text for UserMayDelete.
  if (edit->UserMayDelete(BufferText(buffer), BufferBytesBefore(buffer, start),
                          BufferBytesBefore(buffer, end)))
    return;
  g_signal_stop_emission_by_name(buffer, "delete-range");
  gtk_widget_error_bell(item.inner);
}

// A click caused while the view itself is writing is not reported to the model.
void GtkFormView::OnButtonClicked(GtkButton*, gpointer data) {
  Item& item = *static_cast<Item*>(data);
  if (item.view->writing_) return;
  if (auto* button = dynamic_cast<TButton*>(item.control)) button->UserClick();
}

// Setting the check from the model in ControlChanged toggles it too; writing_ keeps that from
// being reported as a click.
void GtkFormView::OnCheckToggled(GtkToggleButton*, gpointer data) {
  Item& item = *static_cast<Item*>(data);
  if (item.view->writing_) return;
  if (auto* box = dynamic_cast<TCheckBox*>(item.control)) box->UserClick();
}

void GtkFormView::OnComboChanged(GtkComboBox* combo, gpointer data) {
  Item& item = *static_cast<Item*>(data);
  if (item.view->writing_) return;
  auto* model = dynamic_cast<TComboBox*>(item.control);
  if (!model) return;
  // A chosen item reports its index. With none chosen, an editable combo reports its typed text,
  // and a plain combo reports nothing.
  const int active = gtk_combo_box_get_active(combo);
  if (active >= 0) {
    model->UserSelect(active);
  } else if (gtk_combo_box_get_has_entry(combo)) {
    model->UserTypeText(gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo)))));
  }
}

// Draws a label's caption in the theme's text colour for the widget's current state.
gboolean GtkFormView::OnDrawCaption(GtkWidget* widget, cairo_t* cr, gpointer data) {
  Item& item = *static_cast<Item*>(data);
  auto* label = dynamic_cast<TLabel*>(item.control);
  if (!label) return FALSE;
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  GdkRGBA colour;
  gtk_style_context_get_color(style, gtk_style_context_get_state(style), &colour);
  gdk_cairo_set_source_rgba(cr, &colour);

  // A label whose font name is empty uses the form's font.
  const TFont& font = label->Font().name.empty() ? item.view->form_.Font() : label->Font();
  // The layout is made from the current caption on each draw, so a Caption change only needs a
  // redraw.
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, label->Caption().c_str());
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, FamilyFor(font.name).c_str());
  // In points, so that the desktop's text scaling (the screen's resolution) reaches it.
  pango_font_description_set_size(description, static_cast<gint>(font.Points() * PANGO_SCALE));
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  // Without word wrap, the whole caption is drawn at once from the top-left corner.
  if (!label->WordWrap()) {
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    return FALSE;
  }
  // The caption's letters stand one under the other; when their lines are taller than the
  // label they are drawn closer together, so that the last one (the card's number) shows.
  pango_layout_set_width(layout, width * PANGO_SCALE);
  // Wraps at the widget's width, given in Pango units, and centres each line.
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  const int lines = pango_layout_get_line_count(layout);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  const std::vector<int> tops = CaptionLineTops(lines, lines > 0 ? h / lines : 0, height);
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  int i = 0;
  // Stops after the last line, whether the count or the layout's iterator runs out first, so tops
  // is never read past its end.
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    const int baseline = pango_layout_iter_get_baseline(iter);
    // x keeps Pango's centring. y is the computed top plus the baseline's distance below the
    // line's top, because cairo_move_to sets the baseline for show_layout_line.
    const double x = static_cast<double>(logical.x) / PANGO_SCALE;
    const double y =
        tops[static_cast<size_t>(i)] + static_cast<double>(baseline - logical.y) / PANGO_SCALE;
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
    ++i;
  } while (i < lines && pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  g_object_unref(layout);
  return FALSE;
}

}  // namespace platform
