// The main window's handlers, driven through the control model with scripted dialogs.
#include "app/varn_print.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/layout_file.h"
#include "app/print_job.h"
#include "app/printer_setup.h"
#include "app/program_start.h"
#include "platform/controls/display_text.h"
#include "platform/print/page_geometry.h"
#include "tests/app/scripted_dialogs.h"
#include "tests/app/strip_fixtures.h"
#include "tests/app/temp_folder.h"
#include "varnlib/strip/strip_loader.h"

using namespace kelvane;
using kelvane_test::HeadlessWindows;
using kelvane_test::ReadAll;
using kelvane_test::ScriptedDialogs;
using kelvane_test::TempFolder;
using kelvane_test::WriteAll;
using platform::IDCANCEL;
using platform::IDOK;
using platform::MessageIcon;

namespace {

// A page written by the PBM file printer: the whole sheet, 1 = ink.
struct PbmPage {
  int width = 0, height = 0;
  std::string bits;
  explicit PbmPage(const std::string& path) {
    std::istringstream in(ReadAll(path));
    std::string magic;
    in >> magic >> width >> height;
    in.get();
    if (magic != "P4") return;
    bits.assign(std::istreambuf_iterator<char>(in), {});
  }
  bool Ink(int x, int y) const {
    const int rowBytes = (width + 7) / 8;
    return (static_cast<uint8_t>(bits[static_cast<size_t>(y) * rowBytes + x / 8]) >> (7 - x % 8)) &
           1;
  }
};

// Pixels of a strip on the page that differ from the strip the loader renders on its own.
long StripDifferences(const PbmPage& page, const std::string& strip, int dpi, int x, int y) {
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  EXPECT_EQ(varn::LoadStrip(*image, strip.c_str(), dpi), 0) << strip;
  const uint8_t* h = image->bitmapHeader;
  const int width = h[18] | h[19] << 8, height = h[22];
  const int stride = (width + 31) / 32 * 4;
  long wrong = 0;
  for (int line = 0; line < height; ++line)
    for (int col = 0; col < width; ++col) {
      const uint8_t b = h[62 + static_cast<size_t>(height - 1 - line) * stride + col / 8];
      const bool dot = ((b >> (7 - col % 8)) & 1) == 0;
      wrong += page.Ink(x + col, y + line) != dot;
    }
  return wrong;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No CUPS server: the window starts without a default printer on every machine.
    ::setenv("CUPS_SERVER", (dir_ / "no-cups.sock").c_str(), 1);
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

  TempFolder dir_;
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
    EXPECT_EQ(F().Card1Text.Text(), platform::ToCrLf(t.text1));
    EXPECT_EQ(F().Card2File1.Text(), t.top2);
    EXPECT_EQ(F().Card2File2.Text(), t.bottom2);
    EXPECT_EQ(F().Card2Text.Text(), platform::ToCrLf(t.text2));
    EXPECT_EQ(F().Card1Label.Caption(), CardLabels[2 * t.pair]);
    EXPECT_EQ(F().Card2Label.Caption(), CardLabels[2 * t.pair + 1]);
    // The layout holds the texts with CR LF line breaks.
    EXPECT_STREQ(Slot(2 * t.pair).cardText, platform::ToCrLf(t.text1).c_str());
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
  F().Card1File1.UserType("seven.raw");
  F().Card2Text.UserType("eight\nlines");
  F().Card1Print.UserClick();
  F().cbDPI.UserSelect(1);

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
    EXPECT_EQ(m.icon, MessageIcon::Warning);
    EXPECT_EQ(std::string(Slot(6).topFile), c.clears ? "" : "seven.raw");
    EXPECT_EQ(std::string(Slot(7).cardText), c.clears ? "" : "eight\r\nlines");
    EXPECT_EQ(Slot(6).printFlag, c.clears ? 1 : 0);
    EXPECT_EQ(F().Card1File1.Text(), c.clears ? "" : "seven.raw");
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
    button->UserClick();
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text, kLayoutNameTooLongMessage);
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
    dialogs_.fileAnswers = {std::nullopt, dir_ / "chosen.bin"};
    (F().*c.button).UserClick();  // cancelled
    EXPECT_EQ(field(), "old.raw");
    (F().*c.button).UserClick();
    EXPECT_EQ(field(), dir_ / "chosen.bin");
    EXPECT_EQ((F().*c.edit).Text(), dir_ / "chosen.bin");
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
  F().Card1File1.UserType(dir_ / "three.raw");
  F().Card1Text.UserType("three\ntext");
  F().Card2File2.UserType("/elsewhere/four.bin");
  F().Card2Print.UserClick();
  ChoosePair(5);
  F().Card2Text.UserType("a text without files is not kept");

