#include "varnlib/strip/strip_loader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "examples/generator/synthetic_card.h"
#include "tests/support/temp_dir.h"
#include "varnlib/coding/card_encoder.h"
#include "varnlib/coding/strip_corrector.h"
#include "varnlib/strip/dot_renderer.h"
#include "varnlib/strip/strip_view.h"

namespace varn {
namespace {

using Bytes = std::vector<uint8_t>;
using kelvane_test::TempDir;

class StripLoaderTest : public ::testing::Test {
 protected:
  StripLoaderTest() : image_(std::make_unique<StripImage>()) { InitStripImage(*image_); }

  // A raw strip encoded from a synthetic card; the spare tail zero.
  static Bytes RawStrip(int cardLength, uint32_t seed) {
    const Bytes card = examples::MakeSyntheticCard(seed, cardLength);
    Bytes strip(2912, 0);
    EXPECT_EQ(EncodeCardBinary(card.data(), strip.data(), cardLength), 0);
    strip.resize(cardLength == kLongCardLength ? kLongStripLength : kShortStripLength);
    return strip;
  }

  // Loads bytes; report_ tells what the load found.
  int Load(const Bytes& bytes, int dpi = 300) {
    return LoadStrip(*image_, dir_.Write("strip", bytes).c_str(), dpi, &report_);
  }

  // The strip bitmap file as the renderer left it at scale 1.
  Bytes BitmapFile() const {
    const uint8_t* h = image_->bitmapHeader;
    return Bytes(h, h + ViewOfStripBitmap(*image_).fileLength);
  }

  Bytes RawArea(int length) const { return Bytes(image_->rawArea, image_->rawArea + length); }

