// The window's scan check, driven through the control model: a page printed from the window
// read back against the layout, card by card; nothing written until the strips are saved.
#include "app/scan_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/scan_check_form.h"
#include "app/scan_match.h"
#include "app/varn_print.h"
#include "examples/generator/synthetic_card.h"
#include "tests/app/scripted_dialogs.h"
#include "tests/support/image_pages_pdf.h"
#include "tests/support/scan_simulator.h"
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

  // Prints the layout in the window to a PDF (or PNG) page at 300 DPI.
  std::string PrintPage(platform::PageFileType type = platform::PageFileType::Pdf) {
    platform::PrinterChoice c;
    c.kind = platform::PrinterChoice::Kind::File;
    c.printer = "Print to File";
    c.dpi = 300;
    c.path = dir_.File(type == platform::PageFileType::Pdf ? "page.pdf" : "page.png");
    c.fileType = type;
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
                                   StripOutcome::NotRead,   StripOutcome::ReadsBack,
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
           "Card 2 top (spoiled.raw): NOT read back (page.pdf strip 3, in its place): found but "
           "not read: fails the card's data checksum: the data checksum (header chunk bytes "
           "19-20) is 0x",
           "Card 3 top (three-top.bin): NOT read back: not found",
           "Card 3 bottom (missing.raw): not printed (the file does not load)",
           "page.pdf: 3 of 4 strips read; the page's scale 100.0%",
           "page.pdf: strip 3 at (",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
}

struct Toner {
  double spreadUm;     // a side, as printed
  const char* advice;  // what the page's line says; nullptr: no advice
};

// The toner's spread in whole micrometres, its sign always written; one that rounds to nothing
// is "+0", never "-0" (a spread of a few hundredths of a micrometre below nothing).
TEST(DescribePrintText, TheSpreadIsInWholeMicrometresWithItsSign) {
  const struct {
    double spreadDots;
    const char* text;
  } cases[] = {
      {-0.003, "toner +0 um a side"},
      {0.003, "toner +0 um a side"},
      {-0.1, "toner -8 um a side"},
      {0.1, "toner +8 um a side"},
  };
  for (const auto& c : cases) {
    varn::PrintMeasure print;
    print.marks = true;
    print.spread = c.spreadDots;
    EXPECT_EQ(kelvane::DescribePrint(print, 1.0), c.text) << c.spreadDots;
  }
}

