// The main window's handlers, driven through the control model with scripted dialogs.
#include "app/varn_print.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/layout_file.h"
#include "app/page_preview.h"
#include "app/print_job.h"
#include "app/printer_setup.h"
#include "app/program_start.h"
#include "app/scan_check_form.h"
#include "app/window_settings.h"
#include "kelvane_version.h"
#include "platform/print/device_context.h"
#include "platform/print/file_page_sinks.h"
#include "platform/print/page_geometry.h"
#include "platform/text/display_text.h"
#include "tests/app/scripted_dialogs.h"
#include "tests/app/strip_fixtures.h"
#include "tests/support/page_capture.h"
#include "tests/support/temp_dir.h"
#include "varnlib/strip/strip_loader.h"

using namespace kelvane;
using kelvane_test::CapturedPage;
using kelvane_test::HeadlessWindows;
using kelvane_test::ReadString;
using kelvane_test::ScriptedDialogs;
using kelvane_test::TempDir;
using kelvane_test::WriteString;
using platform::IDCANCEL;
using platform::IDOK;
using platform::MessageIcon;

namespace {

// A page written by the PBM file printer: the whole sheet.
CapturedPage PbmPage(const std::string& path) {
  return kelvane_test::ReadPbmPage(path);
}

// Pixels of a strip on the page against the strip the loader renders on its own.
std::string LoadedStripDifference(const CapturedPage& page, const std::string& strip, int dpi,
                                  int x, int y) {
  return kelvane_test::StripDifference(page, kelvane_test::RenderedStrip(strip, dpi), x, y);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No CUPS server: the window starts without a default printer on every machine. The
    // window's settings live in the test's own folder.
    ::setenv("CUPS_SERVER", dir_.File("no-cups.sock").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
    app_ = std::make_unique<platform::TApplication>(windows_);
    app_->CreateForm(form_);
    ASSERT_NE(form_, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(windows_.exceptions.empty()) << windows_.exceptions.front();
  }

  Tmorvex& F() { return *form_; }
  const CardSlot& Slot(int i) { return form_->layout.cards[i]; }
  void ChoosePair(int item) { form_->cbDotCode.UserSelect(item); }
  platform::PrinterChoice FilePrinter(const std::string& path, int dpi) {
    platform::PrinterChoice c;
    c.kind = platform::PrinterChoice::Kind::File;
    c.printer = "Print to File";
    c.dpi = dpi;
    c.path = path;
    c.fileType = platform::PageFileType::Pbm;
    return c;
  }

  TempDir dir_;
  ScriptedDialogs dialogs_;
  HeadlessWindows windows_;
  std::unique_ptr<platform::TApplication> app_;
  Tmorvex* form_ = nullptr;
};

TEST_F(WindowTest, StartsWithTheEmptyLayoutAndNoDefaultPrinter) {
  EXPECT_EQ(F().Caption(), "Kelvane");
  EXPECT_EQ(F().Bounds().width, 433);
  EXPECT_EQ(F().Bounds().height, 363);
  EXPECT_EQ(F().printLog.Text(), "No Default Printer set\r\n\r\nPlease Press 'Setup Printer'");
  EXPECT_EQ(F().printer.printerDC, nullptr);
  EXPECT_EQ(F().layout.printDpi, 300);
  EXPECT_EQ(F().cbDPI.Text(), "300 DPI");
  EXPECT_EQ(F().cbDotCode.Text(), "Dotcodes 1 & 2");
  EXPECT_TRUE(F().Card1Print.Checked() && F().Card2Print.Checked());
  EXPECT_EQ(F().Card1Label.Caption(), "D O T C O D E - 0 1");
  EXPECT_EQ(F().Card2Label.Caption(), "D O T C O D E - 0 2");
  for (const CardSlot& card : F().layout.cards) {
    EXPECT_EQ(card.printFlag, 1);
    EXPECT_STREQ(card.topFile, "");
  }
  for (const platform::TCustomEdit* e : std::vector<platform::TCustomEdit*>{
           &F().Card1File1, &F().Card1Text, &F().Card2File2, &F().printLog}) {
    if (e != &F().printLog) {
      EXPECT_EQ(e->Text(), "");
    }
    EXPECT_TRUE(e->ShowHint());
    EXPECT_EQ(e->MaxLength(), 255u);
  }
  EXPECT_EQ(F().Card1File1.Hint(), "Top Dotcode - Card 1");
  EXPECT_EQ(F().Card2Text.Hint(), "Card 2 Text");
  EXPECT_EQ(F().Card2File2.Hint(), "Bottom Dotcode - Card 2");
  // The strip and layout dialogs are prepared with their filters.
  ASSERT_NE(F().layoutDialog.lpstrFile, nullptr);
  EXPECT_EQ(F().layoutDialog.nMaxFile, 260u);
}

TEST_F(WindowTest, SwitchingPairsKeepsEverythingTyped) {
  struct Typed {
    int pair;
    std::string top1, bottom1, text1, top2, bottom2, text2;
  };
  const Typed typed[] = {
      {0, "a.raw", "b.bin", "first\nsecond line", "c.bmp", "", "card two"},
      {3, "", "seven-bottom.raw", "", "eight.raw", "eight-b.raw", "l1\nl2\n\nl4"},
      {5, "ü-umlaut.raw", "x", "Text with é", "y", "z", ""},
  };
  for (const Typed& t : typed) {
    ChoosePair(t.pair);
    F().Card1File1.UserType(t.top1);
    F().Card1File2.UserType(t.bottom1);
    F().Card1Text.UserType(t.text1);
    F().Card2File1.UserType(t.top2);
    F().Card2File2.UserType(t.bottom2);
    F().Card2Text.UserType(t.text2);
  }
  ChoosePair(6);  // test mode between
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.pair);
    ChoosePair(t.pair);
    EXPECT_EQ(F().Card1File1.Text(), t.top1);
    EXPECT_EQ(F().Card1File2.Text(), t.bottom1);
    // Texts are shown as typed (their bytes are Windows-1252: see below).
    EXPECT_EQ(platform::DisplayText(F().Card1Text.Text()), platform::ToCrLf(t.text1));
    EXPECT_EQ(F().Card2File1.Text(), t.top2);
    EXPECT_EQ(F().Card2File2.Text(), t.bottom2);
    EXPECT_EQ(platform::DisplayText(F().Card2Text.Text()), platform::ToCrLf(t.text2));
    EXPECT_EQ(F().Card1Label.Caption(), CardLabels[2 * t.pair]);
    EXPECT_EQ(F().Card2Label.Caption(), CardLabels[2 * t.pair + 1]);
    // The layout holds the texts with CR LF line breaks.
    EXPECT_EQ(platform::DisplayText(Slot(2 * t.pair).cardText), platform::ToCrLf(t.text1));
    EXPECT_STREQ(Slot(2 * t.pair + 1).topFile, t.top2.c_str());
  }
  // Pairs never shown stay empty.
  EXPECT_STREQ(Slot(2).topFile, "");
  EXPECT_STREQ(Slot(9).cardText, "");
}

TEST_F(WindowTest, TestModeShowsOnlyTheTopFilesOfCardsOneAndTwo) {
  ChoosePair(2);
  F().Card1File1.UserType("five.raw");
  ChoosePair(0);
  F().Card2File1.UserType("two.raw");
  const std::vector<platform::TControl*> hidden = {&F().Card1File2,   &F().Card2File2,
                                                   &F().Card1Text,    &F().Card2Text,
                                                   &F().Card1Button2, &F().Card2Button2};
  const std::vector<platform::TControl*> kept = {
      &F().Card1File1, &F().Card2File1, &F().Card1Button1, &F().Card2Button1,
      &F().Card1Label, &F().Card2Label, &F().Card1Print,   &F().Card2Print};
  ChoosePair(2);
  ChoosePair(6);
  EXPECT_TRUE(F().layout.testMode);
  EXPECT_EQ(F().layout.selectedPair, 0);
  EXPECT_EQ(F().Card2File1.Text(), "two.raw");
  EXPECT_EQ(F().Card1Label.Caption(), "D O T C O D E - 0 1");
  for (auto* c : hidden) EXPECT_FALSE(c->Visible()) << c->Name();
  for (auto* c : kept) EXPECT_TRUE(c->Visible()) << c->Name();

  ChoosePair(2);
  EXPECT_FALSE(F().layout.testMode);
  EXPECT_EQ(F().layout.selectedPair, 2);
  EXPECT_EQ(F().Card1File1.Text(), "five.raw");
  for (auto* c : hidden) EXPECT_TRUE(c->Visible()) << c->Name();
}

TEST_F(WindowTest, ThePairSelectorTakesNoTypedText) {
  ChoosePair(4);
  EXPECT_FALSE(F().cbDotCode.UserTypeText("Dotcodes 99"));
  EXPECT_EQ(F().layout.selectedPair, 4);
  // Even a selector left without an entry never addresses a pair outside 0..5.
  F().cbDotCode.SetItemIndex(-1);
  F().cbDotCodeChange(&F().cbDotCode);
  EXPECT_EQ(F().layout.selectedPair, 4);
}

TEST_F(WindowTest, OnlyAUserClickFlipsAPrintFlag) {
  F().Card1Print.UserClick();  // slot 0 off
  EXPECT_FALSE(F().Card1Print.Checked());
  EXPECT_EQ(Slot(0).printFlag, 0);
  ChoosePair(1);
  F().Card2Print.UserClick();  // slot 3 off
  EXPECT_EQ(Slot(3).printFlag, 0);

  // Selector changes write the boxes from the flags and never flip one.
  for (int item : {0, 1, 6, 1, 0}) {
    ChoosePair(item);
    const int p = F().layout.selectedPair;
    EXPECT_EQ(F().Card1Print.Checked(), Slot(2 * p).printFlag == 1) << item;
    EXPECT_EQ(F().Card2Print.Checked(), Slot(2 * p + 1).printFlag == 1) << item;
  }
  EXPECT_EQ(Slot(0).printFlag, 0);
  EXPECT_EQ(Slot(3).printFlag, 0);
  EXPECT_EQ(Slot(1).printFlag, 1);

  // The handler flips the stored flag, whatever the box shows, unless the program writes.
  F().layout.updatingControls = true;
  F().Card1Print.UserClick();
  F().layout.updatingControls = false;
  EXPECT_EQ(Slot(0).printFlag, 0);
  F().Card1Print.UserClick();
  EXPECT_EQ(Slot(0).printFlag, 1);
}

