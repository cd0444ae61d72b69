// The window's scan check, driven through the control model: a page printed from the window
// read back against the layout, card by card; nothing written until the strips are saved.
#include "app/scan_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/scan_check_form.h"
#include "app/varn_print.h"
#include "examples/generator/synthetic_card.h"
#include "tests/app/scripted_dialogs.h"
#include "tests/support/spoiled_strip.h"
#include "tests/support/temp_dir.h"
#include "varnlib/coding/card_encoder.h"
#include "varnlib/strip/strip_loader.h"

using namespace kelvane;
using kelvane_test::ReadFile;
using kelvane_test::TempDir;

namespace {

std::set<std::string> FilesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// The raw strip the print job makes of a card binary.
std::vector<uint8_t> EncodedStrip(const std::vector<uint8_t>& card) {
  std::vector<uint8_t> strip(card.size() == 2076 ? 2912 : 1872, 0);
  EXPECT_EQ(varn::EncodeCardBinary(card.data(), strip.data(), static_cast<int>(card.size())), 0);
  return strip;
}

class ScanCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CUPS_SERVER", dir_.File("no-cups.sock").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
    app_ = std::make_unique<platform::TApplication>(windows_);
    app_->CreateForm(form_);
    ASSERT_NE(form_, nullptr);
    std::filesystem::create_directory(dir_.File("strips"));
  }
  void TearDown() override {
    EXPECT_TRUE(windows_.exceptions.empty()) << windows_.exceptions.front();
  }

  std::string Card(const std::string& name, uint32_t seed, int length) {
    cards_[name] = varn::examples::MakeSyntheticCard(seed, length);
    return dir_.Write("strips/" + name, cards_[name]);
  }

  // Prints the layout in the window to a PDF page at 300 DPI.
  std::string PrintPage() {
    platform::PrinterChoice c;
    c.kind = platform::PrinterChoice::Kind::File;
    c.printer = "Print to File";
    c.dpi = 300;
    c.path = dir_.File("page.pdf");
    c.fileType = platform::PageFileType::Pdf;
    dialogs_.printDialog.answers = {c};
    form_->PrintSetup.UserClick();
    form_->Print.UserClick();
    EXPECT_TRUE(std::filesystem::exists(c.path));
    return c.path;
  }

  TempDir dir_;
  kelvane_test::ScriptedDialogs dialogs_;
  kelvane_test::HeadlessWindows windows_;
  std::unique_ptr<platform::TApplication> app_;
  Tmorvex* form_ = nullptr;
  std::map<std::string, std::vector<uint8_t>> cards_;
};

