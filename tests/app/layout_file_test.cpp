/*
 * Tests the layout file format: a header followed by one record per card that names a strip, each
 * record being a slot byte, three NUL-terminated strings and a flag byte. kHeader and Record build
 * the expected bytes by hand, so a saved file is compared byte for byte and hand-written files can
 * be fed to LoadLayoutFile. The cases cover the older form without a version byte, records that
 * are odd or cut short, fields cut to 255 bytes, refused files that leave the layout untouched,
 * failed saves that keep the old file, and how strip names are rewritten against the folder of the
 * file they are saved into.
 */
#include "app/layout_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <filesystem>

#include <csignal>
#include <cstring>
#include <string>

#include "tests/support/temp_dir.h"

using namespace kelvane;
using kelvane_test::ReadString;
using kelvane_test::TempDir;
using kelvane_test::WriteString;

namespace {

// The leading zero byte is the version byte. A file starting with 1 is refused as NewerVersion,
// and the header text without it is the older form.
const std::string kHeader = std::string(1, '\0') + "[NINTENDO EREADER CARD LAYOUT FILE]";

// The flag is left off when negative, which gives older-form records and files that end before
// their flag byte.
std::string Record(int slot, const std::string& top, const std::string& bottom,
                   const std::string& text, int flag = -1) {
  std::string r(1, static_cast<char>(slot));
  r += top + '\0' + bottom + '\0' + text + '\0';
  if (flag >= 0) r += static_cast<char>(flag);
  return r;
}

// Compares only the card fields; each test checks layoutFolder on its own.
void ExpectSameCards(const PrintLayout& a, const PrintLayout& b) {
  for (int i = 0; i < kCardCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(a.cards[i].topFile, b.cards[i].topFile);
    EXPECT_STREQ(a.cards[i].bottomFile, b.cards[i].bottomFile);
    EXPECT_STREQ(a.cards[i].cardText, b.cards[i].cardText);
    EXPECT_EQ(a.cards[i].printFlag, b.cards[i].printFlag);
  }
}

// Card 7 holds text alone, which saving drops, and card 4 has its flag cleared, so both show up in
// the expected bytes and on loading.
PrintLayout SampleLayout() {
  PrintLayout layout;
  SetCardField(layout.cards[0].topFile, "/elsewhere/a.bin");
  SetCardField(layout.cards[0].bottomFile, "b.raw");
  SetCardField(layout.cards[0].cardText, "First line\r\nSecond line");
  SetCardField(layout.cards[4].bottomFile, "only-bottom.bmp");
  layout.cards[4].printFlag = 0;
  SetCardField(layout.cards[7].cardText, "a text without strips is not kept");
  SetCardField(layout.cards[11].topFile, "sub/deeper.bin");
  return layout;
}

}  // namespace

TEST(LayoutFileTest, SavesTheDocumentedBytesAndLoadsThemBack) {
  TempDir dir;
  PrintLayout layout = SampleLayout();
  // Names in the layout's folder or below it are written relative to it.
  const std::string folder = dir.path().string() + "/";
  // With the folder set, names inside it are written relative to it: the expected records hold
  // "b.raw" and "sub/deeper.bin", while "/elsewhere/a.bin" stays whole.
  layout.layoutFolder = folder;  // where the relative name "only-bottom.bmp" counts from
  SetCardField(layout.cards[0].bottomFile, folder + "b.raw");
  SetCardField(layout.cards[11].topFile, folder + "sub/deeper.bin");
  std::string error;
  ASSERT_TRUE(SaveLayoutFile(layout, dir.File("layout.dcl"), error)) << error;
  EXPECT_EQ(layout.layoutFolder, folder);
  const std::string expected =
      kHeader + Record(0, "/elsewhere/a.bin", "b.raw", "First line\r\nSecond line", 1) +
      Record(4, "", "only-bottom.bmp", "", 0) + Record(11, "sub/deeper.bin", "", "", 1);
  EXPECT_EQ(ReadString(dir.File("layout.dcl")), expected);

  PrintLayout loaded;
  // Card 7 gets no record, so loading empties its text but keeps the cleared flag, which is why
  // want has "" and 0.
  loaded.cards[7].printFlag = 0;  // no record: keeps its flag
  SetCardField(loaded.cards[7].cardText, "old");
  ASSERT_EQ(LoadLayoutFile(loaded, dir.File("layout.dcl")), LayoutLoadResult::Loaded);
  PrintLayout want = SampleLayout();
  SetCardField(want.cards[7].cardText, "");
  want.cards[7].printFlag = 0;
  ExpectSameCards(loaded, want);
  EXPECT_EQ(loaded.layoutFolder, folder);
  EXPECT_EQ(ResolveStripPath(loaded, loaded.cards[11].topFile), folder + "sub/deeper.bin");
  EXPECT_EQ(ResolveStripPath(loaded, loaded.cards[0].topFile), "/elsewhere/a.bin");
}