TEST_F(WindowTest, ClearAsksAndOnlyOkClears) {
  ChoosePair(3);
  F().Card1File1.UserType(dir_.File("seven.raw"));  // saved beside the layout as "seven.raw"
  F().Card2Text.UserType("eight\nlines");
  F().Card1Print.UserClick();
  F().cbDPI.UserSelect(1);
  // Saved, so that the question is the one of old, not the one about unsaved changes.
  dialogs_.fileAnswers = {dir_.File("seven.dcl")};
  F().SaveLayout.UserClick();
  ASSERT_FALSE(F().Modified());
  const std::string seven = F().Card1File1.Text();  // as the saved layout holds it

  struct Case {
    int answer;
    bool clears;
  };
  for (const Case c : {Case{IDCANCEL, false}, Case{0, false}, Case{IDOK, true}}) {
    SCOPED_TRACE(c.answer);
    dialogs_.messages.clear();
    dialogs_.messageAnswers = {c.answer};
    F().ClearLayout.UserClick();
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    const auto& m = dialogs_.messages[0];
    EXPECT_EQ(m.text, "Are you sure you want to clear the layout");
    EXPECT_EQ(m.caption, "Kelvane");
    EXPECT_TRUE(m.okCancel);
    EXPECT_EQ(m.defaultButton, 1) << "Return must not clear";
    EXPECT_EQ(m.icon, MessageIcon::Warning);
    EXPECT_EQ(std::string(Slot(6).topFile), c.clears ? "" : seven);
    EXPECT_EQ(std::string(Slot(7).cardText), c.clears ? "" : "eight\r\nlines");
    EXPECT_EQ(Slot(6).printFlag, c.clears ? 1 : 0);
    EXPECT_EQ(F().Card1File1.Text(), c.clears ? "" : seven);
    EXPECT_EQ(F().Card2Text.Text(), c.clears ? "" : "eight\r\nlines");
    EXPECT_EQ(F().Card1Print.Checked(), c.clears);
    // Pair, test mode and resolution stay.
    EXPECT_EQ(F().layout.selectedPair, 3);
    EXPECT_FALSE(F().layout.testMode);
    EXPECT_EQ(F().layout.printDpi, 600);
  }
}

TEST_F(WindowTest, ResolutionSelector) {
  struct Case {
    int index;
    int dpi;
  };
  for (const Case c : {Case{1, 600}, Case{2, 1200}, Case{0, 300}, Case{-1, 1200}, Case{7, 1200}}) {
    F().cbDPI.SetItemIndex(c.index);
    F().cbDPIChange(&F().cbDPI);
    EXPECT_EQ(F().layout.printDpi, c.dpi) << c.index;
  }
  F().cbDPI.UserSelect(1);
  EXPECT_EQ(F().layout.printDpi, 600);
}

TEST_F(WindowTest, FieldsHoldAtMost255Bytes) {
  // Typing stops at the limit; a character that does not fit whole is refused.
  EXPECT_EQ(F().Card1File1.UserType(std::string(300, 'a')), 255u);
  EXPECT_EQ(std::string(Slot(0).topFile), std::string(255, 'a'));
  EXPECT_EQ(F().Card2File1.UserType(std::string(254, 'b') + "é"), 254u);
  EXPECT_EQ(std::string(Slot(1).topFile), std::string(254, 'b'));
  // A memo's line break takes two bytes.
  EXPECT_EQ(F().Card1Text.UserType(std::string(253, 'c') + "\nd"), 255u);
  EXPECT_EQ(std::string(Slot(0).cardText), std::string(253, 'c') + "\r\n");

  // A longer name from the dialog is refused with a message, never cut to another name; one
  // that fits exactly is taken.
  F().Card2File2.UserType("kept.raw");
  dialogs_.messages.clear();
  dialogs_.fileAnswers = {"/" + std::string(252, 'd') + "/ü.raw"};
  F().Card2Button2.UserClick();
  EXPECT_EQ(std::string(Slot(1).bottomFile), "kept.raw");
  EXPECT_EQ(F().Card2File2.Text(), "kept.raw");
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, kStripNameTooLongMessage);
  const std::string fits = "/" + std::string(250, 'e') + ".raw";
  dialogs_.fileAnswers = {fits};
  F().Card2Button2.UserClick();
  EXPECT_EQ(std::string(Slot(1).bottomFile), fits);
  EXPECT_EQ(dialogs_.messages.size(), 1u);

  // A layout name longer than the dialog's 260-byte buffer is refused for saving and loading.
  for (platform::TButton* button : {&F().SaveLayout, &F().LoadLayout}) {
    dialogs_.messages.clear();
    dialogs_.fileAnswers = {"/" + std::string(255, 'f') + ".dcl"};
    // Loading over the unsaved fields asks first: Discard.
    if (button == &F().LoadLayout) dialogs_.messageAnswers = {1};
    button->UserClick();
    ASSERT_EQ(dialogs_.messages.size(), button == &F().LoadLayout ? 2u : 1u);
    EXPECT_EQ(dialogs_.messages.back().text, kLayoutNameTooLongMessage);
  }
}

TEST_F(WindowTest, FileButtonsChooseIntoTheirField) {
  struct Case {
    platform::TButton Tmorvex::*button;
    platform::TEdit Tmorvex::*edit;
    int slot;  // in pair 2
    bool bottom;
  };
  const Case cases[] = {
      {&Tmorvex::Card1Button1, &Tmorvex::Card1File1, 4, false},
      {&Tmorvex::Card1Button2, &Tmorvex::Card1File2, 4, true},
      {&Tmorvex::Card2Button1, &Tmorvex::Card2File1, 5, false},
      {&Tmorvex::Card2Button2, &Tmorvex::Card2File2, 5, true},
  };
  ChoosePair(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot * 2 + c.bottom);
    auto field = [&] {
      return std::string(c.bottom ? Slot(c.slot).bottomFile : Slot(c.slot).topFile);
    };
    (F().*c.edit).UserType("old.raw");
    dialogs_.fileRequests.clear();
    dialogs_.fileAnswers = {std::nullopt, dir_.File("chosen.bin")};
    (F().*c.button).UserClick();  // cancelled
    EXPECT_EQ(field(), "old.raw");
    (F().*c.button).UserClick();
    EXPECT_EQ(field(), dir_.File("chosen.bin"));
    EXPECT_EQ((F().*c.edit).Text(), dir_.File("chosen.bin"));
    ASSERT_EQ(dialogs_.fileRequests.size(), 2u);
    const auto& r = dialogs_.fileRequests[0];
    EXPECT_FALSE(r.save);
    EXPECT_EQ(r.initialPath, "old.raw");
    EXPECT_EQ(r.defaultExtension, "raw");
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].name, "Nintendo eReader Dotcodes");
    EXPECT_EQ(r.filters[0].patterns, (std::vector<std::string>{"*.raw", "*.bin", "*.bmp"}));
    EXPECT_EQ(r.filters[1].name, "All Files");
    EXPECT_EQ(r.filters[1].patterns, std::vector<std::string>{"*.*"});
  }
  // Nothing leaked into other slots.
  EXPECT_STREQ(Slot(0).topFile, "");
  EXPECT_STREQ(Slot(6).bottomFile, "");
}

TEST_F(WindowTest, SaveAndLoadThroughTheButtons) {
  ChoosePair(1);
  F().Card1File1.UserType(dir_.File("three.raw"));
  F().Card1Text.UserType("three\ntext");
  F().Card2File2.UserType("/elsewhere/four.bin");
  F().Card2Print.UserClick();
  ChoosePair(5);
  F().Card2Text.UserType("a text without files is not kept");

  // A name without extension gets ".dcl".
  dialogs_.fileAnswers = {dir_.File("cards")};
  F().SaveLayout.UserClick();
  const std::string saved = dir_.File("cards.dcl");
  const std::string bytes = ReadString(saved);
  ASSERT_GE(bytes.size(), 36u);
  EXPECT_EQ(bytes.substr(0, 36), std::string(1, '\0') + kLayoutHeader);
  EXPECT_NE(bytes.find(std::string("\x02three.raw\0\0three\r\ntext\0\x01", 25)), std::string::npos)
      << "strip in the layout's folder is stored by its bare name";
  EXPECT_EQ(dialogs_.fileRequests.back().filters[0].name, "Nintendo eReader Dotcode layout");
  EXPECT_TRUE(dialogs_.fileRequests.back().save);
  EXPECT_TRUE(dialogs_.messages.empty());

  dialogs_.messageAnswers = {IDOK};
  F().ClearLayout.UserClick();
  ChoosePair(1);
  EXPECT_EQ(F().Card1File1.Text(), "");

  // The load dialog opens with the name last used.
  dialogs_.fileAnswers = {saved};
  F().LoadLayout.UserClick();
  EXPECT_EQ(dialogs_.fileRequests.back().initialPath, saved);
  EXPECT_FALSE(dialogs_.fileRequests.back().save);
  EXPECT_EQ(F().Card1File1.Text(), "three.raw");
  EXPECT_EQ(F().Card1Text.Text(), "three\r\ntext");
  EXPECT_EQ(F().Card2File2.Text(), "/elsewhere/four.bin");
  EXPECT_TRUE(F().Card1Print.Checked());
  EXPECT_FALSE(F().Card2Print.Checked());
  EXPECT_EQ(Slot(3).printFlag, 0);
  ChoosePair(5);
  EXPECT_EQ(F().Card2Text.Text(), "");
  EXPECT_EQ(F().layout.selectedPair, 5);

  // Refused files: the message, and the layout as it was.
  struct Refused {
    std::string content;
    std::string message;
  };
  for (const Refused& r : {Refused{"\x01[NINTENDO", kNewerVersionMessage},
                           Refused{"", "This is not a valid Dotcode layout file"},
                           Refused{std::string(1, '\0') + "[NINTENDO EREADER CARD LAYOUT",
                                   "This is not a valid Dotcode layout file"}}) {
    WriteString(dir_.File("bad.dcl"), r.content);
    dialogs_.messages.clear();
    dialogs_.fileAnswers = {dir_.File("bad.dcl")};
    F().LoadLayout.UserClick();
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text, r.message);
    EXPECT_EQ(dialogs_.messages[0].caption, "Kelvane");
    EXPECT_FALSE(dialogs_.messages[0].okCancel);
    EXPECT_EQ(dialogs_.messages[0].icon, MessageIcon::None);
    EXPECT_STREQ(Slot(2).topFile, "three.raw");
  }
  // Cancelling changes nothing and says nothing.
  dialogs_.messages.clear();
  dialogs_.fileAnswers = {std::nullopt, std::nullopt};
  F().LoadLayout.UserClick();
  F().SaveLayout.UserClick();
  EXPECT_TRUE(dialogs_.messages.empty());
  EXPECT_STREQ(Slot(2).topFile, "three.raw");
}

