/*
 * Builds the strip test files in a folder and renders strips to compare against. MakeStripFiles
 * writes two synthetic card binaries and encodes each into a raw strip. It then loads each raw
 * strip at 300 DPI to write its bitmap file, and fills the raw buffer with seeded noise for the
 * uncorrectable and wrong-size files; the missing path is named but never written. RenderedStrip
 * loads any strip at a chosen DPI and reads it back through its bitmap header. Failures are
 * reported through gtest expectations, so setup goes on after one.
 */
#include "tests/app/strip_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "examples/generator/synthetic_card.h"
#include "varnlib/coding/card_encoder.h"
#include "varnlib/strip/strip_image.h"
#include "varnlib/strip/strip_loader.h"
#include "varnlib/strip/strip_view.h"

namespace kelvane_test {

namespace {

// Creates or truncates the file at path and writes size bytes as given.
void Write(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

StripFiles MakeStripFiles(const std::string& folder) {
  StripFiles f;
  f.longCard = folder + "/card-long.bin";
  f.shortCard = folder + "/card-short.bin";
  f.longRaw = folder + "/strip-long.raw";
  f.shortRaw = folder + "/strip-short.raw";
  f.longBitmap = folder + "/strip-long.bmp";
  f.shortBitmap = folder + "/strip-short.bmp";
  f.uncorrectable = folder + "/noise.raw";
  f.wrongSize = folder + "/wrong.bin";
  f.missing = folder + "/missing.bin";

  const auto longCard = varn::examples::MakeSyntheticCard(21, 2076);
  const auto shortCard = varn::examples::MakeSyntheticCard(22, 1308);
  Write(f.longCard, longCard.data(), longCard.size());
  Write(f.shortCard, shortCard.data(), shortCard.size());
  // Sized for the long strip; the short encoding fills only its first 1872 bytes, and only those
  // are written.
  std::vector<uint8_t> raw(2912);
  EXPECT_EQ(varn::EncodeCardBinary(longCard.data(), raw.data(), 2076), 0);
  Write(f.longRaw, raw.data(), 2912);
  EXPECT_EQ(varn::EncodeCardBinary(shortCard.data(), raw.data(), 1308), 0);
  Write(f.shortRaw, raw.data(), 1872);

  // A strip bitmap file is the bitmap a load renders at 300 DPI, byte for byte.
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  // One image serves both loads: each load renders over it before its bitmap is written out.
  for (auto [from, to] : {std::pair{f.longRaw, f.longBitmap}, {f.shortRaw, f.shortBitmap}}) {
    EXPECT_EQ(varn::LoadStrip(*image, from.c_str(), 300), 0);
    Write(to, image->bitmapHeader, varn::ViewOfStripBitmap(*image).fileLength);
  }

  // A fixed seed gives the same noise every run; the wrong-size file takes its first 1000 bytes.
  std::mt19937 random(3);
  for (auto& b : raw) b = static_cast<uint8_t>(random());
  Write(f.uncorrectable, raw.data(), 2912);
  Write(f.wrongSize, raw.data(), 1000);
  return f;
}

StripPixels RenderedStrip(const std::string& path, int dpi) {
  auto image = std::make_unique<varn::StripImage>();
  varn::InitStripImage(*image);
  EXPECT_EQ(varn::LoadStrip(*image, path.c_str(), dpi), 0) << path;
  const size_t size = varn::ViewOfStripBitmap(*image).fileLength;
  std::optional<StripPixels> strip = StripPixelsOfBitmapFile(image->bitmapHeader, size);
  EXPECT_TRUE(strip.has_value()) << path << ": the rendered bitmap does not read back";
  // On failure the result is an empty strip, and the expectation above names the path.
  return strip.value_or(StripPixels{});
}

}  // namespace kelvane_test
