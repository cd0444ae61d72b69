// The main form shown by GTK: every widget at its control's place and size, program writes
// reaching the widgets, and the user's input in the widgets reaching the handlers.
#include "platform/gtk/gtk_form_view.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "app/preview_form.h"
#include "app/print_job.h"
#include "app/varn_print.h"
#include "app/window_texts.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/text/display_text.h"
#include "tests/app/scripted_dialogs.h"

using namespace kelvane;
using platform::TControl;

namespace {

void Settle() {
  for (int i = 0; i < 50; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(2000);
  }
}

class GtkFormViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = std::make_unique<platform::GtkFormView>(form_);
    gtk_widget_show(view_->Window());
    Settle();
  }
  GtkWidget* W(const TControl& c) { return view_->WidgetOf(c); }
  std::string EntryText(const TControl& c) { return gtk_entry_get_text(GTK_ENTRY(W(c))); }
  GtkTextBuffer* Buffer(const platform::TMemo& memo) {
    return gtk_text_view_get_buffer(GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(W(memo)))));
  }
  std::string MemoText(const platform::TMemo& memo) {
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(Buffer(memo), &a, &b);
    gchar* t = gtk_text_buffer_get_text(Buffer(memo), &a, &b, TRUE);
    std::string s = t;
    g_free(t);
    return s;
  }
  // What a keyboard does: text inserted at the cursor through the widget's own signals.
  void TypeInto(const TControl& c, const std::string& text) {
    if (GTK_IS_ENTRY(W(c))) {
      auto position = static_cast<gint>(gtk_entry_get_text_length(GTK_ENTRY(W(c))));
      gtk_editable_insert_text(GTK_EDITABLE(W(c)), text.c_str(), -1, &position);
    } else {
      GtkTextIter end;
      gtk_text_buffer_get_end_iter(Buffer(dynamic_cast<const platform::TMemo&>(c)), &end);
      gtk_text_buffer_insert_interactive(Buffer(dynamic_cast<const platform::TMemo&>(c)), &end,
                                         text.c_str(), -1, TRUE);
    }
    Settle();
  }

  Tmorvex form_;
  std::unique_ptr<platform::GtkFormView> view_;
};

TEST_F(GtkFormViewTest, WidgetsStandAtTheirControlsPlacesAndSizes) {
  // The client area is the form's; the menu bar stands above it, outside it.
  GtkAllocation window, client, menu;
  gtk_widget_get_allocation(view_->Window(), &window);
  gtk_widget_get_allocation(view_->ClientArea(), &client);
  gtk_widget_get_allocation(view_->MenuBar(), &menu);
  EXPECT_EQ(client.width, 433);
  EXPECT_EQ(client.height, 363);
  EXPECT_EQ(window.width, 433);
  EXPECT_EQ(window.height, 363 + menu.height);
  EXPECT_GT(menu.height, 10);
  EXPECT_EQ(client.y, menu.y + menu.height);
  for (TControl* c : form_.AllControls()) {
    SCOPED_TRACE(c->Name());
    GtkAllocation a;
    gtk_widget_get_allocation(W(*c), &a);
    a.x -= client.x;
    a.y -= client.y;
    int x = c->Bounds().left, y = c->Bounds().top;
    for (const TControl* p = c->Parent(); p && p != &form_; p = p->Parent())
      x += p->Bounds().left, y += p->Bounds().top;
    EXPECT_EQ(a.x, x);
    EXPECT_EQ(a.y, y);
    EXPECT_EQ(a.width, c->Bounds().width);
    // Check boxes keep a few pixels of the theme's height; they stand clear of the memo below.
    if (dynamic_cast<platform::TCheckBox*>(c)) {
      EXPECT_LE(a.height, c->Bounds().height + 5);
      EXPECT_LE(a.y + a.height, form_.printLog.Bounds().top);
    } else {
      EXPECT_EQ(a.height, c->Bounds().height);
    }
  }
  EXPECT_EQ(gtk_window_get_resizable(GTK_WINDOW(view_->Window())), FALSE);
  EXPECT_NE(gtk_window_get_icon(GTK_WINDOW(view_->Window())), nullptr);
}