TEST_F(WindowTest, LoadedTextsKeepTheirLineBreaksUntilTheUserTypes) {
  // Card 1's text breaks lines with LF alone, card 2's with CR alone.
  const std::string file = dir_.File("lf.dcl");
  using namespace std::string_literals;
  WriteString(file, "\0"s + kLayoutHeader + "\x00"s + "a.raw\0\0one\ntwo\0\x01"s + "\x01"s +
                        "b.raw\0\0three\rfour\0\x01"s);
  dialogs_.fileAnswers = {file};
  F().LoadLayout.UserClick();
  ASSERT_TRUE(dialogs_.messages.empty());
  // Showing the pair, leaving it and coming back store nothing.
  ChoosePair(3);
  ChoosePair(0);
  EXPECT_EQ(std::string(Slot(0).cardText), "one\ntwo");
  EXPECT_EQ(std::string(Slot(1).cardText), "three\rfour");
  // Saved as loaded.
  dialogs_.fileAnswers = {dir_.File("again.dcl")};
  F().SaveLayout.UserClick();
  EXPECT_NE(ReadString(dir_.File("again.dcl")).find("one\ntwo\0"s), std::string::npos);
  // The user's typing stores the box's text, lines CR LF.
  F().Card1Text.UserType("!");
  EXPECT_EQ(std::string(Slot(0).cardText), "one\r\ntwo!");
}

// A text of the original program: 5 e acute and 250 "a", 255 bytes in Windows-1252 but 260 in
// UTF-8. Shown, edited and saved, no byte of it is lost, and the box takes no 256th byte.
TEST_F(WindowTest, AWindows1252TextIsKeptByteForByteAndEditedWithoutLoss) {
  using namespace std::string_literals;
  const std::string text = std::string(5, '\xE9') + std::string(250, 'a');
  const std::string file = dir_.File("legacy.dcl");
  WriteString(file, "\0"s + kLayoutHeader + "\x00"s + "a.raw\0\0"s + text + "\0\x01"s);
  dialogs_.fileAnswers = {file};
  F().LoadLayout.UserClick();
  ASSERT_TRUE(dialogs_.messages.empty());
  ChoosePair(1);
  ChoosePair(0);
  EXPECT_EQ(std::string(Slot(0).cardText), text) << "showing it changes nothing";
  EXPECT_FALSE(F().Modified());
  EXPECT_FALSE(F().Card1Text.Warning());

  // The user deletes one "a": the box, as the user sees it, less one character.
  const std::string shown = platform::DisplayText(F().Card1Text.Text());
  ASSERT_EQ(shown.size(), 260u);
  EXPECT_TRUE(F().Card1Text.UserEdited(shown.substr(0, shown.size() - 1)));
  EXPECT_EQ(std::string(Slot(0).cardText), text.substr(0, 254));
  // One byte is free again: "b" fits, and nothing more, neither "c" nor a 1-byte e acute.
  EXPECT_EQ(F().Card1Text.UserType("b"), 1u);
  EXPECT_EQ(F().Card1Text.UserType("c"), 0u);
  EXPECT_EQ(F().Card1Text.UserType("\xC3\xA9"), 0u);
  // A paste that would take it past 255 bytes is refused whole.
  EXPECT_FALSE(F().Card1Text.UserEdited(shown + "x"));
  const std::string edited = text.substr(0, 254) + "b";
  EXPECT_EQ(std::string(Slot(0).cardText), edited);
  EXPECT_EQ(F().Card1Text.Text(), edited);

  dialogs_.fileAnswers = {dir_.File("again.dcl")};
  F().SaveLayout.UserClick();
  EXPECT_NE(ReadString(dir_.File("again.dcl")).find("\0"s + edited + "\0\x01"s), std::string::npos);
}

// What the user types is stored as the Windows program reads it: Windows-1252 where every
// character has a byte there, else UTF-8 with the box marked and its hint saying why.
TEST_F(WindowTest, TypedTextsAreStoredInWindows1252OrUtf8WithAHint) {
  using namespace std::string_literals;
  F().Card1File1.UserType("one.raw");
  F().Card1Text.UserType("Caf\xC3\xA9 \xE2\x82\xAC 5\n\xE2\x80\x9Cq\xE2\x80\x9D");
  EXPECT_EQ(std::string(Slot(0).cardText), "Caf\xE9 \x80 5\r\n\x93q\x94");
  EXPECT_FALSE(F().Card1Text.Warning());
  EXPECT_EQ(F().Card1Text.Hint(), "Card 1 Text");

  F().Card2File1.UserType("two.raw");
  F().Card2Text.UserType("ok \xE2\x9C\x93 caf\xC3\xA9");  // a check mark: not in the code page
  EXPECT_EQ(std::string(Slot(1).cardText), "ok \xE2\x9C\x93 caf\xC3\xA9");
  EXPECT_TRUE(F().Card2Text.Warning());
  EXPECT_NE(F().Card2Text.Hint().find("\"\xE2\x9C\x93\" has no Windows-1252 byte"),
            std::string::npos)
      << F().Card2Text.Hint();
  EXPECT_NE(F().Card2Text.Hint().find("the Windows program shows it differently"),
            std::string::npos);
  // Taking the mark out stores the rest in Windows-1252 again, and the mark goes.
  EXPECT_TRUE(F().Card2Text.UserEdited("ok  caf\xC3\xA9"));
  EXPECT_EQ(std::string(Slot(1).cardText), "ok  caf\xE9");
  EXPECT_FALSE(F().Card2Text.Warning());

  dialogs_.fileAnswers = {dir_.File("typed.dcl")};
  F().SaveLayout.UserClick();
  const std::string saved = ReadString(dir_.File("typed.dcl"));
  EXPECT_NE(saved.find("\0Caf\xE9 \x80 5\r\n\x93q\x94\0"s), std::string::npos);
  EXPECT_NE(saved.find("\0ok  caf\xE9\0"s), std::string::npos);
}

TEST_F(WindowTest, SavedToAnotherFolderTheStripNamesFollow) {
  std::filesystem::create_directories(dir_.path() / "sub");
  F().Card1File1.UserType("strip.raw");  // relative: the current folder
  const std::string here = std::filesystem::current_path().string();
  dialogs_.fileAnswers = {(dir_.path() / "sub" / "cards.dcl").string()};
  F().SaveLayout.UserClick();
  ASSERT_TRUE(dialogs_.messages.empty());
  EXPECT_EQ(F().Card1File1.Text(), here + "/strip.raw");
  EXPECT_EQ(std::string(Slot(0).topFile), here + "/strip.raw");
}

// `kelvane-gui examples/example.dcl`: the name is made whole at once, so that Save As starts
// in the layout's folder and a plain Save-and-Enter writes the layout where it came from.
TEST_F(WindowTest, ALayoutOpenedByARelativeNameIsSavedInItsOwnFolder) {
  std::filesystem::create_directories(dir_.path() / "sub");
  const std::string whole = (dir_.path() / "sub" / "cards.dcl").string();
  PrintLayout saved;
  saved.layoutFolder = (dir_.path() / "sub").string() + "/";
  SetCardField(saved.cards[0].topFile, "a.raw");
  std::string error;
  ASSERT_TRUE(SaveLayoutFile(saved, whole, error)) << error;

  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  F().OpenLayoutFile("sub/cards.dcl");
  std::filesystem::current_path(before);  // the current folder moves on, as dialogs move it
  ASSERT_TRUE(dialogs_.messages.empty());
  EXPECT_EQ(F().Card1File1.Text(), "a.raw");
  F().Card1Text.UserType("changed");

  dialogs_.fileAnswers = {whole};  // what Enter takes: the name the dialog opened with
  F().SaveLayout.UserClick();
  ASSERT_EQ(dialogs_.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs_.fileRequests[0].initialPath, whole);
  EXPECT_EQ(dialogs_.fileRequests[0].initialFolder, (dir_.path() / "sub").string());
  EXPECT_FALSE(F().Modified());
  EXPECT_NE(ReadString(whole).find("changed"), std::string::npos);
}

