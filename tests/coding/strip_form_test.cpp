/*
 * Checks the strip-form table against an independent list of the six accepted file lengths. The
 * lookup by length and the lookup by form must reach the same entry with matching sizes, and every
 * other length must give nullptr. The long and short codeword layouts must agree with the table
 * and with the count of ForEachStreamByte's walk.
 */
#include "varnlib/coding/strip_form.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "varnlib/coding/card_format.h"

namespace varn {
namespace {

// The accepted files as the format defines them, written out independently of the table.
struct Expected {
  long length;
  FileForm form;
  bool isLong;
  int blockCount;
  int rowBytes;
};
// Two lengths each for the raw, bitmap and card forms, and in each pair the larger one is the long
// class.
constexpr Expected kDefined[] = {
    {2912, FileForm::RawStrip, true, 28, 124},    {1872, FileForm::RawStrip, false, 18, 80},
    {5518, FileForm::StripBitmap, true, 28, 124}, {3582, FileForm::StripBitmap, false, 18, 80},
    {2076, FileForm::CardBinary, true, 28, 124},  {1308, FileForm::CardBinary, false, 18, 80},
};

TEST(StripFormTest, EachAcceptedLengthTellsItsFormAndSize) {
  for (const Expected& e : kDefined) {
    SCOPED_TRACE(e.length);
    const StripForm* f = StripFormForLength(e.length);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fileLength, e.length);
    EXPECT_EQ(f->form, e.form);
    EXPECT_EQ(f->isLong, e.isLong);
    EXPECT_EQ(f->blockCount, e.blockCount);
    EXPECT_EQ(f->rowBytes, e.rowBytes);
    EXPECT_EQ(f->dotWidth, e.isLong ? 989 : 639);
    EXPECT_EQ(f->codewords, e.isLong ? 44 : 28);
    // Compares addresses, so StripFormOf must return the very entry the length lookup found.
    EXPECT_EQ(&StripFormOf(e.form, e.isLong), f);
    // Every form of one length class agrees on the lengths of the other two.
    EXPECT_EQ(f->rawLength, e.isLong ? 2912 : 1872);
    EXPECT_EQ(f->bitmapLength, e.isLong ? 5518 : 3582);
    EXPECT_EQ(f->cardLength, e.isLong ? 2076 : 1308);
  }
}

TEST(StripFormTest, NoOtherLengthIsAStripFile) {
  // Covers the neighbours of each accepted length, a few block-sized values, and both extremes of
  // long.
  for (long length : {0L, -1L, 1L, 62L, 104L, 1307L, 1309L, 2911L, 2913L, 5517L, 5519L, 4096L,
                      LONG_MAX, LONG_MIN}) {
    EXPECT_EQ(StripFormForLength(length), nullptr) << length;
  }
}

TEST(StripFormTest, TheTableHoldsSixDistinctLengthsAndTheLongestIsTheLongBitmap) {
  std::set<int> lengths;
  // A set size of 6 needs six different fileLength values in the table.
  for (const StripForm& f : kStripForms) lengths.insert(f.fileLength);
  EXPECT_EQ(lengths.size(), 6u);
  EXPECT_EQ(LongestStripFile(), 5518);
  EXPECT_STREQ(FileFormName(FileForm::RawStrip), "raw strip");
  EXPECT_STREQ(FileFormName(FileForm::StripBitmap), "strip bitmap");
  EXPECT_STREQ(FileFormName(FileForm::CardBinary), "card binary");
}

TEST(StripFormTest, CodewordLayoutsFollowFromTheTable) {
  struct Case {
    const CodewordLayout& layout;
    int blocks, columns, stripLength, cardLength, streamEnd;
  };
  for (const Case& c : {Case{kLongLayout, 28, 44, 2912, 2076, 2872},
                        Case{kShortLayout, 18, 28, 1872, 1308, 1828}}) {
    SCOPED_TRACE(c.stripLength);
    EXPECT_EQ(c.layout.blocks, c.blocks);
    EXPECT_EQ(c.layout.columns, c.columns);
    EXPECT_EQ(c.layout.stripLength, c.stripLength);
    EXPECT_EQ(c.layout.cardLength, c.cardLength);
    // The stream ends before the strip does, leaving 2912 − 2872 = 40 and 1872 − 1828 = 44 bytes
    // after it.
    EXPECT_EQ(c.layout.streamEnd, c.streamEnd);
    // The walk over the stream covers every codeword byte exactly once.
    int count = 0;
    ForEachStreamByte(c.layout, [&](int, int) { ++count; });
    EXPECT_EQ(count, c.columns * kCodewordLength);
  }
}

}  // namespace
}  // namespace varn