TEST_F(GtkFormViewTest, ProgramWritesShowInTheWidgets) {
  form_.SetCaption("Kelvane");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(view_->Window())), "Kelvane");
  // A layout made on the original platform: Windows-1252 bytes.
  SetCardField(form_.layout.cards[2].topFile, "caf\xE9.raw");
  SetCardField(form_.layout.cards[3].cardText, "one\r\ntwo");
  form_.layout.cards[3].printFlag = 0;
  form_.cbDotCode.SetItemIndex(1);
  form_.cbDotCodeChange(&form_.cbDotCode);
  Settle();
  EXPECT_EQ(EntryText(form_.Card1File1), "caf\xC3\xA9.raw");
  EXPECT_EQ(MemoText(form_.Card2Text), "one\ntwo");
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(W(form_.Card2Print))));
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(W(form_.cbDotCode))), 1);
  // Showing the bytes does not change them, and writing the box flipped no flag.
  EXPECT_STREQ(form_.layout.cards[2].topFile, "caf\xE9.raw");
  EXPECT_EQ(form_.layout.cards[3].printFlag, 0);
  // The hint names the card shown: pair 2 holds cards 3 and 4.
  gchar* tooltip = gtk_widget_get_tooltip_text(W(form_.Card1File1));
  EXPECT_STREQ(tooltip, "Top Dotcode - Card 3");
  g_free(tooltip);
}

TEST_F(GtkFormViewTest, UserInputInTheWidgetsReachesTheHandlers) {
  TypeInto(form_.Card1File1, "top.raw");
  EXPECT_STREQ(form_.layout.cards[0].topFile, "top.raw");
  TypeInto(form_.Card2Text, "line\nnext");
  EXPECT_STREQ(form_.layout.cards[1].cardText, "line\r\nnext");

  gtk_button_clicked(GTK_BUTTON(W(form_.Card1Print)));
  Settle();
  EXPECT_EQ(form_.layout.cards[0].printFlag, 0);

  gtk_combo_box_set_active(GTK_COMBO_BOX(W(form_.cbDotCode)), 6);
  Settle();
  EXPECT_TRUE(form_.layout.testMode);
  EXPECT_FALSE(gtk_widget_get_visible(W(form_.Card1Text)));
  EXPECT_FALSE(gtk_widget_get_visible(W(form_.Card2Button2)));
  EXPECT_TRUE(gtk_widget_get_visible(W(form_.Card1File1)));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(W(form_.Card1Print))));
  gtk_combo_box_set_active(GTK_COMBO_BOX(W(form_.cbDotCode)), 0);
  Settle();
  EXPECT_TRUE(gtk_widget_get_visible(W(form_.Card1Text)));

  gtk_combo_box_set_active(GTK_COMBO_BOX(W(form_.cbDPI)), 2);
  Settle();
  EXPECT_EQ(form_.layout.printDpi, 1200);
}

TEST_F(GtkFormViewTest, WidgetsTakeAtMost255Bytes) {
  kelvane_test::ScriptedDialogs dialogs;
  // A file name that does not fit is refused whole, with a message, never cut to the name of
  // another file; one that fits is taken.
  TypeInto(form_.Card2File1, std::string(300, 'x'));
  EXPECT_EQ(EntryText(form_.Card2File1), "");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, kStripNameNotTakenMessage);
  TypeInto(form_.Card2File1, std::string(255, 'x'));
  EXPECT_EQ(EntryText(form_.Card2File1), std::string(255, 'x'));
  EXPECT_EQ(std::string(form_.layout.cards[1].topFile), std::string(255, 'x'));
  // A memo counts each line break as CR LF and an e acute as its one Windows-1252 byte; a
  // character is never split.
  TypeInto(form_.Card1Text, std::string(250, 'y') + "\n\n\xC3\xA9");
  EXPECT_EQ(MemoText(form_.Card1Text), std::string(250, 'y') + "\n\n\xC3\xA9");
  EXPECT_EQ(std::string(form_.layout.cards[0].cardText), std::string(250, 'y') + "\r\n\r\n\xE9");
  TypeInto(form_.Card2Text, std::string(251, 'y') + "\n\xE2\x9C\x93");  // UTF-8: 3 bytes
  EXPECT_EQ(MemoText(form_.Card2Text), std::string(251, 'y') + "\n");
  // The box's tooltip says why the check mark was refused.
  gchar* tooltip = gtk_widget_get_tooltip_text(gtk_bin_get_child(GTK_BIN(W(form_.Card2Text))));
  ASSERT_NE(tooltip, nullptr);
  EXPECT_NE(std::string(tooltip).find("has no Windows-1252 byte"), std::string::npos) << tooltip;
  g_free(tooltip);
  EXPECT_EQ(dialogs.messages.size(), 1u);
}

