// The main form shown by GTK: every widget at its control's place and size, program writes
// reaching the widgets, and the user's input in the widgets reaching the handlers.
#include "platform/gtk/gtk_form_view.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "app/varn_print.h"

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
  GtkAllocation window;
  gtk_widget_get_allocation(view_->Window(), &window);
  EXPECT_EQ(window.width, 433);
  EXPECT_EQ(window.height, 363);
  for (TControl* c : form_.AllControls()) {
    SCOPED_TRACE(c->Name());
    GtkAllocation a;
    gtk_widget_get_allocation(W(*c), &a);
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
  gchar* tooltip = gtk_widget_get_tooltip_text(W(form_.Card1File1));
  EXPECT_STREQ(tooltip, "Top Dotcode - Card 1");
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
  TypeInto(form_.Card2File1, std::string(300, 'x'));
  EXPECT_EQ(EntryText(form_.Card2File1), std::string(255, 'x'));
  EXPECT_EQ(std::string(form_.layout.cards[1].topFile), std::string(255, 'x'));
  // A memo counts each line break as CR LF; a character is never split.
  TypeInto(form_.Card1Text, std::string(250, 'y') + "\n\n\xC3\xA9");
  EXPECT_EQ(MemoText(form_.Card1Text), std::string(250, 'y') + "\n\n");
  EXPECT_EQ(std::string(form_.layout.cards[0].cardText), std::string(250, 'y') + "\r\n\r\n");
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