// Another program holds the layout file locked: Save says at once that it waits, gives up after
// the wait, says so and keeps the layout unsaved; a holder that lets go in time lets it save.
TEST_F(WindowTest, ALockedLayoutFileIsWaitedForAndGivenUp) {
  const std::string file = dir_.File("held.dcl");
  PrintLayout empty;
  std::string error;
  ASSERT_TRUE(SaveLayoutFile(empty, file, error)) << error;
  const std::string before = ReadString(file);
  const int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // a lock of its own, as another process's

  F().lockWaitSeconds = 0.3;
  F().Card1File1.UserType("one.raw");
  dialogs_.fileAnswers = {file};
  F().SaveLayout.UserClick();
  ASSERT_EQ(dialogs_.waits.size(), 1u);
  EXPECT_NE(dialogs_.waits[0].find("Another program holds the layout file \"" + file + "\" locked"),
            std::string::npos)
      << dialogs_.waits[0];
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, "could not save " + file +
                                           ": another program still holds it locked. The layout "
                                           "is kept here, unsaved.");
  EXPECT_TRUE(F().Modified());
  EXPECT_EQ(F().Caption().front(), '*');
  EXPECT_EQ(ReadString(file), before);
  EXPECT_STREQ(Slot(0).topFile, "one.raw");

  // Let go while the window waits: the save goes through.
  dialogs_.whileWaiting = [holder] { ::flock(holder, LOCK_UN); };
  dialogs_.fileAnswers = {file};
  F().SaveLayout.UserClick();
  EXPECT_EQ(dialogs_.waits.size(), 2u);
  EXPECT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_FALSE(F().Modified());
  EXPECT_NE(ReadString(file).find("one.raw"), std::string::npos);
  ::close(holder);
}

TEST_F(WindowTest, SaveFailureIsReported) {
  F().Card1File1.UserType("one.raw");
  dialogs_.fileAnswers = {dir_.File("missing-folder/cards.dcl")};
  F().SaveLayout.UserClick();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_NE(dialogs_.messages[0].text.find("could not save"), std::string::npos);
  EXPECT_EQ(dialogs_.messages[0].icon, MessageIcon::Error);
}

TEST_F(WindowTest, PrintsThroughTheChosenFilePrinter) {
  const auto strips = kelvane_test::MakeStripFiles(dir_.path().string());
  const std::string page = dir_.File("page.pbm");

  // No printer yet.
  F().Print.UserClick();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, "Printer not Ready\n\nClick on Setup Printer");
  EXPECT_EQ(dialogs_.messages[0].icon, MessageIcon::Warning);
  EXPECT_EQ(dialogs_.messages[0].caption, "Kelvane");

  dialogs_.printDialog.answers = {FilePrinter(page, 600)};
  F().PrintSetup.UserClick();
  ASSERT_NE(F().printer.printerDC, nullptr);
  // The printer's information first; the window's 300 DPI differs from it.
  EXPECT_EQ(F().printLog.Text().rfind(PrinterInfoText(F().printer), 0), 0u);
  EXPECT_EQ(F().printer.logPixelsX, 600);

  F().Card1File1.UserType(strips.longCard);
  F().Card2File2.UserType(strips.shortRaw);
  ChoosePair(1);
  F().Card2File1.UserType(strips.longBitmap);  // slot 3
  F().cbDPI.UserSelect(1);
  dialogs_.messages.clear();
  F().Print.UserClick();
  EXPECT_TRUE(dialogs_.messages.empty());

  const CapturedPage sheet = PbmPage(page);
  ASSERT_EQ(sheet.width, 5100);  // Letter at 600 DPI, margins of 0.2 inch
  const int m = 120;
  EXPECT_EQ(LoadedStripDifference(sheet, strips.longCard, 600, m, m + 60), "");
  // Slot 3 is the fourth flagged card: right column, second row.
  EXPECT_EQ(LoadedStripDifference(sheet, strips.longBitmap, 600, m + 2700, m + 1050 + 60), "");

  // A second setup opens with the first choice; cancelling it leaves no printer while the
  // log still shows the first one.
  dialogs_.printDialog.answers = {std::nullopt};
  const std::string log = F().printLog.Text();
  F().PrintSetup.UserClick();
  ASSERT_EQ(dialogs_.printDialog.openedWith.size(), 2u);
  ASSERT_TRUE(dialogs_.printDialog.openedWith[1].has_value());
  EXPECT_EQ(dialogs_.printDialog.openedWith[1]->path, page);
  EXPECT_EQ(F().printLog.Text(), log);
  EXPECT_TRUE(dialogs_.messages.empty());
  F().Print.UserClick();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, kPrinterNotReadyMessage);
  // Whatever changes after, the log keeps the first printer's information (it said "No printer
  // is held.", a notice the window has not).
  F().cbDPI.UserSelect(0);
  EXPECT_EQ(F().printLog.Text().rfind("*** Printer Information ***", 0), 0u) << F().printLog.Text();
  EXPECT_EQ(F().printLog.Text().find("No printer is held"), std::string::npos);
}

TEST_F(WindowTest, AboutBox) {
  F().About.UserClick();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  const auto& m = dialogs_.messages[0];
  EXPECT_EQ(m.text.rfind("Kelvane V" KELVANE_VERSION_MAJOR_MINOR "\n\n", 0), 0u);
  EXPECT_GT(m.text.size(), 14u);
  EXPECT_EQ(m.caption, "Kelvane");
  EXPECT_FALSE(m.okCancel);
  EXPECT_EQ(m.icon, MessageIcon::None);
}

TEST_F(WindowTest, CaptionsAndHintsNameTheCardsShown) {
  struct Case {
    int item;
    const char* left;  // card 2 of the pair, on the left
    const char* right;
  };
  for (const Case c :
       {Case{0, "2", "1"}, Case{3, "8", "7"}, Case{5, "12", "11"}, Case{6, "2", "1"}}) {
    SCOPED_TRACE(c.item);
    ChoosePair(c.item);
    EXPECT_EQ(F().Card2Label.Caption(), std::string("D O T C O D E - ") +
                                            (c.left[1] ? c.left[0] : '0') + ' ' +
                                            (c.left[1] ? c.left[1] : c.left[0]));
    EXPECT_EQ(F().Card2File1.Hint(), std::string("Top Dotcode - Card ") + c.left);
    EXPECT_EQ(F().Card2Text.Hint(), std::string("Card ") + c.left + " Text");
    EXPECT_EQ(F().Card2File2.Hint(), std::string("Bottom Dotcode - Card ") + c.left);
    EXPECT_EQ(F().Card1File1.Hint(), std::string("Top Dotcode - Card ") + c.right);
    EXPECT_EQ(F().Card1File2.Hint(), std::string("Bottom Dotcode - Card ") + c.right);
  }
}

TEST_F(WindowTest, TitleShowsTheLayoutAndItsUnsavedChanges) {
  EXPECT_EQ(F().Caption(), "Kelvane");
  // Showing another pair or resolution changes nothing that a layout file keeps.
  ChoosePair(2);
  F().cbDPI.UserSelect(2);
  EXPECT_FALSE(F().Modified());
  EXPECT_EQ(F().Caption(), "Kelvane");
  F().Card1File1.UserType("five.raw");
  EXPECT_EQ(F().Caption(), "*Untitled layout - Kelvane");
  dialogs_.fileAnswers = {dir_.File("cards")};
  F().SaveLayout.UserClick();
  EXPECT_EQ(F().Caption(), "cards.dcl - Kelvane");
  // Each kind of edit marks the layout; a program write of the same value does not.
  const std::vector<std::function<void()>> edits = {
      [&] { F().Card2Text.UserType("x"); },
      [&] { F().Card2Print.UserClick(); },
      [&] { F().Card1File2.UserType("b.raw"); },
      [&] { F().Card2File1.UserDropFiles({dir_.File("dropped.raw")}); },
  };
  for (size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(i);
    dialogs_.fileAnswers = {dir_.File("cards.dcl")};
    F().SaveLayout.UserClick();
    ASSERT_EQ(F().Caption(), "cards.dcl - Kelvane");
    ChoosePair(2);
    EXPECT_FALSE(F().Modified());
    edits[i]();
    EXPECT_TRUE(F().Modified());
    EXPECT_EQ(F().Caption(), "*cards.dcl - Kelvane");
  }
}

// Every way of losing unsaved changes asks Save / Discard / Cancel, Cancel the default.
TEST_F(WindowTest, UnsavedChangesAreNeverLostWithoutAsking) {
  const std::string other = dir_.File("other.dcl");
  {
    PrintLayout l;
    SetCardField(l.cards[0].topFile, "other-top.raw");
    std::string error;
    ASSERT_TRUE(SaveLayoutFile(l, other.c_str(), error)) << error;
  }
  enum class Action { Close, Load, Clear, DropLayout, Quit };
  enum Answer { Save = 0, Discard = 1, Cancel = 2 };
  struct Case {
    Action action;
    int answer;
    bool changesGo;  // the typed card is replaced (or the window closes)
  };
  const Case cases[] = {
      {Action::Close, Cancel, false},      {Action::Close, Discard, true},
      {Action::Close, Save, true},         {Action::Load, Cancel, false},
      {Action::Load, Discard, true},       {Action::Load, Save, true},
      {Action::Clear, Cancel, false},      {Action::Clear, Discard, true},
      {Action::DropLayout, Cancel, false}, {Action::DropLayout, Discard, true},
      {Action::Quit, Cancel, false},       {Action::Quit, Save, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action) * 10 + c.answer);
    // A fresh, unsaved edit.
    dialogs_.messageAnswers = {};
    F().Card1File1.UserType("typed.raw");
    ASSERT_TRUE(F().Modified());
    dialogs_.messages.clear();
    dialogs_.messageAnswers = {c.answer};
    const std::string saveTo = dir_.File("saved.dcl");
    if (c.answer == Save) dialogs_.fileAnswers.push_back(saveTo);
    bool closed = false;
    switch (c.action) {
      case Action::Close:
        closed = F().UserClose();
        break;
      case Action::Quit:
        F().Menu[0].items[7].UserClick();
        closed = !F().Showing() && F().Modified() == false;
        break;
      case Action::Load:
        if (c.answer != Cancel) dialogs_.fileAnswers.push_back(other);
        F().LoadLayout.UserClick();
        break;
      case Action::Clear:
        F().ClearLayout.UserClick();
        break;
      case Action::DropLayout:
        F().UserDropFiles({other});
        break;
    }
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    const auto& m = dialogs_.messages[0];
    EXPECT_EQ(m.choices, (std::vector<std::string>{"_Save", "_Discard", "_Cancel"}));
    EXPECT_EQ(m.defaultButton, 2);
    EXPECT_EQ(m.icon, MessageIcon::Warning);
    EXPECT_NE(m.text.find("not saved"), std::string::npos);
    const bool stillTyped = std::string(Slot(0).topFile).find("typed.raw") != std::string::npos;
    if (c.action == Action::Close || c.action == Action::Quit) {
      EXPECT_EQ(closed || c.answer != Cancel, c.changesGo);
      EXPECT_TRUE(stillTyped);  // closing keeps the layout in memory until the window goes
    } else {
      EXPECT_EQ(!stillTyped, c.changesGo);
    }
    if (c.answer == Save) {
      EXPECT_NE(ReadString(saveTo).find("typed.raw"), std::string::npos);
      EXPECT_FALSE(F().Modified() && c.action == Action::Close);
    }
    if (c.answer == Cancel) {
      EXPECT_TRUE(F().Modified());
    }
    // Start the next case from a clean, empty layout.
    dialogs_.messages.clear();
    dialogs_.messageAnswers = {Discard};
    if (F().Modified()) {
      F().ClearLayout.UserClick();
    } else {
      dialogs_.messageAnswers = {IDOK};
      F().ClearLayout.UserClick();
    }
  }
  // Without changes nothing asks.
  dialogs_.messages.clear();
  EXPECT_TRUE(F().UserClose());
  EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(WindowTest, ACancelledSaveKeepsTheWindowOpen) {
  F().Card1File1.UserType("typed.raw");
  dialogs_.messageAnswers = {0};          // Save
  dialogs_.fileAnswers = {std::nullopt};  // and cancel the save dialog
  EXPECT_FALSE(F().UserClose());
  EXPECT_TRUE(F().Modified());
  // A save that fails keeps it open too.
  dialogs_.messageAnswers = {0};
  dialogs_.fileAnswers = {dir_.File("no-such-folder/x.dcl")};
  EXPECT_FALSE(F().UserClose());
  EXPECT_EQ(dialogs_.messages.back().icon, MessageIcon::Error);
}