// A text box counts the bytes the layout stores: Windows-1252 holds an e acute in one byte
// where the widget holds two.
TEST_F(GtkFormViewTest, TextBoxesCountTheBytesTheLayoutStores) {
  const std::string legacy = std::string(5, '\xE9') + std::string(250, 'a');  // 255 bytes
  SetCardField(form_.layout.cards[0].cardText, legacy);
  form_.cbDotCodeChange(&form_.cbDotCode);
  Settle();
  GtkTextBuffer* buffer = Buffer(form_.Card1Text);
  ASSERT_EQ(MemoText(form_.Card1Text).size(), 260u);
  TypeInto(form_.Card1Text, "x");  // a 256th byte
  EXPECT_EQ(std::string(form_.layout.cards[0].cardText), legacy);
  // One character taken away, one e acute typed: 255 bytes again, none lost.
  GtkTextIter start, end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  start = end;
  gtk_text_iter_backward_char(&start);
  gtk_text_buffer_delete_interactive(buffer, &start, &end, TRUE);
  Settle();
  EXPECT_EQ(std::string(form_.layout.cards[0].cardText), legacy.substr(0, 254));
  TypeInto(form_.Card1Text, "\xC3\xA9");
  EXPECT_EQ(std::string(form_.layout.cards[0].cardText), legacy.substr(0, 254) + "\xE9");

  // Taking the one byte that is no UTF-8 away would leave "A tilde, copyright sign" (C3 A9),
  // which reads as UTF-8: stored as UTF-8 it would take 256 bytes, so the deletion is refused.
  const std::string tight = "\xC3\xA9\xFF" + std::string(252, 'a');
  SetCardField(form_.layout.cards[1].cardText, tight);
  form_.cbDotCodeChange(&form_.cbDotCode);
  Settle();
  GtkTextBuffer* other = Buffer(form_.Card2Text);
  gtk_text_buffer_get_iter_at_offset(other, &start, 2);
  gtk_text_buffer_get_iter_at_offset(other, &end, 3);
  gtk_text_buffer_delete_interactive(other, &start, &end, TRUE);
  Settle();
  EXPECT_EQ(std::string(form_.layout.cards[1].cardText), tight);
  EXPECT_EQ(MemoText(form_.Card2Text), platform::DisplayText(tight));
}