TEST_F(ScanCheckTest, EachStripReadsBackDiffersOrIsNotFound) {
  Tmorvex& f = *form_;
  f.Card1File1.UserType(Card("one-top.bin", 101, 2076));
  f.Card1File2.UserType(Card("one-bottom.bin", 102, 1308));
  // Valid codewords, a data checksum that is not the card's.
  const std::string spoiled =
      dir_.Write("strips/spoiled.raw", kelvane_test::StripWithChangedHeaderChunk(
                                           varn::examples::MakeSyntheticCard(104, 2076), 19, 0x08));
  f.Card2File1.UserType(spoiled);
  f.Card2File2.UserType(Card("two-bottom.bin", 105, 2076));
  const std::string page = PrintPage();

  // Since the print: card 1's bottom strip is another file, card 3 is new, with a bottom
  // strip that does not load.
  f.Card1File2.SetText(Card("replaced.bin", 103, 1308));
  f.cbDotCode.UserSelect(1);
  f.Card1File1.UserType(Card("three-top.bin", 106, 2076));
  f.Card1File2.UserType(dir_.File("strips/missing.raw"));

  const std::set<std::string> before = FilesIn(dir_.path());
  dialogs_.fileAnswers = {page};
  f.Menu[0].items[5].UserClick();
  ASSERT_EQ(dialogs_.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs_.fileRequests[0].title, "Check a Scan");
  ASSERT_NE(f.ScanCheckWindow(), nullptr);
  EXPECT_EQ(FilesIn(dir_.path()), before) << "nothing written by the check";

  const ScanCheck& check = f.ScanCheckWindow()->Check();
  ASSERT_EQ(check.printed.size(), 6u);
  ASSERT_EQ(check.found.size(), 4u);
  const StripOutcome expected[] = {StripOutcome::ReadsBack, StripOutcome::Differs,
                                   StripOutcome::Differs,   StripOutcome::ReadsBack,
                                   StripOutcome::NotFound,  StripOutcome::NotPrinted};
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(check.matches[i].outcome, expected[i]) << PrintedStripName(check.printed[i]);
  EXPECT_FALSE(check.found[2].read);
  EXPECT_NE(check.found[2].whyNot.find("fails the card's data checksum"), std::string::npos)
      << check.found[2].whyNot;

  const std::string text = f.ScanCheckWindow()->Results.Text();
  for (const char* line : {
           "2 of the 5 strips the layout prints read back as their source; 3 of 4 strips found "
           "were read.",
           "Card 1 top (one-top.bin): reads back (page.pdf strip 1): codewords match; the 40 "
           "unchecked bytes after them match too; scale 100.0%",
           "Card 1 bottom (replaced.bin): NOT read back: differs: page.pdf strip 2, in its place, "
           "reads as another strip (",
           "Card 2 top (spoiled.raw): NOT read back: differs: page.pdf strip 3, in its place, is "
           "not read: fails the card's data checksum: the data checksum (header chunk bytes "
           "19-20) is 0x",
           "Card 3 top (three-top.bin): NOT read back: not found",
           "Card 3 bottom (missing.raw): not printed (the file does not load)",
           "page.pdf: 4 strips found, 3 read; scale 100.0%",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
}

TEST_F(ScanCheckTest, StripsAreWrittenOnlyWhenSavedAndNeverOverOthersUnasked) {
  Tmorvex& f = *form_;
  f.Card1File1.UserType(Card("top.bin", 201, 2076));
  f.Card1File2.UserType(Card("bottom.bin", 202, 1308));
  const std::string page = PrintPage();
  dialogs_.fileAnswers = {page};
  f.ScanCheckClick(nullptr);
  TScanCheckForm& window = *f.ScanCheckWindow();
  ASSERT_EQ(window.Check().Read(), 2);

  // Raw strips, named after the name given.
  dialogs_.messages.clear();
  dialogs_.messageAnswers = {0, platform::IDOK};
  dialogs_.fileAnswers = {dir_.File("saved.raw")};
  window.SaveStrips.UserClick();
  EXPECT_EQ(ReadFile(dir_.File("saved-01.raw")), EncodedStrip(cards_["top.bin"]));
  EXPECT_EQ(ReadFile(dir_.File("saved-02.raw")), EncodedStrip(cards_["bottom.bin"]));
  ASSERT_EQ(dialogs_.messages.size(), 2u);
  EXPECT_NE(dialogs_.messages[1].text.find("Saved 2 strips"), std::string::npos);

  // Card binaries: a name without extension gets .bin.
  dialogs_.messageAnswers = {1, platform::IDOK};
  dialogs_.fileAnswers = {dir_.File("cards")};
  window.SaveStrips.UserClick();
  EXPECT_EQ(dialogs_.fileRequests.back().defaultExtension, "bin");
  EXPECT_EQ(ReadFile(dir_.File("cards-01.bin")), cards_["top.bin"]);
  EXPECT_EQ(ReadFile(dir_.File("cards-02.bin")), cards_["bottom.bin"]);

  // Over files that exist: asked, and Cancel keeps them.
  dir_.Write("saved-02.raw", {'k', 'e', 'e', 'p'});
  dialogs_.messages.clear();
  dialogs_.messageAnswers = {0, 1};
  dialogs_.fileAnswers = {dir_.File("saved.raw")};
  window.SaveStrips.UserClick();
  ASSERT_EQ(dialogs_.messages.size(), 2u);
  EXPECT_NE(dialogs_.messages[1].text.find("2 of the files"), std::string::npos)
      << dialogs_.messages[1].text;
  EXPECT_EQ(ReadFile(dir_.File("saved-02.raw")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));

  // Cancelling the question of the form writes nothing.
  const std::set<std::string> before = FilesIn(dir_.path());
  dialogs_.messageAnswers = {2};
  window.SaveStrips.UserClick();
  EXPECT_EQ(FilesIn(dir_.path()), before);
}

TEST_F(ScanCheckTest, FilesThatAreNoPageAreNamedWithTheirReason) {
  Tmorvex& f = *form_;
  f.Card1File1.UserType(Card("top.bin", 301, 2076));
  const std::string notes = dir_.Write("notes.png", {'h', 'e', 'l', 'l', 'o'});
  dialogs_.fileAnswers = {notes};
  f.ScanCheckClick(nullptr);
  const std::string text = f.ScanCheckWindow()->Results.Text();
  EXPECT_NE(text.find("0 of the 1 strips the layout prints read back"), std::string::npos) << text;
  EXPECT_NE(text.find("Card 1 top (top.bin): NOT read back: not found"), std::string::npos) << text;
  EXPECT_NE(text.find("notes.png: not an image"), std::string::npos) << text;

  // Nothing read, nothing to save: said, and no dialog.
  dialogs_.messages.clear();
  f.ScanCheckWindow()->SaveStrips.UserClick();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_NE(dialogs_.messages[0].text.find("nothing to save"), std::string::npos);

  // A cancelled chooser checks nothing.
  dialogs_.fileAnswers = {std::nullopt};
  const std::string shown = f.ScanCheckWindow()->Results.Text();
  f.ScanCheckClick(nullptr);
  EXPECT_EQ(f.ScanCheckWindow()->Results.Text(), shown);
}

}  // namespace