// A flatbed scan of the first card of a page printed with thin, normal or heavy toner: each
// card's strip and the page say how large the data dots printed against what was drawn, and
// the page what to do about the toner.
TEST_F(ScanCheckTest, TonerTooThinOrTooHeavyIsNamed) {
  Tmorvex& f = *form_;
  f.Card1File1.UserType(Card("top.bin", 401, 2076));
  f.Card1File2.UserType(Card("bottom.bin", 402, 1308));
  kelvane_test::Grey page;
  ASSERT_TRUE(kelvane_test::ReadPngGrey(PrintPage(platform::PageFileType::Png).c_str(), page));
  for (const Toner& toner :
       {Toner{-14, "the toner is too thin (a worn cartridge or toner saving): print darker"},
        Toner{2, nullptr}, Toner{25, "the toner is too heavy: print lighter"}}) {
    SCOPED_TRACE(toner.spreadUm);
    kelvane_test::ScanSettings settings;
    settings.printDpi = 300;
    settings.left = 0.1;
    settings.top = 0.1;
    settings.width = 3.6;
    settings.height = 1.85;
    settings.degrees = -0.8;
    settings.blur = 0.5;
    settings.inkSpreadUm = toner.spreadUm;
    settings.noise = 3;
    settings.seed = 31;
    const std::string scan = dir_.File("scan.png");
    // The scanner's own resolution, which the sizes on the sheet follow from.
    ASSERT_TRUE(
        kelvane_test::WritePngGrey(scan.c_str(), kelvane_test::SimulateScan(page, settings), 600));
    dialogs_.fileAnswers = {scan};
    f.ScanCheckClick(nullptr);
    const ScanCheck& check = f.ScanCheckWindow()->Check();
    ASSERT_EQ(check.matches.size(), 2u);
    EXPECT_EQ(check.matches[0].outcome, StripOutcome::ReadsBack);
    EXPECT_EQ(check.matches[1].outcome, StripOutcome::ReadsBack);

    const std::string text = f.ScanCheckWindow()->Results.Text();
    for (const char* card : {"Card 1 top (top.bin): reads back", "Card 1 bottom (bottom.bin)"}) {
      const size_t at = text.find(card);
      ASSERT_NE(at, std::string::npos) << card << "\n---\n" << text;
      EXPECT_NE(text.substr(at, text.find('\n', at) - at).find(" um against 85 um drawn (toner "),
                std::string::npos)
          << card << "\n---\n"
          << text;
    }
    const size_t at = text.find("scan.png: 2 of 2 strips read; the page's scale ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(at, text.find('\n', at) - at);
    ASSERT_NE(line.find("; its data dots"), std::string::npos) << line;
    int dots = 0, spread = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("; its data dots"),
                          "; its data dots %d um against 85 um drawn (toner %d um a side)", &dots,
                          &spread),
              2)
        << line;
    // The simulated toner: its spread, and the dot it leaves, grown or shrunk at both edges of
    // a side, less where neighbouring dots' ink overlaps.
    EXPECT_NEAR(spread, toner.spreadUm, 5) << line;
    EXPECT_GT((dots - 85) * toner.spreadUm, 0) << line;
    EXPECT_GE(std::abs(dots - 85), std::fabs(toner.spreadUm) - 3) << line;
    EXPECT_LE(std::abs(dots - 85), 2 * std::fabs(toner.spreadUm) + 6) << line;
    if (toner.advice == nullptr)
      EXPECT_EQ(line.find("toner is too"), std::string::npos) << line;
    else
      EXPECT_NE(line.find(toner.advice), std::string::npos) << line;
  }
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

  // A page the finder refuses to search says why, not that it holds no strip.
  kelvane_test::Grey blobs{3600, 3600, std::vector<uint8_t>(3600u * 3600u, 255)};
  for (int y = 8; y < blobs.height - 8; y += 9)
    for (int x = 8; x < blobs.width - 8; x += 9)
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          if (std::abs(dx) + std::abs(dy) < 4) blobs.at(x + dx, y + dy) = 0;
  const std::string blobPage = dir_.File("blobs.png");
  ASSERT_TRUE(kelvane_test::WritePngGrey(blobPage.c_str(), blobs));
  dialogs_.fileAnswers = {blobPage};
  f.ScanCheckClick(nullptr);
  const std::string refused = f.ScanCheckWindow()->Results.Text();
  EXPECT_NE(refused.find("blobs.png: more than"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("blobs.png: no strip found"), std::string::npos) << refused;
  dialogs_.fileAnswers = {notes};
  f.ScanCheckClick(nullptr);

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

// A scanner's PDF of three pages, the second of which cannot be decoded: the window names that
// page, as the tool does, and reads the others (the check used to end at it).
TEST_F(ScanCheckTest, APageThatCannotBeDecodedIsNamedAndTheOthersRead) {
  Tmorvex& f = *form_;
  f.Card1File1.UserType(Card("top.bin", 501, 2076));
  f.Card1File2.UserType(Card("bottom.bin", 502, 1308));
  kelvane_test::Grey row;
  ASSERT_TRUE(kelvane_test::ReadPngGrey(PrintPage(platform::PageFileType::Png).c_str(), row));
  row.height = 660;  // the first row of cards
  row.pixels.resize(static_cast<size_t>(row.width) * row.height);
  const std::string pdf = kelvane_test::ImagePagesPdf({{&row}, {&row, true}, {&row}}, 300);
  dialogs_.fileAnswers = {dir_.Write("pages.pdf", std::vector<uint8_t>(pdf.begin(), pdf.end()))};
  f.ScanCheckClick(nullptr);

  const ScanCheck& check = f.ScanCheckWindow()->Check();
  ASSERT_EQ(check.pages.size(), 3u);
  EXPECT_EQ(check.pages[1].failure.find("the page's image cannot be decoded"), 0u)
      << check.pages[1].failure;
  EXPECT_EQ(check.found.size(), 4u);
  EXPECT_EQ(check.Read(), 4);
  EXPECT_EQ(check.matches[0].outcome, StripOutcome::ReadsBack);
  EXPECT_EQ(check.matches[1].outcome, StripOutcome::ReadsBack);
  const std::string text = f.ScanCheckWindow()->Results.Text();
  for (const char* line : {"pages.pdf page 1: 2 of 2 strips read; the page's scale 100.0%",
                           "pages.pdf page 2: the page's image cannot be decoded",
                           "pages.pdf page 3: 2 of 2 strips read; the page's scale 100.0%"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
}

struct Picture {
  int dpi;     // as the file says; 0 none
  bool photo;  // taken as a photo: nothing said of the print
};

// The first card of a page printed at 97% with thin toner, at 4 pixels a dot: as a 1200-DPI
// scan the page is told to print at 100% and darker; as a picture that says no resolution, or a
// camera's 72 DPI, nothing is said of the print's scale, its dots' size or what to do.
TEST_F(ScanCheckTest, AdviceOnlyFromAScannersResolution) {
  Tmorvex& f = *form_;
  f.Card1File1.UserType(Card("top.bin", 601, 2076));
  f.Card1File2.UserType(Card("bottom.bin", 602, 1308));
  kelvane_test::Grey page;
  ASSERT_TRUE(kelvane_test::ReadPngGrey(PrintPage(platform::PageFileType::Png).c_str(), page));
  kelvane_test::ScanSettings settings;
  settings.printDpi = 300;
  settings.printScale = 0.97;
  settings.inkSpreadUm = -14;
  settings.scanDpi = 1200;
  settings.left = 0.1;
  settings.top = 0.1;
  settings.width = 3.6;
  settings.height = 1.85;
  settings.blur = 0.5;
  settings.noise = 3;
  settings.seed = 37;
  const kelvane_test::Grey scan = kelvane_test::SimulateScan(page, settings);
  for (const Picture& picture : {Picture{1200, false}, Picture{72, true}, Picture{0, true}}) {
    SCOPED_TRACE(picture.dpi);
    const std::string file = dir_.File("picture.png");
    ASSERT_TRUE(kelvane_test::WritePngGrey(file.c_str(), scan, picture.dpi));
    dialogs_.fileAnswers = {file};
    f.ScanCheckClick(nullptr);
    EXPECT_EQ(f.ScanCheckWindow()->Check().Read(), 2);
    const std::string text = f.ScanCheckWindow()->Results.Text();
    for (const char* advice : {"print at 100% scale", "print darker", " um drawn", "scale 9"}) {
      EXPECT_EQ(text.find(advice) == std::string::npos, picture.photo) << advice << "\n---\n"
                                                                       << text;
    }
    EXPECT_EQ(text.find("picture.png: 2 of 2 strips read; taken as a photo (") != std::string::npos,
              picture.photo)
        << text;
  }
}

}  // namespace