// The vertical caption, drawn as the window draws it: its ten lines (D O T C O D E - and two
// digits) all inside the 110-pixel label.
TEST_F(GtkFormViewTest, CaptionShowsTheCardNumber) {
  for (const char* caption : {"D O T C O D E - 0 1", "D O T C O D E - 1 2"}) {
    SCOPED_TRACE(caption);
    form_.Card1Label.SetCaption(caption);
    Settle();
    GtkWidget* label = W(form_.Card1Label);
    const int width = gtk_widget_get_allocated_width(label);
    const int height = gtk_widget_get_allocated_height(label);
    ASSERT_EQ(height, 110);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    gtk_widget_draw(label, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (const char* keep = std::getenv("KELVANE_KEEP_CAPTION"))
      cairo_surface_write_to_png(surface, keep);
    // Rows with ink, grouped into runs separated by blank rows: one run per line.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    int runs = 0, lastInkRow = -1;
    bool inRun = false;
    for (int y = 0; y < height; ++y) {
      bool ink = false;
      for (int x = 0; x < width; ++x) ink = ink || data[y * stride + 4 * x + 1] < 128;
      if (ink && !inRun) ++runs;
      if (ink) lastInkRow = y;
      inRun = ink;
    }
    cairo_surface_destroy(surface);
    // Ten lines; a glyph's faint join may split one in two. Cut off at the label's bottom,
    // as they were, only the eight of "D O T C O D E -" show.
    EXPECT_GE(runs, 10) << "letters, dash and both digits";
    EXPECT_LE(runs, 12);
    EXPECT_LT(lastInkRow, 110);
  }
}

TEST_F(GtkFormViewTest, TabLeavesACardsTextAndTheWindowNeverGrows) {
  GtkWidget* text = gtk_bin_get_child(GTK_BIN(W(form_.Card1Text)));
  EXPECT_FALSE(gtk_text_view_get_accepts_tab(GTK_TEXT_VIEW(text)));
  // Tab characters that still reach the text (pasted) do not widen it or the window.
  TypeInto(form_.Card1Text, std::string(30, '\t') + "after tabs");
  GtkAllocation window, memo;
  gtk_widget_get_allocation(view_->Window(), &window);
  gtk_widget_get_allocation(W(form_.Card1Text), &memo);
  EXPECT_EQ(window.width, 433);
  EXPECT_EQ(memo.width, 193);
  // Tab from the text moves the focus on.
  gtk_widget_grab_focus(text);
  Settle();
  ASSERT_EQ(gtk_window_get_focus(GTK_WINDOW(view_->Window())), text);
  g_signal_emit_by_name(view_->Window(), "move-focus", GTK_DIR_TAB_FORWARD);
  Settle();
  EXPECT_NE(gtk_window_get_focus(GTK_WINDOW(view_->Window())), text);
}

TEST_F(GtkFormViewTest, MenuShortcutsMnemonicsAndTheResolutionWarning) {
  kelvane_test::ScriptedDialogs dialogs;
  // Ctrl+P prints: with no printer held, the Part's box says so.
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(view_->Window()), GDK_KEY_p, GDK_CONTROL_MASK));
  Settle();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, kPrinterNotReadyMessage);
  // F1 opens the help page.
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(view_->Window()), GDK_KEY_F1, GdkModifierType(0)));
  Settle();
  EXPECT_EQ(dialogs.opened.size(), 1u);
  // Buttons show their mnemonic.
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(W(form_.Print))), "_Print");
  EXPECT_TRUE(gtk_button_get_use_underline(GTK_BUTTON(W(form_.Print))));
  // A control that needs attention carries the warning style.
  form_.cbDPI.SetWarning(true);
  EXPECT_TRUE(
      gtk_style_context_has_class(gtk_widget_get_style_context(W(form_.cbDPI)), "kelvane-warning"));
  form_.cbDPI.SetWarning(false);
  EXPECT_FALSE(
      gtk_style_context_has_class(gtk_widget_get_style_context(W(form_.cbDPI)), "kelvane-warning"));
}

// The box shown while a save waits for another program's lock: it lasts until the wait ends,
// either way, and then is gone.
TEST(GtkDialogsTest, AWaitBoxLastsUntilDoneOrTheTimeRunsOut) {
  platform::GtkDialogs dialogs(nullptr);
  int asked = 0;
  EXPECT_TRUE(dialogs.ShowWhileWaiting(
      "Waiting", "Kelvane", [&] { return ++asked >= 4; }, 5000));
  EXPECT_EQ(asked, 4);
  EXPECT_FALSE(dialogs.ShowWhileWaiting(
      "Waiting", "Kelvane", [] { return false; }, 200));
  Settle();
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    EXPECT_FALSE(GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)));
  g_list_free(windows);
}

// A key pressed on a window, as the keyboard sends it (hardware code and all).
void PressKey(GtkWidget* window, guint keyval, GdkModifierType state) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = state;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  GdkDisplay* display = gtk_widget_get_display(window);
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                        &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  gdk_event_free(event);
  Settle();
}

// The control that has the keyboard focus: its widget or one inside it.
bool HasFocus(GtkWidget* window, GtkWidget* control) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  return focus && (focus == control || gtk_widget_is_ancestor(focus, control));
}

