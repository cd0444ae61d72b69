// Bytes of the layout as the window shows them, and the limits of its fields.
#include "platform/text/display_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

TEST(DisplayTextTest, Utf8StaysAndOtherBytesReadAsWindows1252) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"plain.raw", "plain.raw"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                        // UTF-8 as it stands
      {"caf\xE9", "caf\xC3\xA9"},                            // 0xE9: e acute
      {"\x80 \x9F \xA0", "\xE2\x82\xAC \xC5\xB8 \xC2\xA0"},  // euro sign, Y diaeresis, nbsp
      {"\x81\x8D\x8F\x90\x9D",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // unassigned
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                  // overlong UTF-8 is not UTF-8
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // a surrogate neither
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayText(c.bytes), c.shown) << c.bytes;
    EXPECT_TRUE(IsUtf8(DisplayText(c.bytes)));
  }
}

// Typed text as a layout stores it, read back by DisplayText as the same characters.
TEST(DisplayTextTest, TypedTextIsStoredInWindows1252WhereItReadsBack) {
  struct Case {
    std::string typed;
    std::string stored;
    bool windowsDiffers;
    std::string outside;
  };
  const Case cases[] = {
      {"plain", "plain", false, ""},
      {"Caf\xC3\xA9 \xE2\x82\xAC 5", "Caf\xE9 \x80 5", false, ""},  // e acute, euro sign
      {"\xE2\x80\x9Cq\xE2\x80\x9D \xC5\xB8\xC3\xBF", "\x93q\x94 \x9F\xFF", false, ""},
      // A character the code page lacks: the whole text stays UTF-8.
      {"Caf\xC3\xA9 \xE2\x9C\x93", "Caf\xC3\xA9 \xE2\x9C\x93", true, "\xE2\x9C\x93"},
      {"\xC5\x91", "\xC5\x91", true, "\xC5\x91"},  // o double acute (Hungarian)
      // "A tilde, copyright sign" in Windows-1252 is C3 A9, which reads as UTF-8 e acute.
      {"\xC3\x83\xC2\xA9", "\xC3\x83\xC2\xA9", true, ""},
      // Bytes that are no UTF-8 were never typed: kept as they are.
      {"caf\xE9", "caf\xE9", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(StoredText(c.typed), c.stored);
    EXPECT_EQ(DisplayText(StoredText(c.typed)), DisplayText(c.typed)) << "one reading";
    EXPECT_EQ(WindowsShowsDifferently(StoredText(c.typed)), c.windowsDiffers);
    EXPECT_EQ(FirstCharacterOutsideWindows1252(c.typed), c.outside);
  }
}

// The five bytes the code page leaves unassigned: shown for printing as U+FFFD, edited as the
// C1 characters of their value, which are stored as those bytes again.
TEST(DisplayTextTest, UnassignedBytesSurviveAnEdit) {
  const std::string bytes = "a\x81\x8D\x8F\x90\x9D\xE9";
  const std::string edited = "a\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xC3\xA9";
  EXPECT_EQ(EditText(bytes), edited);
  EXPECT_EQ(StoredText(edited), bytes);
  EXPECT_EQ(StoredText(EditText(bytes) + "b"), bytes + "b");
  EXPECT_EQ(DisplayText(bytes),
            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9");
  EXPECT_FALSE(WindowsShowsDifferently(StoredText(edited)));
  EXPECT_EQ(FirstCharacterOutsideWindows1252(edited), "");
  // Every other C1 character is no character of the code page: such a text stays UTF-8.
  EXPECT_EQ(StoredText("\xC2\x80"), "\xC2\x80");
  EXPECT_EQ(FirstCharacterOutsideWindows1252("x\xC2\x9F"), "\xC2\x9F");
  // UTF-8 is edited as it stands.
  EXPECT_EQ(EditText("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(DisplayTextTest, CutsOnCharacterBoundaries) {
  struct Case {
    std::string text;
    size_t max;
    std::string cut;
  };
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 2, "ab"},
      {"a\xC3\xA9", 2, "a"},  // a 2-byte character that does not fit
      {"a\xE2\x82\xAC", 3, "a"},
      {"a\xE2\x82\xAC", 4, "a\xE2\x82\xAC"},
      {"ab\r\ncd", 3, "ab"},  // never between CR and LF
      {"ab\r\ncd", 4, "ab\r\n"},
      {"\xE9\xE9\xE9", 2, "\xE9\xE9"},  // bytes that are no UTF-8 count one each
  };
  for (const Case& c : cases) EXPECT_EQ(CutToBytes(c.text, c.max), c.cut) << c.text << " " << c.max;
}

TEST(DisplayTextTest, LineBreaks) {
  EXPECT_EQ(ToCrLf("a\nb\r\nc\rd"), "a\r\nb\r\nc\r\nd");
  EXPECT_EQ(ToLf("a\r\nb\rc\n"), "a\nb\nc\n");
  EXPECT_EQ(ToCrLf(ToLf("x\r\n\r\ny")), "x\r\n\r\ny");
}