TEST_F(WindowTest, DropTargetsAreTheFourFileFieldsAndTheWindow) {
  // Strip fields take a dropped file; the texts, the log and the buttons take none.
  for (platform::TControl* c : F().AllControls()) {
    const bool isFileField = c == &F().Card1File1 || c == &F().Card1File2 || c == &F().Card2File1 ||
                             c == &F().Card2File2;
    EXPECT_EQ(static_cast<bool>(c->OnDropFiles), isFileField) << c->Name();
  }
  EXPECT_TRUE(static_cast<bool>(F().OnDropFiles));

  ChoosePair(4);
  struct Case {
    platform::TEdit Tmorvex::*edit;
    int slot;
    bool bottom;
  };
  for (const Case c : {Case{&Tmorvex::Card1File1, 8, false}, Case{&Tmorvex::Card1File2, 8, true},
                       Case{&Tmorvex::Card2File1, 9, false}, Case{&Tmorvex::Card2File2, 9, true}}) {
    const std::string path =
        dir_.File("dropped-" + std::to_string(c.slot) + (c.bottom ? "b" : "t"));
    (F().*c.edit).UserDropFiles({path, dir_.File("second-is-ignored.raw")});
    EXPECT_EQ((F().*c.edit).Text(), path);
    EXPECT_EQ(std::string(c.bottom ? Slot(c.slot).bottomFile : Slot(c.slot).topFile), path);
  }
  // A name longer than a field is refused, not cut.
  F().Card1File1.UserDropFiles({"/" + std::string(300, 'n') + ".raw"});
  EXPECT_EQ(F().Card1File1.Text(), dir_.File("dropped-8t"));
  EXPECT_EQ(dialogs_.messages.back().icon, MessageIcon::Error);

  // A layout dropped on the window loads (after asking about the unsaved drops).
  PrintLayout l;
  SetCardField(l.cards[8].topFile, "from-drop.raw");
  std::string error;
  ASSERT_TRUE(SaveLayoutFile(l, dir_.File("drop.dcl").c_str(), error));
  dialogs_.messageAnswers = {1};  // Discard
  F().UserDropFiles({dir_.File("notes.txt"), dir_.File("drop.dcl")});
  EXPECT_TRUE(F().Card1File1.Text().ends_with("from-drop.raw"));
  EXPECT_EQ(F().Caption(), "drop.dcl - Kelvane");
  // Anything else dropped on the window is explained, and changes nothing.
  dialogs_.messages.clear();
  F().UserDropFiles({dir_.File("strip.raw")});
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_NE(dialogs_.messages[0].text.find("layout file"), std::string::npos);
  EXPECT_TRUE(F().Card1File1.Text().ends_with("from-drop.raw"));
}

TEST_F(WindowTest, SettingsAreRememberedBetweenRuns) {
  const std::string page = dir_.File("page.pbm");
  dialogs_.printDialog.answers = {FilePrinter(page, 600)};
  F().PrintSetup.UserClick();
  F().cbDPI.UserSelect(1);
  ChoosePair(3);
  F().Card1File1.UserType("seven.raw");
  std::filesystem::create_directories(dir_.path() / "layouts");
  dialogs_.fileAnswers = {dir_.File("layouts/seven.dcl")};
  F().SaveLayout.UserClick();

  // The window goes; its settings are in the configuration folder given.
  app_.reset();
  const std::string ini = ReadString(dir_.File("config/kelvane/window.ini"));
  EXPECT_NE(ini.find("print-dpi=600"), std::string::npos) << ini;
  EXPECT_NE(ini.find("pair=3"), std::string::npos);
  EXPECT_NE(ini.find("layout-folder=" + (dir_.File("layouts"))), std::string::npos);
  EXPECT_NE(ini.find("path=" + page), std::string::npos);

  // The next run starts with them.
  app_ = std::make_unique<platform::TApplication>(windows_);
  app_->CreateForm(form_);
  EXPECT_EQ(F().layout.printDpi, 600);
  EXPECT_EQ(F().cbDPI.Text(), "600 DPI");
  EXPECT_EQ(F().layout.selectedPair, 3);
  EXPECT_EQ(F().cbDotCode.Text(), "Dotcodes 7 & 8");
  ASSERT_NE(F().printer.printerDC, nullptr) << "the file printer of the last run";
  EXPECT_EQ(F().printer.logPixelsX, 600);
  EXPECT_EQ(F().printLog.Text(), PrinterInfoText(F().printer));
  // The choosers open in the last layout's folder; the print dialog with the last printer.
  dialogs_.fileAnswers = {std::nullopt, std::nullopt};
  F().LoadLayout.UserClick();
  F().Card1Button1.UserClick();
  ASSERT_EQ(dialogs_.fileRequests.size(), 3u);
  EXPECT_EQ(dialogs_.fileRequests[1].initialFolder, dir_.File("layouts"));
  EXPECT_EQ(dialogs_.fileRequests[2].initialFolder, dir_.File("layouts"));
  dialogs_.printDialog.answers = {std::nullopt};
  F().PrintSetup.UserClick();
  ASSERT_TRUE(dialogs_.printDialog.openedWith.back().has_value());
  EXPECT_EQ(dialogs_.printDialog.openedWith.back()->path, page);

  // A damaged settings file is read as far as it makes sense.
  app_.reset();
  WriteString(dir_.File("config/kelvane/window.ini"),
              "[window]\nprint-dpi=450\npair=99\n[printer]\nkind=file\nname=x\npath=/nonexistent/"
              "dir/p.pdf\n\x01\x02garbage");
  const WindowSettings s = ReadWindowSettings();
  EXPECT_EQ(s.printDpi, 300);
  EXPECT_EQ(s.pairItem, 0);
  // A FIFO in the settings file's place is not read (it would block the start).
  std::filesystem::rename(dir_.File("config/kelvane/window.ini"),
                          dir_.File("config/kelvane/old.ini"));
  ASSERT_EQ(::mkfifo(dir_.File("config/kelvane/window.ini").c_str(), 0600), 0);
  EXPECT_EQ(ReadWindowSettings().printDpi, 300);
  std::filesystem::remove(dir_.File("config/kelvane/window.ini"));
  std::filesystem::rename(dir_.File("config/kelvane/old.ini"),
                          dir_.File("config/kelvane/window.ini"));
  // An unusable file printer leaves none held, and the default (none here) is taken.
  app_ = std::make_unique<platform::TApplication>(windows_);
  app_->CreateForm(form_);
  EXPECT_EQ(F().printer.printerDC, nullptr);
  EXPECT_EQ(F().printLog.Text(), "No Default Printer set\r\n\r\nPlease Press 'Setup Printer'");
}

TEST_F(WindowTest, RecentLayoutsAreOfferedInTheMenu) {
  platform::TMenuItem& recent = F().Menu[0].items[2];
  EXPECT_FALSE(recent.enabled);
  for (const char* name : {"a.dcl", "b.dcl"}) {
    F().Card1File1.UserType(name);
    dialogs_.fileAnswers = {dir_.File(name)};
    F().SaveLayout.UserClick();
  }
  ASSERT_EQ(recent.items.size(), 2u);
  EXPECT_TRUE(recent.enabled);
  EXPECT_EQ(recent.items[0].caption, dir_.File("b.dcl"));
  recent.items[1].UserClick();
  EXPECT_EQ(F().Caption(), "a.dcl - Kelvane");
  EXPECT_TRUE(F().Card1File1.Text().ends_with("a.dcl"));
  EXPECT_EQ(dialogs_.recent.front(), dir_.File("a.dcl"));
}