// Tab goes through one card, then the other, then the buttons and selectors, and round;
// Shift+Tab goes back; printLog is passed by. Alt+R and Alt+D reach the two selectors.
TEST_F(GtkFormViewTest, TabGoesCardByCardAndAltReachesTheSelectors) {
  GtkWidget* window = view_->Window();
  gtk_window_present(GTK_WINDOW(window));
  const std::vector<TControl*> order = form_.TabOrder();
  ASSERT_EQ(order.size(), 20u);
  gtk_widget_grab_focus(W(*order[0]));
  Settle();
  ASSERT_TRUE(HasFocus(window, W(*order[0])));
  for (size_t i = 1; i <= order.size(); ++i) {
    PressKey(window, GDK_KEY_Tab, GdkModifierType(0));
    const TControl& expected = *order[i % order.size()];
    EXPECT_TRUE(HasFocus(window, W(expected)))
        << "Tab " << i << " should reach " << expected.Name();
    EXPECT_FALSE(HasFocus(window, W(form_.printLog)));
  }
  PressKey(window, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  EXPECT_TRUE(HasFocus(window, W(form_.Print)));
  PressKey(window, GDK_KEY_r, GDK_MOD1_MASK);
  EXPECT_TRUE(HasFocus(window, W(form_.cbDPI)));
  PressKey(window, GDK_KEY_d, GDK_MOD1_MASK);
  EXPECT_TRUE(HasFocus(window, W(form_.cbDotCode)));
  // printLog still takes a click, to select and copy its report.
  EXPECT_TRUE(gtk_widget_get_can_focus(gtk_bin_get_child(GTK_BIN(W(form_.printLog)))));
}

// The page preview: within the screen whatever its scale, any size with the page zoomed to
// fit, and Escape or Ctrl+W closes it.
TEST(GtkPreviewTest, FitsTheScreenFollowsItsSizeAndClosesOnEscape) {
  TPreviewForm preview;
  platform::GtkFormView view(preview);
  GtkWidget* window = view.Window();
  gtk_widget_show(window);
  preview.Show();
  Settle();
  GdkRectangle area;
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gtk_widget_get_display(window),
                                                             gtk_widget_get_window(window)),
                           &area);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  EXPECT_LE(width, area.width);
  EXPECT_LE(height, area.height);
  EXPECT_TRUE(gtk_window_get_resizable(GTK_WINDOW(window)));
  const auto allocation = [&](const TControl& c) {
    GtkAllocation a;
    gtk_widget_get_allocation(view.WidgetOf(c), &a);
    return a;
  };
  if (width == 441 && height == 620) {
    // Room enough: the form's own size, the page pixel for pixel.
    EXPECT_EQ(allocation(preview.PageImage).width, 425);
    EXPECT_EQ(allocation(preview.PageImage).height, 585);
  }
  // Made smaller, the page shrinks with the window and the summary keeps to its bottom.
  gtk_window_resize(GTK_WINDOW(window), 300, 340);
  for (int i = 0; i < 100; ++i) {
    Settle();
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    if (width == 300 && height == 340) break;
  }
  ASSERT_EQ(width, 300);
  ASSERT_EQ(height, 340);
  const GtkAllocation client = allocation(preview.PageImage);
  EXPECT_EQ(client.width, 425 + 300 - 441);
  EXPECT_EQ(client.height, 585 + 340 - 620);
  EXPECT_EQ(allocation(preview.Summary).y - client.y, 597 + 340 - 620 - 8);

  PressKey(window, GDK_KEY_Escape, GdkModifierType(0));
  EXPECT_FALSE(preview.Showing());
  preview.Show();
  PressKey(window, GDK_KEY_w, GDK_CONTROL_MASK);
  EXPECT_FALSE(preview.Showing());
  // A key the window does not take closes nothing.
  preview.Show();
  PressKey(window, GDK_KEY_w, GdkModifierType(0));
  EXPECT_TRUE(preview.Showing());
}

TEST(GtkNamesTest, MnemonicsAndAccelerators) {
  EXPECT_EQ(platform::GtkMnemonic("&Print"), "_Print");
  EXPECT_EQ(platform::GtkMnemonic("Fish && Chips_1"), "Fish & Chips__1");
  EXPECT_EQ(platform::GtkAccelerator("Ctrl+O"), "<Control>o");
  EXPECT_EQ(platform::GtkAccelerator("Ctrl+Shift+P"), "<Control><Shift>p");
  EXPECT_EQ(platform::GtkAccelerator("F1"), "F1");
  EXPECT_EQ(platform::GtkAccelerator(""), "");
  // Lines that fit keep their pitch; ten 14-pixel lines in 110 pixels end at its bottom.
  EXPECT_EQ(platform::CaptionLineTops(3, 14, 110), (std::vector<int>{0, 14, 28}));
  const std::vector<int> squeezed = platform::CaptionLineTops(10, 14, 110);
  EXPECT_EQ(squeezed.front(), 0);
  EXPECT_EQ(squeezed.back() + 14, 110);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: run under tests/gui/run_under_xvfb.sh\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