TEST(LayoutFileTest, EmptyLayoutIsTheHeaderAloneAndLoadingItEmptiesEveryCard) {
  TempDir dir;
  PrintLayout empty;
  std::string error;
  ASSERT_TRUE(SaveLayoutFile(empty, dir.File("empty.dcl"), error));
  EXPECT_EQ(ReadString(dir.File("empty.dcl")), kHeader);
  PrintLayout layout = SampleLayout();
  ASSERT_EQ(LoadLayoutFile(layout, dir.File("empty.dcl")), LayoutLoadResult::Loaded);
  for (const CardSlot& card : layout.cards) {
    EXPECT_STREQ(card.topFile, "");
    EXPECT_STREQ(card.cardText, "");
  }
  // A card without a record keeps its flag, so card 4's cleared flag from SampleLayout survives a
  // file with no records.
  EXPECT_EQ(layout.cards[4].printFlag, 0);
  EXPECT_EQ(layout.cards[0].printFlag, 1);
}

TEST(LayoutFileTest, OlderFormAndOddRecords) {
  struct Case {
    const char* what;
    std::string bytes;
    // Expected top name and print flag of slots 0, 1, 2.
    const char* top[3];
    int flag[3];
  };
  const std::string older = "[NINTENDO EREADER CARD LAYOUT FILE]";
  const Case cases[] = {
      {"older form: no flag bytes, every loaded card printed",
       older + Record(0, "a.bin", "", "") + Record(2, "c.bin", "", ""),
       {"a.bin", "", "c.bin"},
       {1, 0, 1}},
      {"a slot of 12 or more ends the reading",
       kHeader + Record(0, "a.bin", "", "", 0) + Record(12, "x", "", "", 1) +
           Record(2, "c.bin", "", "", 1),
       {"a.bin", "", ""},
       {0, 0, 1}},
      {"a slot given twice: the later record wins",
       kHeader + Record(1, "first", "", "", 1) + Record(1, "second", "", "", 0),
       {"", "second", ""},
       {1, 0, 1}},
      {"a flag byte other than 1 clears the flag",
       kHeader + Record(0, "a.bin", "", "", 7),
       {"a.bin", "", ""},
       {0, 0, 1}},
      {"the file ends before the flag byte",
       kHeader + Record(0, "a.bin", "", ""),
       {"a.bin", "", ""},
       {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteString(dir.File("f.dcl"), c.bytes);
    PrintLayout layout;
    // Slot 1 starts cleared, so each case shows that a slot without a record keeps its flag. In
    // the older form the loaded slots 0 and 2 become 1 while slot 1 stays 0. In the new form a
    // missing flag byte gives 0 instead.
    layout.cards[1].printFlag = 0;
    ASSERT_EQ(LoadLayoutFile(layout, dir.File("f.dcl")), LayoutLoadResult::Loaded);
    for (int i = 0; i < 3; ++i) {
      EXPECT_STREQ(layout.cards[i].topFile, c.top[i]) << i;
      EXPECT_EQ(layout.cards[i].printFlag, c.flag[i]) << i;
    }
  }
}

TEST(LayoutFileTest, OverlongAndCutStringsAreStoredCutTo255Bytes) {
  TempDir dir;
  // 300 bytes is past the 255-byte limit of a field.
  const std::string longName(300, 'n');
  // An overlong top name: reading goes on after its terminator.
  WriteString(dir.File("long.dcl"),
              kHeader + Record(0, longName, "bottom.raw", "text", 1) + Record(1, "b", "", "", 1));
  PrintLayout layout;
  ASSERT_EQ(LoadLayoutFile(layout, dir.File("long.dcl")), LayoutLoadResult::Loaded);
  // Only 255 bytes are kept, but the other 45 are skipped up to the NUL, so the bottom name, the
  // text and the next record still read correctly.
  EXPECT_EQ(std::string(layout.cards[0].topFile), longName.substr(0, 255));
  EXPECT_STREQ(layout.cards[0].bottomFile, "bottom.raw");
  EXPECT_STREQ(layout.cards[0].cardText, "text");
  EXPECT_STREQ(layout.cards[1].topFile, "b");

  // A text cut short by the end of the file: kept up to there, and reading ends.
  WriteString(dir.File("cut.dcl"),
              kHeader + std::string(1, '\3') + "t.bin" + '\0' + '\0' + std::string(400, 'x'));
  // Slot 3, "t.bin", an empty bottom name, then 400 bytes of text with no terminator: the text
  // keeps 255 bytes and the flag is 0 because its byte is missing.
  PrintLayout cut;
  ASSERT_EQ(LoadLayoutFile(cut, dir.File("cut.dcl")), LayoutLoadResult::Loaded);
  EXPECT_STREQ(cut.cards[3].topFile, "t.bin");
  EXPECT_EQ(std::string(cut.cards[3].cardText), std::string(255, 'x'));
  EXPECT_EQ(cut.cards[3].printFlag, 0);
}

TEST(LayoutFileTest, RefusedFilesLeaveTheLayoutAsItWas) {
  struct Case {
    const char* what;
    const char* bytes;
    size_t size;
    LayoutLoadResult result;
  };
  // Sizes are given because the bytes contain NULs. The header that is cut short is also an
  // older-form header, so it is refused on length, not on version.
  const Case cases[] = {
      {"newer version", "\x01[NINTENDO EREADER CARD LAYOUT FILE]", 36,
       LayoutLoadResult::NewerVersion},
      {"empty file", "", 0, LayoutLoadResult::NotALayout},
      {"header differs", "\0[NINTENDO EREADER CARD LAYOUT FILE}", 36, LayoutLoadResult::NotALayout},
      {"header cut short", "[NINTENDO EREADER", 17, LayoutLoadResult::NotALayout},
      {"version byte alone", "\0", 1, LayoutLoadResult::NotALayout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteString(dir.File("f.dcl"), std::string(c.bytes, c.size));
    PrintLayout layout = SampleLayout();
    layout.layoutFolder = "/kept/";
    EXPECT_EQ(LoadLayoutFile(layout, dir.File("f.dcl")), c.result);
    ExpectSameCards(layout, SampleLayout());
    EXPECT_EQ(layout.layoutFolder, "/kept/");
  }
  TempDir dir;
  PrintLayout layout = SampleLayout();
  EXPECT_EQ(LoadLayoutFile(layout, dir.File("missing.dcl")), LayoutLoadResult::CannotOpen);
  ExpectSameCards(layout, SampleLayout());
  EXPECT_STREQ(kNewerVersionMessage,
               "You need a newer version of this program to open this layout file");
}

TEST(LayoutFileTest, FailedSaveIsReportedAndKeepsTheOldFile) {
  TempDir dir;
  PrintLayout layout = SampleLayout();
  std::string error;
  EXPECT_FALSE(SaveLayoutFile(layout, dir.File("no-such-folder/x.dcl"), error));
  // rfind at position 0 checks that the message starts with "could not save ".
  EXPECT_EQ(error.rfind("could not save ", 0), 0u) << error;

  // A full disk, made by a file size limit below the layout's size.
  WriteString(dir.File("kept.dcl"), "old layout");
  // A 255-byte text puts the file well past the 100-byte limit; the header alone is 36 bytes.
  SetCardField(layout.cards[2].cardText, std::string(255, 't'));
  // Past RLIMIT_FSIZE a write raises SIGXFSZ. Ignoring that signal turns it into a failed write,
  // which SaveLayoutFile must report, instead of the test process being killed.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = SaveLayoutFile(layout, dir.File("kept.dcl"), error);
  // The limit and the handler are restored before the checks, so a failing expectation cannot
  // leave later writes limited.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_NE(error.find("could not save"), std::string::npos);
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  EXPECT_EQ(ReadString(dir.File("kept.dcl")), "old layout");
  // Exactly one file in the folder means nothing else was left behind by the failed save.
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(LayoutFileTest, RebasedNamesFollowTheFileAndAnOverlongOneRefusesTheSave) {
  TempDir dir;
  // Names as held: a relative one in its folder's own form, a whole path, one written on
  // Windows with a backslash.
  struct Case {
    // oldFolder is layoutFolder before saving, name is the name as held, layoutPath is the new
    // file, and stored is the name expected in that file.
    std::string oldFolder, name, layoutPath, stored;
  };
  // "sub\\b.raw" stays as written in its own folder but becomes "/cards/sub/b.raw" once it must be
  // a whole path. "../a.raw" from /cards/sub/ resolves to /cards/a.raw, so against /cards/ it
  // shortens to "a.raw".
  const Case cases[] = {
      {"/cards/", "a.raw", "/cards/same.dcl", "a.raw"},  // same folder: byte for byte
      {"/cards/", "sub\\b.raw", "/cards/x.dcl", "sub\\b.raw"},
      {"/cards/", "a.raw", "/other/x.dcl", "/cards/a.raw"},   // now a whole path
      {"/cards/sub/", "a.raw", "/cards/x.dcl", "sub/a.raw"},  // shortened against the new one
      {"/cards/sub/", "../a.raw", "/cards/x.dcl", "a.raw"},
      {"/cards/", "sub\\b.raw", "/y/x.dcl", "/cards/sub/b.raw"},
      {"/cards/", "/cards/a.raw", "/cards/x.dcl", "a.raw"},  // whole paths: shortened only
      {"/cards/", "/z/a.raw", "/cards/x.dcl", "/z/a.raw"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RebaseStripName(c.name, c.oldFolder, c.layoutPath), c.stored)
        << c.name << " from " << c.oldFolder << " to " << c.layoutPath;

  // A 250-byte relative name grows past 255 bytes as a whole path in another folder.
  PrintLayout layout;
  layout.layoutFolder = dir.path().string() + "/";
  // 246 + 4 is 250 bytes. Made whole for the b folder, it gains the temp folder's path and passes
  // 255.
  SetCardField(layout.cards[4].bottomFile, std::string(246, 'n') + ".raw");
  const PrintLayout before = layout;
  std::string error;
  const std::string elsewhere = (dir.path() / "elsewhere.dcl").string();
  std::filesystem::create_directory(dir.path() / "b");
  // The save is refused before a file is created, and the layout's name and folder stay as they
  // were.
  EXPECT_FALSE(SaveLayoutFile(layout, (dir.path() / "b" / "x.dcl").string(), error));
  EXPECT_NE(error.find("the bottom strip name of card 5 would be"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "b" / "x.dcl"));
  EXPECT_EQ(std::string(layout.cards[4].bottomFile), before.cards[4].bottomFile);
  EXPECT_EQ(layout.layoutFolder, before.layoutFolder);
  // In its own folder it is saved as it stands.
  EXPECT_TRUE(SaveLayoutFile(layout, elsewhere, error)) << error;
}

// The layout's folder comes off a name only when what remains, opened in that folder, is the
// same file: "/dir//strip.raw" less "/dir/" was "/strip.raw", another file.
TEST(LayoutFileTest, ShorteningNeverNamesAnotherFile) {
  struct Case {
    std::string name, stored;
  };
  // Empty and "." components are dropped before comparing, but ".." is kept, and the folder must
  // match exactly up to its slash.
  const Case cases[] = {
      {"/cards//s.raw", "s.raw"},
      {"/cards/./s.raw", "s.raw"},
      {"/cards/.//x//./s.raw", "x/s.raw"},
      {"//cards/s.raw", "s.raw"},
      {"/cards/../cards/s.raw", "../cards/s.raw"},  // ".." is kept: links make it another path
      {"/cards/", "/cards/"},                       // nothing would remain
      {"/cards//", "/cards//"},
      {"/cards", "/cards"},
      {"/cardsX//s.raw", "/cardsX//s.raw"},  // not below the folder: whole, as written
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShortenStripName(c.name, "/cards/layout.dcl"), c.stored) << c.name;

  // Saved and loaded back, the name finds its strip.
  TempDir dir;
  WriteString(dir.File("s.raw"), "strip");
  PrintLayout layout;
  // The doubled slash must not leave "/s.raw", a different file, as the stored name.
  SetCardField(layout.cards[0].topFile, dir.path().string() + "//s.raw");
  std::string error;
  ASSERT_TRUE(SaveLayoutFile(layout, dir.File("cards.dcl"), error)) << error;
  EXPECT_EQ(ReadString(dir.File("cards.dcl")), kHeader + Record(0, "s.raw", "", "", 1));
  PrintLayout loaded;
  ASSERT_EQ(LoadLayoutFile(loaded, dir.File("cards.dcl")), LayoutLoadResult::Loaded);
  EXPECT_EQ(ReadString(ResolveStripPath(loaded, loaded.cards[0].topFile)), "strip");
}

TEST(LayoutModelTest, FieldsLabelsAndPaths) {
  PrintLayout layout;
  // A 256-byte value is refused, yet its first 255 bytes are still stored, as the strlen check
  // shows.
  EXPECT_FALSE(SetCardField(layout.cards[0].topFile, std::string(256, 'a')));
  EXPECT_EQ(std::strlen(layout.cards[0].topFile), 255u);
  EXPECT_TRUE(SetCardField(layout.cards[0].topFile, std::string(255, 'a')));
  EXPECT_STREQ(CardLabels[0], "D O T C O D E - 0 1");
  EXPECT_STREQ(CardLabels[9], "D O T C O D E - 1 0");
  EXPECT_STREQ(CardLabels[11], "D O T C O D E - 1 2");
  for (const CardSlot& card : PrintLayout{}.cards) EXPECT_EQ(card.printFlag, 1);
  layout.layoutFolder = "/cards/";
  // Backslashes from names written on Windows become slashes when the name is resolved.
  EXPECT_EQ(ResolveStripPath(layout, "sub\\strip.raw"), "/cards/sub/strip.raw");
  EXPECT_EQ(ResolveStripPath(layout, "/abs/strip.raw"), "/abs/strip.raw");
  EXPECT_EQ(ResolveStripPath(layout, ""), "");
  layout.layoutFolder.clear();
  // With no layout folder, a relative name resolves to itself.
  EXPECT_EQ(ResolveStripPath(layout, "strip.raw"), "strip.raw");
  EXPECT_EQ(ShortenStripName("/cards/x/s.bin", "/cards/layout.dcl"), "x/s.bin");
  // The folder comparison is case-sensitive, so "/Cards/" is not shortened against "/cards/".
  EXPECT_EQ(ShortenStripName("/Cards/s.bin", "/cards/layout.dcl"), "/Cards/s.bin");
  EXPECT_EQ(ShortenStripName("/cardsX/s.bin", "/cards/layout.dcl"), "/cardsX/s.bin");
}