  TempDir dir_;
  std::unique_ptr<StripImage> image_;
  LoadReport report_;
};

TEST_F(StripLoaderTest, RefusesUnknownSizesAndMissingFilesWithoutTouchingTheImage) {
  ASSERT_EQ(Load(RawStrip(kLongCardLength, 1)), 0);
  const Bytes before(reinterpret_cast<const uint8_t*>(image_.get()),
                     reinterpret_cast<const uint8_t*>(image_.get()) + sizeof(StripImage));
  for (size_t size : {size_t{0}, size_t{2913}, size_t{2911}, size_t{62}}) {
    EXPECT_EQ(Load(Bytes(size, 0)), 1) << size;
    EXPECT_EQ(report_.failure, LoadFailure::UnknownLength);
  }
  EXPECT_EQ(LoadStrip(*image_, dir_.File("missing").c_str(), 300, &report_), 1);
  EXPECT_EQ(report_.failure, LoadFailure::CannotOpen);
  EXPECT_EQ(report_.systemError, ENOENT);
  EXPECT_EQ(LoadStrip(*image_, dir_.path().c_str(), 300, &report_), 1) << "a folder is no strip";
  // Not taken for a file of some enormous length: fopen opens a folder, seeking gives nonsense.
  EXPECT_EQ(report_.failure, LoadFailure::CannotOpen);
  EXPECT_EQ(report_.systemError, EISDIR);
  EXPECT_EQ(std::memcmp(before.data(), image_.get(), sizeof(StripImage)), 0);
}

TEST_F(StripLoaderTest, EveryFormAndSizeRendersAtEveryResolution) {
  struct Case {
    const char* name;
    int cardLength;
    int form;  // 0 card binary, 1 raw strip, 2 strip bitmap
  };
  const Case cases[] = {{"long card", 2076, 0},   {"short card", 1308, 0},
                        {"long raw", 2076, 1},    {"short raw", 1308, 1},
                        {"long bitmap", 2076, 2}, {"short bitmap", 1308, 2}};
  struct Resolution {
    int dpi, scale;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes raw = RawStrip(c.cardLength, 3);
    Bytes file = c.form == 0 ? examples::MakeSyntheticCard(3, c.cardLength) : raw;
    if (c.form == 2) {
      ASSERT_EQ(Load(raw, 300), 0);
      file = BitmapFile();
    }
    for (const Resolution r : {Resolution{300, 1}, Resolution{600, 2}, Resolution{1200, 4}}) {
      ASSERT_EQ(Load(file, r.dpi), 0) << r.dpi;
      EXPECT_EQ(image_->scale, r.scale);
      EXPECT_EQ(RawArea(static_cast<int>(raw.size())), raw);
      const int width = (c.cardLength == 2076 ? 989 : 639) * r.scale;
      const StripView view = ViewOfStripBitmap(*image_);
      EXPECT_EQ(view.width, width);
      EXPECT_EQ(view.height, 44 * r.scale);
    }
  }
}

TEST_F(StripLoaderTest, UnknownResolutionKeepsThePreviousScale) {
  ASSERT_EQ(Load(RawStrip(kShortCardLength, 2), 600), 0);
  ASSERT_EQ(Load(RawStrip(kShortCardLength, 2), 72), 0);
  EXPECT_EQ(image_->scale, 2);
  const StripView view = ViewOfStripBitmap(*image_);
  EXPECT_EQ(view.width, 1278);
  EXPECT_EQ(view.height, 88);
}

// The four ways a strip bitmap can reach the loader, made from the printed form by turning
// it by 180 degrees and by swapping black and white inside the strip width.
Bytes TurnBitmap(const Bytes& file, int width) {
  Bytes out = file;
  const int stride = (width / 32) * 4 + 4;
  auto pixel = [&](const Bytes& f, int x, int row) {
    return (f[62 + row * stride + x / 8] >> (7 - x % 8)) & 1;
  };
  for (int row = 0; row < 44; ++row) {
    for (int x = 0; x < width; ++x) {
      uint8_t& byte = out[62 + row * stride + x / 8];
      const int bit = pixel(file, width - 1 - x, 43 - row);
      byte = static_cast<uint8_t>((byte & ~(0x80 >> (x % 8))) | (bit << (7 - x % 8)));
    }
  }
  return out;
}

Bytes InvertBitmap(const Bytes& file, int width) {
  Bytes out = file;
  const int stride = (width / 32) * 4 + 4;
  for (int row = 0; row < 44; ++row)
    for (int x = 0; x < width; ++x)
      out[62 + row * stride + x / 8] ^= static_cast<uint8_t>(0x80 >> (x % 8));
  return out;
}

TEST_F(StripLoaderTest, BitmapsReadBackInAllFourOrientations) {
  for (int cardLength : {kLongCardLength, kShortCardLength}) {
    const int width = cardLength == kLongCardLength ? 989 : 639;
    const Bytes raw = RawStrip(cardLength, 8);
    ASSERT_EQ(Load(raw), 0);
    const Bytes printed = BitmapFile();
    const Bytes laidOut = TurnBitmap(printed, width);
    struct Case {
      const char* name;
      Bytes file;
      ReadingOrder order;
    };
    const Case cases[] = {
        {"as printed", printed, Forward},
        {"as laid out", laidOut, Forward},
        {"as printed, inverted", InvertBitmap(printed, width), BackwardInverted},
        {"as laid out, inverted", InvertBitmap(laidOut, width), NoReadingOrder},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << cardLength << " " << c.name);
      ASSERT_EQ(Load(c.file), 0);
      if (c.order != NoReadingOrder) {
        EXPECT_EQ(report_.order, c.order);
      }
      EXPECT_EQ(RawArea(static_cast<int>(raw.size())), raw);
      EXPECT_EQ(BitmapFile(), printed) << "renders back to the same strip";
    }
  }
}

TEST_F(StripLoaderTest, PrintedBitmapWithoutTheUprightMarkIsReadBackward) {
  const Bytes raw = RawStrip(kLongCardLength, 4);
  ASSERT_EQ(Load(raw), 0);
  Bytes printed = BitmapFile();
  // Pixel (4, 34) of the image: stored row 43 - 34 = 9, byte 0, bit 3. White it out.
  printed[62 + 9 * 124] |= 0x08;
  ASSERT_EQ(Load(printed), 0);
  EXPECT_EQ(report_.order, Backward);
  EXPECT_EQ(RawArea(2912), raw);
}

TEST_F(StripLoaderTest, OneWrongHeaderDotIsLeftToTheCorrectorInEveryOrder) {
  // Pixel of the printed bitmap (turned by 180 degrees from the laid-out dots) that holds data
  // position p of block 0, as the file's byte offset and bit.
  auto flip = [](Bytes& file, int width, int stride, int p) {
    const DotPosition at = DataDotPosition(0, p);
    const int column = width - 1 - at.x;
    file[62 + static_cast<size_t>(at.y) * stride + column / 8] ^=
        static_cast<uint8_t>(0x80 >> (column % 8));
  };
  for (int cardLength : {kLongCardLength, kShortCardLength}) {
    const Bytes raw = RawStrip(cardLength, 6);
    ASSERT_EQ(Load(raw), 0);
    const Bytes printed = BitmapFile();
    const int width = cardLength == kLongCardLength ? 989 : 639;
    const int stride = cardLength == kLongCardLength ? 124 : 80;
    // Positions 0..19 are the four header symbols that tell the reading order.
    for (int p : {3, 17}) {
      SCOPED_TRACE(::testing::Message() << cardLength << " dot " << p);
      Bytes damaged = printed;
      flip(damaged, width, stride, p);
      ASSERT_EQ(Load(damaged), 0) << static_cast<int>(report_.failure);
      EXPECT_EQ(report_.order, Forward);
      EXPECT_EQ(RawArea(static_cast<int>(raw.size())), raw);
      // The same with black and white swapped: read backward and inverted.
      for (size_t i = 62; i < damaged.size(); ++i) damaged[i] ^= 0xFF;
      ASSERT_EQ(Load(damaged), 0) << static_cast<int>(report_.failure);
      EXPECT_EQ(RawArea(static_cast<int>(raw.size())), raw);
    }
  }
}

TEST_F(StripLoaderTest, DamagedStripsAreRepairedOrRefused) {
  const Bytes raw = RawStrip(kLongCardLength, 5);
  Bytes damaged = raw;
  for (int i = 300; i < 600; ++i) damaged[i] ^= 0x21;  // a burst well within the interleave
  ASSERT_EQ(Load(damaged), 0);
  EXPECT_EQ(RawArea(2912), raw);

  for (int i = 300; i < 1700; ++i) {
    if (i % 104 >= 2) damaged[i] ^= 0x42;  // data only: the header codeword stays readable
  }
  EXPECT_EQ(Load(damaged), 1);
  EXPECT_EQ(report_.failure, LoadFailure::Uncorrectable);
  EXPECT_GE(report_.correction.failedCodeword, 0);

  Bytes blankBitmap(5518, 0xFF);
  EXPECT_EQ(Load(blankBitmap), 1);
  EXPECT_EQ(report_.failure, LoadFailure::NoDotCode);
}

// What a report holds, for comparing two of them in one expectation.
std::string Describe(const LoadReport& r) {
  std::string text = "failure " + std::to_string(static_cast<int>(r.failure)) + ", kind " +
                     std::to_string(r.kind) + ", size " + std::to_string(r.fileSize) + ", errno " +
                     std::to_string(r.systemError) + ", type '" + r.fileType + "', order " +
                     std::to_string(r.order) + ", coding " + std::to_string(r.codingResult) +
                     ", header " + std::to_string(r.correction.headerResult) + ", failed " +
                     std::to_string(r.correction.failedCodeword) + ", codewords";
  for (int i = 0; i < r.correction.codewordCount; ++i)
    text += " " + std::to_string(r.correction.codewordResults[i]);
  return text;
}

// Each load fills the report it is given and no other: one kept from an earlier load still says
// what that load found, and a report used again says nothing of its last use.
TEST_F(StripLoaderTest, EachLoadTellsItsOwnReport) {
  Bytes damaged = RawStrip(kLongCardLength, 9);
  for (int i = 300; i < 1700; ++i)
    if (i % 104 >= 2) damaged[i] ^= 0x42;
  const std::string uncorrectable = dir_.Write("uncorrectable", damaged);
  const std::string card = dir_.Write("card", examples::MakeSyntheticCard(9, kShortCardLength));

  LoadReport missing, refused;
  ASSERT_EQ(LoadStrip(*image_, dir_.File("missing").c_str(), 300, &missing), 1);
  ASSERT_EQ(LoadStrip(*image_, uncorrectable.c_str(), 300, &refused), 1);
  EXPECT_EQ(missing.failure, LoadFailure::CannotOpen);
  EXPECT_EQ(missing.systemError, ENOENT);
  EXPECT_EQ(missing.fileSize, -1);
  EXPECT_EQ(refused.failure, LoadFailure::Uncorrectable);
  EXPECT_EQ(refused.fileSize, 2912);
  EXPECT_GE(refused.correction.failedCodeword, 0);

  // The same report again, for a card that encodes: nothing of the refused strip stays.
  ASSERT_EQ(LoadStrip(*image_, card.c_str(), 300, &refused), 0);
  EXPECT_EQ(Describe(refused), Describe([] {
              LoadReport encoded;
              encoded.kind = BinaryInput;
              encoded.fileSize = kShortCardLength;
              return encoded;
            }()));
  // A load that wants no report loads all the same.
  ASSERT_EQ(LoadStrip(*image_, uncorrectable.c_str(), 600, nullptr), 1);
  EXPECT_EQ(LoadStrip(*image_, card.c_str(), 600), 0);
  EXPECT_EQ(image_->scale, 2);
}

// No load keeps anything of its own outside the image and report it is given: two threads
// loading different strips into their own images get their own reports and strips, the same as
// each alone.
TEST_F(StripLoaderTest, LoadsOnTwoThreadsKeepTheirOwnReports) {
  struct Job {
    std::string path;
    int dpi;
    int result = -1;
    LoadReport alone;
    Bytes rawAlone;
  };
  Bytes repairable = RawStrip(kLongCardLength, 12);
  for (int i = 500; i < 700; ++i) repairable[i] ^= 0x11;
  ASSERT_EQ(Load(RawStrip(kShortCardLength, 13)), 0);
  Bytes laidOut = TurnBitmap(BitmapFile(), 639);
  laidOut[62 + 20 * 80 + 40] ^= 0x10;  // one wrong dot for the corrector
  Job jobs[] = {{dir_.Write("repairable", repairable), 600, -1, {}, {}},
                {dir_.Write("laid-out", laidOut), 1200, -1, {}, {}}};
  for (Job& job : jobs) {
    auto alone = std::make_unique<StripImage>();
    InitStripImage(*alone);
    job.result = LoadStrip(*alone, job.path.c_str(), job.dpi, &job.alone);
    job.rawAlone.assign(alone->rawArea, alone->rawArea + sizeof alone->rawArea);
  }
  ASSERT_EQ(jobs[0].result, 0);
  ASSERT_EQ(jobs[1].result, 0);
  ASSERT_EQ(jobs[0].alone.kind, RawInput);
  ASSERT_EQ(jobs[1].alone.kind, BitmapInput);

  constexpr int kRounds = 20;
  std::vector<std::string> mismatches[2];
  auto run = [&](int j) {
    auto image = std::make_unique<StripImage>();
    InitStripImage(*image);
    for (int round = 0; round < kRounds; ++round) {
      LoadReport report;
      const int result = LoadStrip(*image, jobs[j].path.c_str(), jobs[j].dpi, &report);
      const Bytes raw(image->rawArea, image->rawArea + sizeof image->rawArea);
      if (result != jobs[j].result || Describe(report) != Describe(jobs[j].alone) ||
          raw != jobs[j].rawAlone)
        mismatches[j].push_back("round " + std::to_string(round) + ": " + Describe(report));
    }
  };
  std::thread first(run, 0), second(run, 1);
  first.join();
  second.join();
  for (int j = 0; j < 2; ++j)
    EXPECT_TRUE(mismatches[j].empty())
        << jobs[j].path << ", alone: " << Describe(jobs[j].alone) << "\n"
        << mismatches[j].front();
}

}  // namespace
}  // namespace varn