TEST_F(WindowTest, MenuCommandsAndTheirShortcuts) {
  struct Case {
    int menu, item;
    const char* shortcut;
  };
  for (const Case c : {Case{0, 0, "Ctrl+O"}, Case{0, 1, "Ctrl+S"}, Case{0, 4, "Ctrl+P"},
                       Case{0, 7, "Ctrl+Q"}, Case{2, 0, "F1"}})
    EXPECT_EQ(F().Menu[static_cast<size_t>(c.menu)].items[static_cast<size_t>(c.item)].shortcut,
              c.shortcut);
  // Buttons carry mnemonics, shown without the marker.
  EXPECT_EQ(F().Print.MnemonicCaption(), "&Print");
  EXPECT_EQ(F().Print.Caption(), "Print");
  EXPECT_EQ(F().PrintSetup.Caption(), "Setup Printer");

  // F1 opens the README when the desktop can; otherwise a help text in a box.
  F().Menu[2].items[0].UserClick();
  ASSERT_EQ(dialogs_.opened.size(), 1u);
  EXPECT_TRUE(dialogs_.opened[0].ends_with("README.md"));
  EXPECT_TRUE(dialogs_.messages.empty());
  dialogs_.openSucceeds = false;
  F().Menu[2].items[0].UserClick();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].icon, MessageIcon::Information);
  F().Menu[2].items[1].UserClick();
  EXPECT_NE(dialogs_.messages.back().text.find("Ctrl+P"), std::string::npos);
}

// A printer at another resolution than the window's: printLog and the selector say so, and
// Print asks whose resolution to print at.
TEST_F(WindowTest, ResolutionMismatchIsShownAndAskedAbout) {
  const auto strips = kelvane_test::MakeStripFiles(dir_.path().string());
  F().Card1File1.UserType(strips.longCard);
  enum Answer { PrinterDpi = 0, WindowDpi = 1, Cancel = 2 };
  struct Case {
    int answer;
    int pageWidth;  // Letter: 8.5 inch at the resolution printed, 0 for no page
    int windowDpiAfter;
  };
  for (const Case c :
       {Case{Cancel, 0, 300}, Case{PrinterDpi, 5100, 600}, Case{WindowDpi, 2550, 300}}) {
    SCOPED_TRACE(c.answer);
    const std::string page = dir_.File("page" + std::to_string(c.answer) + ".pbm");
    dialogs_.printDialog.answers = {FilePrinter(page, 600)};
    F().PrintSetup.UserClick();
    F().cbDPI.UserSelect(0);
    EXPECT_NE(F().printLog.Text().find("Printer Resolution  : 600 x 600"), std::string::npos);
    EXPECT_NE(F().printLog.Text().find("Print Resolution    : 300 x 300  NOT the printer's"),
              std::string::npos)
        << F().printLog.Text();
    EXPECT_TRUE(F().cbDPI.Warning());
    EXPECT_NE(F().cbDPI.Hint().find("600 DPI"), std::string::npos);

    dialogs_.messages.clear();
    dialogs_.messageAnswers = {c.answer};
    F().Print.UserClick();
    ASSERT_GE(dialogs_.messages.size(), 1u);
    const auto& q = dialogs_.messages[0];
    EXPECT_EQ(q.choices.size(), 3u);
    EXPECT_EQ(q.defaultButton, PrinterDpi);
    EXPECT_NE(q.choices[0].find("600"), std::string::npos);
    EXPECT_NE(q.choices[1].find("300"), std::string::npos);
    if (c.pageWidth == 0) {
      EXPECT_FALSE(std::filesystem::exists(page));
    } else {
      const CapturedPage sheet = PbmPage(page);
      EXPECT_EQ(sheet.width, c.pageWidth);
      const int dpi = c.pageWidth / 17 * 2;
      const int m = dpi / 5;  // the file printers' 0.2-inch margin
      EXPECT_EQ(LoadedStripDifference(sheet, strips.longCard, dpi, m, m + dpi / 10), "");
      // Resolutions agree now.
      EXPECT_FALSE(F().cbDPI.Warning());
      EXPECT_EQ(F().printLog.Text().find("NOT the printer's"), std::string::npos);
    }
    EXPECT_EQ(F().layout.printDpi, c.windowDpiAfter);
  }
}

TEST_F(WindowTest, AFilePrinterFollowsTheWindowsResolution) {
  const auto strips = kelvane_test::MakeStripFiles(dir_.path().string());
  F().Card1File1.UserType(strips.longRaw);
  platform::PrinterChoice follows = FilePrinter(dir_.File("page.pbm"), 0);
  follows.dpiFollowsWindow = true;
  F().cbDPI.UserSelect(2);
  dialogs_.printDialog.answers = {follows};
  F().PrintSetup.UserClick();
  EXPECT_EQ(F().printer.logPixelsX, 1200);
  F().cbDPI.UserSelect(1);
  EXPECT_EQ(F().printer.logPixelsX, 600);
  EXPECT_FALSE(F().cbDPI.Warning());
  F().Print.UserClick();
  EXPECT_TRUE(dialogs_.messages.empty()) << "no question when the printer follows";
  EXPECT_EQ(PbmPage(dir_.File("page.pbm")).width, 5100);
  // Printing again over the page asks first; Cancel is the default and leaves it.
  dialogs_.messageAnswers = {1};
  std::filesystem::last_write_time(dir_.File("page.pbm"), std::filesystem::file_time_type{});
  F().Print.UserClick();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].choices, (std::vector<std::string>{"_Replace", "_Cancel"}));
  EXPECT_EQ(dialogs_.messages[0].defaultButton, 1);
  EXPECT_EQ(std::filesystem::last_write_time(dir_.File("page.pbm")),
            std::filesystem::file_time_type{});
}

// After every print, printLog says where the page went, what is on it and what was not.
TEST_F(WindowTest, EveryPrintIsReported) {
  const auto strips = kelvane_test::MakeStripFiles(dir_.path().string());
  const std::string page = dir_.File("page.pbm");
  dialogs_.printDialog.answers = {FilePrinter(page, 300)};
  F().PrintSetup.UserClick();

  // Nothing to print: an error, and no page.
  F().Print.UserClick();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].icon, MessageIcon::Error);
  EXPECT_NE(dialogs_.messages[0].text.find("Nothing was printed"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(page));
  EXPECT_NE(F().printLog.Text().find("NOTHING PRINTED"), std::string::npos);

  // Card 1 whole, card 2 with a missing bottom strip and an uncorrectable top one.
  F().Card1File1.UserType(strips.longCard);
  F().Card1File2.UserType(strips.shortRaw);
  F().Card2File1.UserType(strips.uncorrectable);
  F().Card2File2.UserType(strips.missing);
  dialogs_.messages.clear();
  F().Print.UserClick();
  EXPECT_TRUE(dialogs_.messages.empty());
  const std::string log = F().printLog.Text();
  EXPECT_EQ(log.rfind(PrinterInfoText(F().printer), 0), 0u) << "the printer's lines stay first";
  EXPECT_NE(log.find("Page written to " + page), std::string::npos) << log;
  EXPECT_NE(log.find("2 cards placed, 2 strips printed"), std::string::npos) << log;
  EXPECT_NE(log.find("Card 2 top strip: left off: " + strips.uncorrectable + ": uncorrectable"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Card 2 bottom strip: left off: " + strips.missing + ": file missing"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Card 1"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(page));

  // A FIFO named as a strip is left off, not waited on.
  ASSERT_EQ(::mkfifo(dir_.File("fifo.raw").c_str(), 0600), 0);
  F().Card2File2.UserDropFiles({dir_.File("fifo.raw")});
  std::filesystem::remove(page);
  F().Print.UserClick();
  EXPECT_NE(F().printLog.Text().find("Card 2 bottom strip: left off: " + (dir_.File("fifo.raw")) +
                                     ": unreadable"),
            std::string::npos)
      << F().printLog.Text();

  // Every strip unusable is an error as well.
  F().Card1File1.UserType("x");  // a name that is no file
  F().Card1File2.UserDropFiles({strips.wrongSize});
  F().Card2Print.UserClick();
  std::filesystem::remove(page);
  dialogs_.messages.clear();
  F().Print.UserClick();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_NE(dialogs_.messages[0].text.find("Card 1 bottom strip: left off: " + strips.wrongSize +
                                           ": wrong size"),
            std::string::npos)
      << dialogs_.messages[0].text;
  EXPECT_FALSE(std::filesystem::exists(page));
}

// A printer whose printable area is too small for the right column: the strip it cuts is
// reported with its card, in printLog and in the preview.
TEST_F(WindowTest, ACutStripIsReportedAndMarked) {
  const auto strips = kelvane_test::MakeStripFiles(dir_.path().string());
  F().Card1File1.UserType(strips.longCard);  // card 1: left column, whole
  F().Card2File1.UserType(strips.longRaw);   // card 2: right column, from 4.5 inches
  F().Card2File2.UserType(strips.missing);
  // 7 inches of printable width at 300 DPI: the long strip (989 pixels from 1350) is cut.
  const auto geometry = platform::MakeReportedPageGeometry(300, 2550, 3300, 150, 150, 2100, 3000);
  ASSERT_TRUE(geometry.has_value());
  const std::string page = dir_.File("small.pbm");
  HoldPrinter(F().printer,
              platform::PrinterDevice::Create(
                  *geometry, platform::MakeFilePageSink(platform::PageFileType::Pbm, page)));
  F().Print.UserClick();
  const std::string log = F().printLog.Text();
  EXPECT_NE(log.find("2 cards placed, 1 strip printed"), std::string::npos) << log;
  EXPECT_NE(log.find("Card 2 top strip: cut by the printable area (2100 x 3000 pixels): 239 of "
                     "its 989 columns lie past the right edge"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Card 2 bottom strip: left off: " + strips.missing + ": file missing"),
            std::string::npos);
  EXPECT_LT(log.find("Card 2 top strip"), log.find("Card 2 bottom strip")) << "print order";
  EXPECT_TRUE(std::filesystem::exists(page)) << "a cut strip is on the page in part";

  // The preview frames the cut strip in orange and the missing one in red.
  F().PreviewClick(nullptr);
  const platform::TPicture& p = F().Preview()->PageImage.Picture();
  int orange = 0, red = 0;
  for (const uint32_t pixel : p.argb) {
    orange += pixel == kPreviewCut;
    red += pixel == kPreviewLeftOff;
  }
  EXPECT_GT(orange, 0);
  EXPECT_GT(red, 0);
  EXPECT_NE(F().Preview()->Summary.Caption().find("1 left off (red)"), std::string::npos);
  EXPECT_NE(F().Preview()->Summary.Caption().find("cut (orange)"), std::string::npos)
      << F().Preview()->Summary.Caption();
}

TEST_F(WindowTest, PreviewShowsThePageAndFollowsTheCards) {
  const auto strips = kelvane_test::MakeStripFiles(dir_.path().string());
  F().Card1File1.UserType(strips.longCard);
  F().Card2File1.UserType(strips.missing);
  F().Menu[1].items[0].UserClick();
  TPreviewForm* preview = F().Preview();
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->Showing());
  const platform::TPicture& p = preview->PageImage.Picture();
  ASSERT_EQ(p.width, 425);
  ASSERT_EQ(p.height, 585);
  // Letter at 50 preview pixels per inch, centred: the first card's top strip stands at
  // (0.2 + 0) inch, (0.2 + 0.1) inch on the sheet.
  const int top = (585 - 550) / 2;
  const auto at = [&](int x, int y) { return p.argb[static_cast<size_t>(y) * p.width + x]; };
  const auto dark = [&](int x0, int y0, int x1, int y1) {
    long sum = 0, n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x, ++n) sum += at(x, y) & 0xFF;
    return 255.0 - static_cast<double>(sum) / static_cast<double>(n);
  };
  const int stripX = 10, stripY = top + 15;  // 0.2 in and 0.3 in at 50 per inch
  EXPECT_GT(dark(stripX + 2, stripY + 1, stripX + 160, stripY + 6), 30) << "the strip's dots";
  EXPECT_LT(dark(stripX + 2, stripY + 60, stripX + 160, stripY + 70), 1) << "paper below it";
  EXPECT_EQ(at(0, 0), kPreviewBackground);
  EXPECT_EQ(at(9, top + 100), kPreviewPrintableEdge);
  // Card 2's top strip is left off: framed in red in the right column.
  bool red = false;
  for (int x = 225; x < 425 && !red; ++x)
    for (int y = top + 13; y < top + 24; ++y) red = red || at(x, y) == kPreviewLeftOff;
  EXPECT_TRUE(red);
  EXPECT_NE(preview->Summary.Caption().find("1 strips on the page, 1 left off"), std::string::npos)
      << preview->Summary.Caption();

  // A change to the cards shows at once (the headless loop runs deferred work directly).
  F().Card1Print.UserClick();
  EXPECT_LT(dark(stripX + 2, stripY + 1, stripX + 160, stripY + 6), 1);
  EXPECT_NE(preview->Summary.Caption().find("0 strips"), std::string::npos);
  // Closing it stops the refreshes; the menu shows it again.
  EXPECT_TRUE(preview->UserClose());
  EXPECT_FALSE(preview->Showing());
  F().Card1Print.UserClick();
  EXPECT_NE(preview->Summary.Caption().find("0 strips"), std::string::npos);
  F().PreviewClick(nullptr);
  EXPECT_NE(preview->Summary.Caption().find("1 strips"), std::string::npos);
}

