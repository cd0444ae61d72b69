#include "varnlib/strip/strip_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace varn {
namespace {

using Bytes = std::vector<uint8_t>;

// A long strip bitmap at scale 1 as a file holds it: the header a load writes, then rows.
Bytes LongStripBitmapFile() {
  auto image = std::make_unique<StripImage>();
  InitStripImage(*image);
  const uint8_t* start = image->bitmapHeader;
  Bytes file(start, start + kBitmapHeaderSize);
  file.resize(static_cast<size_t>(kLongStripForm.bitmapLength), 0xFF);
  return file;
}

void Put32(Bytes& file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> 8 * i);
}

TEST(StripViewTest, ReadsTheStripBitmapALoadLeaves) {
  const Bytes file = LongStripBitmapFile();
  StripView view;
  ASSERT_EQ(ReadStripView(file.data(), file.size(), view), StripViewFailure::None);
  EXPECT_EQ(view.width, 989);
  EXPECT_EQ(view.height, 44);
  EXPECT_EQ(view.bitsPerPixel, 1u);
  EXPECT_EQ(view.stride, 124);
  EXPECT_EQ(view.pixels, file.data() + 62);
  EXPECT_EQ(view.palette, file.data() + 54);
  EXPECT_EQ(view.info, file.data() + 14);
  EXPECT_EQ(view.fileLength, 5518u);
}

// Headers that lie about the bytes they head. Each is read from a buffer of exactly `length`
// bytes, so a read past the end shows under the address sanitizer.
TEST(StripViewTest, AHeaderThatLiesIsRefusedWithoutReadingPastTheEnd) {
  struct Case {
    const char* what;
    size_t field;  // a 32-bit field to overwrite, or 0 for none
    uint32_t value;
    size_t length;  // the bytes given, 0 for the whole file
    StripViewFailure expected;
  };
  constexpr size_t kWhole = 5518;
  const Case cases[] = {
      {"no bytes at all", 0, 0, 1, StripViewFailure::TooShort},
      {"headers cut short", 0, 0, 53, StripViewFailure::TooShort},
      {"header without rows", 0, 0, 62, StripViewFailure::RowsPastEnd},
      {"one byte short of the rows", 0, 0, kWhole - 1, StripViewFailure::RowsPastEnd},
      {"information header of 12 bytes", 14, 12, 0, StripViewFailure::BadInfoHeader},
      {"information header past the end", 14, 0xFFFFFFFF, 0, StripViewFailure::BadInfoHeader},
      {"information header to the last byte and one more", 14, kWhole - 13, 0,
       StripViewFailure::BadInfoHeader},
      {"width 0", 18, 0, 0, StripViewFailure::BadWidth},
      {"negative width", 18, 0xFFFFFFFF, 0, StripViewFailure::BadWidth},
      {"most negative width", 18, 0x80000000, 0, StripViewFailure::BadWidth},
      {"height 0", 22, 0, 0, StripViewFailure::NotBottomUp},
      {"rows top-down", 22, static_cast<uint32_t>(-44), 0, StripViewFailure::NotBottomUp},
      {"most negative height", 22, 0x80000000, 0, StripViewFailure::NotBottomUp},
      {"depth 0", 28, 0, 0, StripViewFailure::BadDepth},  // compression 0 with it
      {"depth 3", 28, 3, 0, StripViewFailure::BadDepth},
      {"depth 24", 28, 24, 0, StripViewFailure::BadDepth},
      {"depth 32", 28, 32, 0, StripViewFailure::BadDepth},
      {"run-length compressed", 30, 1, 0, StripViewFailure::Compressed},
      {"rows at 0", 10, 0, 0, StripViewFailure::BadBitsOffset},
      {"rows inside the information header", 10, 53, 0, StripViewFailure::BadBitsOffset},
      {"rows one past the end", 10, kWhole + 1, 0, StripViewFailure::BadBitsOffset},
      {"rows far past the end", 10, 0xFFFFFFFF, 0, StripViewFailure::BadBitsOffset},
      {"rows at the very end", 10, kWhole, 0, StripViewFailure::RowsPastEnd},
      {"rows one byte later", 10, 63, 0, StripViewFailure::RowsPastEnd},
      {"one row too many", 22, 45, 0, StripViewFailure::RowsPastEnd},
      {"huge height", 22, 0x7FFFFFFF, 0, StripViewFailure::RowsPastEnd},
      {"huge width", 18, 0x7FFFFFFF, 0, StripViewFailure::RowsPastEnd},
      // 993 pixels need 125 bytes a row, 128 with the padding: more than the file holds.
      {"width a byte wider than the rows", 18, 993, 0, StripViewFailure::RowsPastEnd},
      {"eight bits a pixel", 28, 8, 0, StripViewFailure::RowsPastEnd},
      // Still inside: the padding of each 124-byte row holds up to 992 pixels.
      {"width 992", 18, 992, 0, StripViewFailure::None},
      {"fewer rows", 22, 2, 0, StripViewFailure::None},
      {"larger information header", 14, 48, 0, StripViewFailure::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = LongStripBitmapFile();
    if (c.field != 0) Put32(file, c.field, c.value);
    if (c.length != 0) file.resize(c.length);
    // A buffer of its own, exactly as long as the bytes given.
    const auto exact = std::make_unique<uint8_t[]>(file.size());
    std::memcpy(exact.get(), file.data(), file.size());
    StripView view;
    view.width = 7;
    const StripViewFailure failure = ReadStripView(exact.get(), file.size(), view);
    EXPECT_EQ(failure, c.expected) << DescribeStripViewFailure(failure);
    if (failure != StripViewFailure::None) {
      EXPECT_EQ(view.width, 0) << "a refused view is left empty";
      EXPECT_EQ(view.pixels, nullptr);
      continue;
    }
    EXPECT_LE(view.fileLength, file.size());
    EXPECT_EQ(view.pixels + static_cast<size_t>(view.stride) * static_cast<size_t>(view.height),
              exact.get() + view.fileLength);
    // The last byte of the last row is inside the buffer.
    EXPECT_EQ(view.pixels[static_cast<size_t>(view.stride) * view.height - 1] | 1, 0xFF);
  }
}

TEST(StripViewTest, NotABitmapAndNoBytes) {
  Bytes file = LongStripBitmapFile();
  file[1] = 'A';
  StripView view;
  EXPECT_EQ(ReadStripView(file.data(), file.size(), view), StripViewFailure::NotABitmap);
  EXPECT_EQ(ReadStripView(nullptr, 5518, view), StripViewFailure::TooShort);
}

}  // namespace
}  // namespace varn