  // A name without extension gets ".dcl".
  dialogs_.fileAnswers = {dir_ / "cards"};
  F().SaveLayout.UserClick();
  const std::string saved = dir_ / "cards.dcl";
  const std::string bytes = ReadAll(saved);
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
    WriteAll(dir_ / "bad.dcl", r.content);
    dialogs_.messages.clear();
    dialogs_.fileAnswers = {dir_ / "bad.dcl"};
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
  const std::string file = dir_ / "lf.dcl";
  using namespace std::string_literals;
  WriteAll(file, "\0"s + kLayoutHeader + "\x00"s + "a.raw\0\0one\ntwo\0\x01"s + "\x01"s +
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
  dialogs_.fileAnswers = {dir_ / "again.dcl"};
  F().SaveLayout.UserClick();
  EXPECT_NE(ReadAll(dir_ / "again.dcl").find("one\ntwo\0"s), std::string::npos);
  // The user's typing stores the box's text, lines CR LF.
  F().Card1Text.UserType("!");
  EXPECT_EQ(std::string(Slot(0).cardText), "one\r\ntwo!");
}

TEST_F(WindowTest, SavedToAnotherFolderTheStripNamesFollow) {
  std::filesystem::create_directories(dir_.Path() / "sub");
  F().Card1File1.UserType("strip.raw");  // relative: the current folder
  const std::string here = std::filesystem::current_path().string();
  dialogs_.fileAnswers = {(dir_.Path() / "sub" / "cards.dcl").string()};
  F().SaveLayout.UserClick();
  ASSERT_TRUE(dialogs_.messages.empty());
  EXPECT_EQ(F().Card1File1.Text(), here + "/strip.raw");
  EXPECT_EQ(std::string(Slot(0).topFile), here + "/strip.raw");
}

TEST_F(WindowTest, SaveFailureIsReported) {
  F().Card1File1.UserType("one.raw");
  dialogs_.fileAnswers = {dir_ / "missing-folder/cards.dcl"};
  F().SaveLayout.UserClick();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_NE(dialogs_.messages[0].text.find("could not save"), std::string::npos);
  EXPECT_EQ(dialogs_.messages[0].icon, MessageIcon::Error);
}

TEST_F(WindowTest, PrintsThroughTheChosenFilePrinter) {
  const auto strips = kelvane_test::MakeStripFiles(dir_.Path().string());
  const std::string page = dir_ / "page.pbm";

  // No printer yet.
  F().Print.UserClick();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, "Printer not Ready\n\nClick on Setup Printer");
  EXPECT_EQ(dialogs_.messages[0].icon, MessageIcon::Warning);
  EXPECT_EQ(dialogs_.messages[0].caption, "Kelvane");

  dialogs_.printDialog.answers = {FilePrinter(page, 600)};
  F().PrintSetup.UserClick();
  ASSERT_NE(F().printer.printerDC, nullptr);
  EXPECT_EQ(F().printLog.Text(), PrinterInfoText(F().printer));
  EXPECT_EQ(F().printer.logPixelsX, 600);

  F().Card1File1.UserType(strips.longCard);
  F().Card2File2.UserType(strips.shortRaw);
  ChoosePair(1);
  F().Card2File1.UserType(strips.longBitmap);  // slot 3
  F().cbDPI.UserSelect(1);
  dialogs_.messages.clear();
  F().Print.UserClick();
  EXPECT_TRUE(dialogs_.messages.empty());

  const PbmPage sheet(page);
  ASSERT_EQ(sheet.width, 5100);  // Letter at 600 DPI, margins of 0.2 inch
  const int m = 120;
  EXPECT_EQ(StripDifferences(sheet, strips.longCard, 600, m, m + 60), 0);
  // Slot 3 is the fourth flagged card: right column, second row.
  EXPECT_EQ(StripDifferences(sheet, strips.longBitmap, 600, m + 2700, m + 1050 + 60), 0);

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
}

TEST_F(WindowTest, AboutBox) {
  F().About.UserClick();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  const auto& m = dialogs_.messages[0];
  EXPECT_EQ(m.text.rfind("Kelvane V1.3\n\n", 0), 0u);
  EXPECT_GT(m.text.size(), 14u);
  EXPECT_EQ(m.caption, "Kelvane");
  EXPECT_FALSE(m.okCancel);
  EXPECT_EQ(m.icon, MessageIcon::None);
}

TEST(ProgramStartTest, RunsTheWindowUntilClosedAndShowsEscapedExceptions) {
  TempFolder dir;
  ::setenv("CUPS_SERVER", (dir / "no-cups.sock").c_str(), 1);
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
  TempFolder dir;
  ::setenv("CUPS_SERVER", (dir / "no-cups.sock").c_str(), 1);
  const std::string example = std::string(KELVANE_SOURCE_DIR) + "/examples/example.dcl";
  WriteAll(dir / "not-a-layout.dcl", "[NINTENDO");
  struct Case {
    std::string path;
    std::string card1File1;  // as the window first shows it
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {example, "card-long-1.bin", {}},
      {dir / "not-a-layout.dcl", "", {kInvalidLayoutMessage}},
      {dir / "missing.dcl", "", {"Could not open " + dir / "missing.dcl"}},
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
    EXPECT_EQ(dialogStart, c.path) << "the load dialog starts from the layout named";
    std::vector<std::string> texts;
    for (const auto& m : dialogs.messages) texts.push_back(m.text);
    EXPECT_EQ(texts, c.messages) << c.path;
  }
}

}  // namespace