TEST(PagePreviewTest, ThePictureIsThePageScaledDown) {
  // A page with ink in known places: its picture's grey follows the ink under each pixel.
  PagePreview preview;
  preview.geometry = platform::MakePageGeometry(platform::Paper::Letter, 300);
  const platform::PageGeometry& g = preview.geometry;
  preview.page = std::make_unique<platform::PageRaster>(g.printableWidth, g.printableHeight);
  // A solid 300 x 300 block (one inch) at the printable area's corner, and a half-inked
  // checkerboard inch beside it.
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) {
      preview.page->SetInk(x, y, true);
      preview.page->SetInk(600 + x, y, (x + y) % 2 == 0);
    }
  const platform::TPicture p = PreviewPicture(preview, 170, 220);  // 20 pixels per inch
  const auto grey = [&](int x, int y) {
    return static_cast<int>(p.argb[static_cast<size_t>(y) * 170 + x] & 0xFF);
  };
  EXPECT_EQ(grey(4 + 10, 4 + 10), 0);         // inside the solid inch (0.2 in margin = 4 px)
  EXPECT_NEAR(grey(4 + 50, 4 + 10), 128, 2);  // the checkerboard
  EXPECT_EQ(grey(4 + 30, 4 + 10), 255);       // paper between them
  EXPECT_EQ(grey(100, 200), 255);
  EXPECT_EQ(p.argb[3 * 170 + 50], kPreviewPrintableEdge);
}

TEST(ProgramStartTest, RunsTheWindowUntilClosedAndShowsEscapedExceptions) {
  TempDir dir;
  ::setenv("CUPS_SERVER", dir.File("no-cups.sock").c_str(), 1);
  ScriptedDialogs dialogs;
  HeadlessWindows windows;
  bool destroyed = false;
  windows.session = [&](platform::TForm& form) {
    auto& window = dynamic_cast<Tmorvex&>(form);
    EXPECT_EQ(&window, morvex);
    EXPECT_EQ(window.Caption(), "Kelvane");
    EXPECT_EQ(window.Icon().width, 48);
    EXPECT_EQ(window.Icon().argb.size(), 48u * 48u);
    // A handler that throws: shown, and the window goes on.
    window.Print.OnClick = [](platform::TObject*) { throw std::runtime_error("out of paper"); };
    window.Print.UserClick();
    window.About.UserClick();
    auto destroy = window.OnDestroy;
    window.OnDestroy = [&destroyed, destroy](platform::TObject* s) {
      destroyed = true;
      destroy(s);
    };
  };
  EXPECT_EQ(RunWindowProgram(windows), 0);
  EXPECT_EQ(windows.runs, 1);
  EXPECT_EQ(windows.exceptions, std::vector<std::string>{"out of paper"});
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(morvex, nullptr);
}

// A layout named on the command line is in the window when it first shows; a refused one
// brings the same message as the "Load Layout" button and the window still opens.
TEST(ProgramStartTest, OpensTheLayoutNamedAtStart) {
  TempDir dir;
  ::setenv("CUPS_SERVER", dir.File("no-cups.sock").c_str(), 1);
  const std::string example = std::string(KELVANE_SOURCE_DIR) + "/examples/example.dcl";
  WriteString(dir.File("not-a-layout.dcl"), "[NINTENDO");
  struct Case {
    std::string path;
    std::string card1File1;  // as the window first shows it
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {example, "card-long-1.bin", {}},
      {dir.File("not-a-layout.dcl"), "", {kInvalidLayoutMessage}},
      {dir.File("missing.dcl"), "", {"Could not open " + dir.File("missing.dcl")}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    ScriptedDialogs dialogs;
    HeadlessWindows windows;
    std::string shown;
    std::string dialogStart;
    windows.session = [&](platform::TForm& form) {
      auto& window = dynamic_cast<Tmorvex&>(form);
      shown = window.Card1File1.Text();
      dialogStart = window.layoutFileName;
    };
    EXPECT_EQ(RunWindowProgram(windows, c.path), 0) << c.path;
    EXPECT_EQ(windows.runs, 1) << c.path;
    EXPECT_EQ(shown, c.card1File1) << c.path;
    // The layout's name is taken once it has loaded: the load dialog then starts from it.
    EXPECT_EQ(dialogStart, c.messages.empty() ? c.path : "") << c.path;
    std::vector<std::string> texts;
    for (const auto& m : dialogs.messages) texts.push_back(m.text);
    EXPECT_EQ(texts, c.messages) << c.path;
  }
}

}  // namespace

// The pair shown last is shown again; test mode never is: a run starts printing the layout.
TEST_F(WindowTest, StartsOutOfTestModeWhateverTheLastRunShowed) {
  ChoosePair(6);
  ASSERT_TRUE(F().layout.testMode);
  app_.reset();
  app_ = std::make_unique<platform::TApplication>(windows_);
  app_->CreateForm(form_);
  EXPECT_FALSE(F().layout.testMode);
  EXPECT_EQ(F().layout.selectedPair, 0);
  EXPECT_EQ(F().cbDotCode.ItemIndex(), 0);
  EXPECT_TRUE(F().Card1File2.Visible() && F().Card2Text.Visible() && F().Card1Button2.Visible());

  ChoosePair(4);
  app_.reset();
  app_ = std::make_unique<platform::TApplication>(windows_);
  app_->CreateForm(form_);
  EXPECT_EQ(F().layout.selectedPair, 4);
  EXPECT_EQ(F().cbDotCode.Text(), "Dotcodes 9 & 10");
}

// A strip name pasted, typed or dropped into a file field is taken whole or refused with a
// message, never cut to the name of another file.
TEST_F(WindowTest, AStripNameThatDoesNotFitIsRefusedWithAMessage) {
  F().Card1File1.UserType("/cards/");
  const std::string tooLong = std::string(249, 'p') + ".raw";  // 7 + 253 bytes
  EXPECT_EQ(F().Card1File1.UserPaste(tooLong), 0u);
  EXPECT_STREQ(Slot(0).topFile, "/cards/");
  EXPECT_EQ(F().Card1File1.Text(), "/cards/");
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, kStripNameNotTakenMessage);
  EXPECT_EQ(dialogs_.messages[0].icon, MessageIcon::Warning);
  // The whole field replaced by a name too long (what a drop of text does): refused too.
  EXPECT_FALSE(F().Card2File2.UserEdited("/cards/" + tooLong));
  EXPECT_STREQ(Slot(1).bottomFile, "");
  EXPECT_EQ(dialogs_.messages.size(), 2u);
  // A name that fits exactly is taken whole, without a word.
  const std::string fits = std::string(244, 'q') + ".raw";  // 7 + 248 = 255 bytes
  EXPECT_EQ(F().Card1File1.UserPaste(fits), fits.size());
  EXPECT_EQ(std::string(Slot(0).topFile), "/cards/" + fits);
  EXPECT_EQ(dialogs_.messages.size(), 2u);
  // One key more is refused and said as well.
  EXPECT_EQ(F().Card1File1.UserType("x"), 0u);
  EXPECT_EQ(dialogs_.messages.size(), 3u);
  EXPECT_EQ(std::string(Slot(0).topFile), "/cards/" + fits);
}

// A character the text box refuses is refused with the reason in its hint, until the next
// change; the box is marked meanwhile.
TEST_F(WindowTest, ARefusedCharacterSaysWhyInTheHint) {
  // 253 bytes in Windows-1252; with a check mark, which the code page lacks, the text would be
  // kept as UTF-8: 252 + 2 + 3 bytes.
  F().Card1Text.UserType(std::string(252, 'a') + "\xC3\xA9");
  ASSERT_EQ(std::string(Slot(0).cardText).size(), 253u);
  EXPECT_EQ(F().Card1Text.UserType("\xE2\x9C\x93"), 0u);
  EXPECT_EQ(std::string(Slot(0).cardText).size(), 253u);
  EXPECT_TRUE(F().Card1Text.Warning());
  EXPECT_EQ(F().Card1Text.Hint().rfind("Card 1 Text", 0), 0u) << F().Card1Text.Hint();
  EXPECT_NE(F().Card1Text.Hint().find("\"\xE2\x9C\x93\" has no Windows-1252 byte"),
            std::string::npos)
      << F().Card1Text.Hint();
  EXPECT_NE(F().Card1Text.Hint().find("257 bytes, more than the 255"), std::string::npos)
      << F().Card1Text.Hint();
  // A character that is taken puts the hint back.
  EXPECT_EQ(F().Card1Text.UserType("b"), 1u);
  EXPECT_FALSE(F().Card1Text.Warning());
  EXPECT_EQ(F().Card1Text.Hint(), "Card 1 Text");
  // A full box: the byte count alone.
  F().Card1Text.UserType("cd");
  EXPECT_EQ(F().Card1Text.UserPaste("efg"), 0u);
  EXPECT_TRUE(F().Card1Text.Warning());
  EXPECT_NE(F().Card1Text.Hint().find("the text would take 258 bytes"), std::string::npos)
      << F().Card1Text.Hint();
  EXPECT_EQ(F().Card2Text.Hint(), "Card 2 Text") << "the other card's box says nothing";
  EXPECT_TRUE(dialogs_.messages.empty());
}

// The five bytes Windows-1252 leaves unassigned, in a loaded text, stay as they were when the
// user edits the text elsewhere.
TEST_F(WindowTest, UnassignedWindows1252BytesSurviveAnEdit) {
  using namespace std::string_literals;
  const std::string text = "x\x81y\x8D\x8F\x90\x9Dz\xE9";
  const std::string file = dir_.File("unassigned.dcl");
  WriteString(file, "\0"s + kLayoutHeader + "\x00"s + "a.raw\0\0"s + text + "\0\x01"s);
  dialogs_.fileAnswers = {file};
  F().LoadLayout.UserClick();
  ASSERT_TRUE(dialogs_.messages.empty());
  ASSERT_EQ(std::string(Slot(0).cardText), text);
  // Typed at the end, and a character deleted at the front, as the box shows the text.
  EXPECT_EQ(F().Card1Text.UserType("!"), 1u);
  EXPECT_EQ(std::string(Slot(0).cardText), text + "!");
  const std::string shown = F().Card1Text.ShownText();
  EXPECT_TRUE(F().Card1Text.UserEdited(shown.substr(1)));
  EXPECT_EQ(std::string(Slot(0).cardText), text.substr(1) + "!");
  EXPECT_FALSE(F().Card1Text.Warning());
}

// Tab goes through one card, then the other, then the buttons; printLog is no tab stop. The
// selectors, which have no caption, have a name with a key of their own.
TEST_F(WindowTest, TabGoesCardByCardAndTheSelectorsHaveMnemonics) {
  std::vector<std::string> order;
  for (const platform::TControl* c : F().TabOrder()) order.push_back(c->Name());
  const std::vector<std::string> expected = {
      "Card2File1",   "Card2Button1", "Card2Text",    "Card2File2",  "Card2Button2",
      "Card2Print",   "Card1File1",   "Card1Button1", "Card1Text",   "Card1File2",
      "Card1Button2", "Card1Print",   "PrintSetup",   "ClearLayout", "LoadLayout",
      "SaveLayout",   "cbDPI",        "cbDotCode",    "About",       "Print"};
  EXPECT_EQ(order, expected);
  // Every control that takes input is in it once, but printLog.
  for (const platform::TControl* c : F().AllControls()) {
    if (dynamic_cast<const platform::TWinControl*>(c) || dynamic_cast<const platform::TLabel*>(c))
      continue;
    EXPECT_EQ(std::count(order.begin(), order.end(), c->Name()), c == &F().printLog ? 0 : 1)
        << c->Name();
  }
  // In test mode the hidden controls are passed by.
  ChoosePair(6);
  const auto shown = [](const platform::TControl& c) { return c.Visible(); };
  EXPECT_EQ(F().NextTabStop(&F().Card2Button1, true, shown), &F().Card2Print);
  EXPECT_EQ(F().NextTabStop(&F().Card1File1, false, shown), &F().Card2Print);
  EXPECT_EQ(F().NextTabStop(&F().Print, true, shown), &F().Card2File1);
  EXPECT_EQ(F().NextTabStop(nullptr, false, shown), &F().Print);
  // From printLog, clicked to copy its report, Tab goes on to the buttons below it.
  EXPECT_EQ(F().NextTabStop(&F().printLog, true, shown), &F().PrintSetup);
  EXPECT_EQ(F().NextTabStop(&F().printLog, false, shown), &F().Card1Print);

  // The mnemonics of the window are all different.
  std::string keys;
  const auto key = [](const std::string& caption) {
    for (size_t i = 0; i + 1 < caption.size(); ++i)
      if (caption[i] == '&' && caption[i + 1] != '&')
        return static_cast<char>(std::tolower(static_cast<unsigned char>(caption[i + 1])));
    return '\0';
  };
  for (const platform::TControl* c : F().AllControls()) {
    const auto* b = dynamic_cast<const platform::TButton*>(c);
    if (b && b->Caption() != "...") keys += key(b->MnemonicCaption());
  }
  for (const platform::TMenuItem& m : F().Menu) keys += key(m.caption);
  for (const platform::TComboBox* combo : {&F().cbDPI, &F().cbDotCode}) {
    ASSERT_NE(key(combo->Label()), '\0') << combo->Name();
    keys += key(combo->Label());
  }
  EXPECT_EQ(keys.find('\0'), std::string::npos) << "every captioned button has its key";
  std::string sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << keys;
}

// Cancelling the wait for another program's lock is the user's own answer: no box follows.
TEST_F(WindowTest, CancellingTheLockWaitShowsNoFurtherBox) {
  const std::string file = dir_.File("held.dcl");
  PrintLayout empty;
  std::string error;
  ASSERT_TRUE(SaveLayoutFile(empty, file, error)) << error;
  const int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  F().lockWaitSeconds = 30;  // the cancel ends it long before
  F().Card1File1.UserType("one.raw");
  dialogs_.cancelWaits = true;
  dialogs_.fileAnswers = {file};
  F().SaveLayout.UserClick();
  EXPECT_EQ(dialogs_.waits.size(), 1u);
  EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages[0].text;
  EXPECT_TRUE(F().Modified());
  ::close(holder);
}

// printLog reports the last print of the layout shown: another layout loaded clears it.
TEST_F(WindowTest, LoadingALayoutClearsTheLastPrintsReport) {
  const auto strips = kelvane_test::MakeStripFiles(dir_.path().string());
  dialogs_.printDialog.answers = {FilePrinter(dir_.File("page.pbm"), 300)};
  F().PrintSetup.UserClick();
  const std::string printerOnly = F().printLog.Text();
  F().Card1File1.UserType(strips.longCard);
  F().Print.UserClick();
  ASSERT_NE(F().printLog.Text().find("Page written to"), std::string::npos);
  dialogs_.fileAnswers = {dir_.File("other.dcl")};
  F().SaveLayout.UserClick();
  dialogs_.fileAnswers = {dir_.File("other.dcl")};
  F().LoadLayout.UserClick();
  ASSERT_TRUE(dialogs_.messages.empty()) << dialogs_.messages[0].text;
  EXPECT_EQ(F().printLog.Text().find("Page written to"), std::string::npos) << F().printLog.Text();
  EXPECT_EQ(F().printLog.Text(), printerOnly);
  EXPECT_TRUE(F().LastPrintReport().empty());
}

// The page preview and the scan check are windows beside the main one: any size (the page
// zoomed to fit), and Escape or Ctrl+W closes them (the view reads ClosesOnEscape).
TEST_F(WindowTest, PreviewAndScanCheckAreSizeableAndCloseOnEscape) {
  TPreviewForm preview;
  EXPECT_EQ(preview.Border(), platform::BorderStyle::Sizeable);
  EXPECT_TRUE(preview.ClosesOnEscape());
  EXPECT_TRUE(preview.PageImage.Proportional());
  // The page grows with the window, the summary line keeps to its bottom.
  const platform::TBounds page =
      platform::AnchoredBounds(preview.PageImage.Bounds(), preview.PageImage.Anchors(), 100, -200);
  EXPECT_EQ(page.width, 525);
  EXPECT_EQ(page.height, 385);
  const platform::TBounds summary =
      platform::AnchoredBounds(preview.Summary.Bounds(), preview.Summary.Anchors(), 100, -200);
  EXPECT_EQ(summary.top, 397);
  EXPECT_EQ(summary.width, 525);
  EXPECT_EQ(summary.height, 17);
  TScanCheckForm scanCheck;
  EXPECT_TRUE(scanCheck.ClosesOnEscape());
  EXPECT_FALSE(F().ClosesOnEscape()) << "the main window closes by its menu only";
}
