// The kelvane tool's strip commands, run as a user runs them.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvane_version.h"
#include "tests/support/kelvane_tool.h"
#include "tests/support/png_page.h"
#include "tests/support/run_command.h"
#include "tests/support/spoiled_strip.h"
#include "tests/support/temp_dir.h"

namespace {

using kelvane_test::CommandResult;
using kelvane_test::Kelvane;
using kelvane_test::kExamples;
using kelvane_test::kTool;
using kelvane_test::ReadFile;
using kelvane_test::RunCommand;
using kelvane_test::TempDir;
using Bytes = std::vector<uint8_t>;

// Joins `times` copies of s, giving the empty string for zero; the check below builds the 43
// further " 0" entries with it, so the long strip's 44 data codewords read "data 3" and then 43
// zeros.
std::string Repeated(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// Both PNG writers of the tool, the strip's and the page's, on a device that is full: the
// failure names the device's reason, and the tool fails.
TEST(KelvanePng, AFullDeviceIsNamedByBothWriters) {
  // On Linux every write to this device fails with ENOSPC, whose system message is the text
  // expected below; where the device is absent the test is skipped.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const std::string png = dir.File("full.png");
  // An ordinary-looking .png path that leads to the device, so the tool opens it like any output
  // file and its writes fail.
  std::filesystem::create_symlink("/dev/full", png);
  struct Case {
    const char* name;
    std::string args;
  };
  // One case for each PNG writer: render turns a card binary into the strip image, and print lays
  // out the example page; both write to the same link.
  const Case cases[] = {
      {"strip", "render " + kExamples + "card-long-1.bin --output " + png},
      {"page", "print " + kExamples + "example.dcl --output " + png},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult r = Kelvane(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  }
}

TEST(KelvaneRender, BitmapIsTheStripBitmapAndPngHasTheSamePixels) {
  TempDir dir;
  struct Case {
    const char* input;
    int dpi, width, height, fileSize;
  };
  // fileSize is the 62-byte header plus one stride per line: at 300 DPI the long strip is 989
  // wide, its stride is (989 / 32) * 4 + 4 = 124, and 62 + 124 * 44 = 5518; likewise 1278 gives 62
  // + 160 * 88 = 14142 and 3956 gives 62 + 496 * 176 = 87358.
  const Case cases[] = {{"card-long-1.bin", 300, 989, 44, 5518},
                        {"strip-short-2.raw", 600, 1278, 88, 14142},
                        {"bitmap-long-2.bmp", 1200, 3956, 176, 87358}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string bmp = dir.File("out.bmp"), png = dir.File("out.png");
    const std::string dpi = " --dpi " + std::to_string(c.dpi);
    ASSERT_EQ(Kelvane("render " + kExamples + c.input + dpi + " -o " + bmp).status, 0);
    ASSERT_EQ(Kelvane("render " + kExamples + c.input + dpi + " --output " + png).status, 0);
    const Bytes bitmap = ReadFile(bmp);
    ASSERT_EQ(bitmap.size(), static_cast<size_t>(c.fileSize));
    EXPECT_EQ(bitmap[0], 'B');
    kelvane_test::PngFile image;
    ASSERT_TRUE(kelvane_test::ReadPngFile(png, image));
    ASSERT_EQ(image.width, static_cast<png_uint_32>(c.width));
    ASSERT_EQ(image.height, static_cast<png_uint_32>(c.height));
    EXPECT_EQ(image.bitDepth, 1);
    // PNG stores resolution in pixels per metre: 300 / 0.0254 = 11811.02, which the + 0.5 rounds
    // to 11811; only the x value is checked.
    EXPECT_EQ(image.xPerMetre, static_cast<png_uint_32>(c.dpi / 0.0254 + 0.5));
    // BMP rows are padded to whole 32-bit words; none of these widths is a multiple of 32, so this
    // is the count of 32-pixel words rounded up, times four bytes.
    const size_t stride = (c.width / 32) * 4 + 4;
    for (int line = 0; line < c.height; ++line) {
      const uint8_t* stored = bitmap.data() + 62 + (c.height - 1 - line) * stride;
      ASSERT_EQ(std::memcmp(stored, image.Row(line), image.rowBytes), 0) << "line " << line;
    }
  }
  // The committed example bitmaps are the example raw strips rendered at 300 DPI.
  ASSERT_EQ(Kelvane("render " + kExamples + "strip-short-1.raw -o " + dir.File("s.bmp")).status, 0);
  EXPECT_EQ(ReadFile(dir.File("s.bmp")), ReadFile(kExamples + "bitmap-short-1.bmp"));
}

TEST(KelvaneEncode, WritesTheRawStripOfACard) {
  TempDir dir;
  for (const char* name : {"long-1", "short-3"}) {
    const std::string out = dir.File("strip.raw");
    const CommandResult r = Kelvane("encode " + kExamples + "card-" + name + ".bin -o " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(out), ReadFile(kExamples + "strip-" + name + ".raw"));
  }
  // A raw strip handed to encode: 2912 bytes is a long strip's length, not a card binary's, so it
  // is refused and no output file is made.
  const CommandResult wrong =
      Kelvane("encode " + kExamples + "strip-long-1.raw -o " + dir.File("x"));
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("strip-long-1.raw: length 2912 bytes is not a card binary"),
            std::string::npos)
      << wrong.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("x"))) << "no output on failure";
}

TEST(KelvaneDecode, EveryExampleStripGivesBackItsCard) {
  // Every form and length: the card binaries come back byte for byte, and encoding them gives
  // the example raw strips again.
  TempDir dir;
  // Raw strips, bitmaps and one card binary go in together; each output takes its input's stem
  // with .bin, so card-short-3.bin lands in a folder other than its own and is compared with
  // itself.
  std::string inputs;
  for (const char* name : {"strip-long-1.raw", "strip-short-2.raw", "bitmap-long-1.bmp",
                           "bitmap-short-2.bmp", "card-short-3.bin"})
    inputs += " " + kExamples + name;
  const CommandResult r = Kelvane("decode" + inputs + " --output-dir " + dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("strip-long-1.bin")), ReadFile(kExamples + "card-long-1.bin"));
  EXPECT_EQ(ReadFile(dir.File("strip-short-2.bin")), ReadFile(kExamples + "card-short-2.bin"));
  EXPECT_EQ(ReadFile(dir.File("bitmap-long-1.bin")), ReadFile(kExamples + "card-long-1.bin"));
  EXPECT_EQ(ReadFile(dir.File("bitmap-short-2.bin")), ReadFile(kExamples + "card-short-2.bin"));
  EXPECT_EQ(ReadFile(dir.File("card-short-3.bin")), ReadFile(kExamples + "card-short-3.bin"));
  ASSERT_EQ(
      Kelvane("encode " + dir.File("strip-short-2.bin") + " -o " + dir.File("again.raw")).status,
      0);
  EXPECT_EQ(ReadFile(dir.File("again.raw")), ReadFile(kExamples + "strip-short-2.raw"));
}

TEST(KelvaneDecode, StripsTheCardChecksDenyAreRefused) {
  TempDir dir;
  const Bytes card = ReadFile(kExamples + "card-long-2.bin");
  struct Case {
    const char* name;
    int chunkByte;
    const char* reason;
  };
  // Every strip comes from the same long card with one header-chunk byte changed, using 0x21, so
  // that one check fails; the expected reason names that check and the bytes it reads.
  const Case cases[] = {
      {"checksum.raw", 20,
       "checksum.raw: not decoded: the data checksum (header chunk bytes 19-20) is 0x"},
      {"xor.raw", 46, "xor.raw: not decoded: the header XOR (header chunk byte 46) is 0x"},
      {"global.raw", 47, "global.raw: not decoded: the global checksum (header chunk byte 47)"},
      {"template.raw", 30, "template.raw: not decoded: header chunk byte 30 is 0x"},
  };
  std::string inputs;
  for (const Case& c : cases) {
    const Bytes strip = kelvane_test::StripWithChangedHeaderChunk(card, c.chunkByte, 0x21);
    ASSERT_EQ(strip.size(), 2912u);
    inputs += " " + dir.Write(c.name, strip);
  }
  const std::string out = dir.File("out");
  std::filesystem::create_directory(out);
  // The good example strip comes after the spoiled ones, so a refused input must not stop the
  // inputs after it.
  const CommandResult r =
      Kelvane("decode" + inputs + " " + kExamples + "strip-long-1.raw --output-dir " + out);
  EXPECT_EQ(r.status, 1);
  for (const Case& c : cases) {
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // The output stem is the name without its four-character ".raw", so checksum.raw would have
    // written checksum.bin; none of the refused strips may leave such a file.
    EXPECT_FALSE(std::filesystem::exists(out + "/" +
                                         std::string(c.name, 0, std::strlen(c.name) - 4) + ".bin"))
        << c.name;
  }
  EXPECT_EQ(ReadFile(out + "/strip-long-1.bin"), ReadFile(kExamples + "card-long-1.bin"))
      << "the good strip after them is still decoded";
}

TEST(KelvaneDecode, OutputsThatWouldCollideAreRefusedBeforeAnyIsWritten) {
  TempDir dir;
  const std::string other = dir.File("other");
  std::filesystem::create_directory(other);
  // A raw strip copied under a .bmp name in another folder: its stem, strip-long-1, matches the
  // example's, so both would write strip-long-1.bin into dir.
  std::filesystem::copy_file(kExamples + "strip-short-1.raw", other + "/strip-long-1.bmp");
  CommandResult r = Kelvane("decode " + kExamples + "strip-long-1.raw " + other +
                            "/strip-long-1.bmp --output-dir " + dir.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("would write " + dir.File("strip-long-1.bin") + " as "), std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("strip-long-1.bin")));

  // A card binary decoded into its own folder would be its own output.
  const std::string card = dir.Write("card.bin", ReadFile(kExamples + "card-short-1.bin"));
  // The output folder is the card's own folder, so the output dir/card.bin would be the input
  // itself; the refusal must leave the card untouched, as checked next.
  r = Kelvane("decode " + card + " --output-dir " + dir.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("card.bin: is the card binary decode would write"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(card), ReadFile(kExamples + "card-short-1.bin"));

  r = Kelvane("decode " + card + " --output-dir " + dir.File("missing"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing: not a folder to write the card binaries into"), std::string::npos)
      << r.err;
}

TEST(KelvaneCheck, SummarisesEachFileAndNamesFailures) {
  TempDir dir;
  Bytes damaged = ReadFile(kExamples + "strip-long-1.raw");
  // In the long strip, rows 0 to 2 of codeword 0 are stream positions 0, 44 and 88, all inside the
  // first 102-byte block, so each sits two header bytes further on: at 2, 46 and 90.
  for (int i = 0; i < 3; ++i) damaged[2 + 44 * i] ^= 0xFF;  // codeword 0, three rows
  const std::string repairable = dir.Write("repairable.raw", damaged);
  const std::string odd = dir.Write("odd.raw", Bytes(100, 0));
  Bytes broken = ReadFile(kExamples + "strip-short-1.raw");
  for (int r = 0; r < 9; ++r) {
    // Row r of codeword 5 in a short strip is stream position 28r + 5, stored at 104 * (s / 102) +
    // 2 + s % 102; for row 4, s = 117 lands at byte 121. Three spoiled bytes were repaired above,
    // but nine are expected to be past correction.
    const int s = r * 28 + 5;  // codeword 5, nine rows
    broken[104 * (s / 102) + 2 + s % 102] ^= 0x0F;
  }
  const std::string uncorrectable = dir.Write("broken.raw", broken);

  const CommandResult ok = Kelvane("check " + kExamples + "card-short-1.bin " + kExamples +
                                   "bitmap-long-1.bmp " + repairable);
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("card-short-1.bin: card binary, short, 1308 bytes"), std::string::npos);
  EXPECT_NE(ok.out.find("bitmap-long-1.bmp: strip bitmap, long, 5518 bytes, read forward"),
            std::string::npos);
  EXPECT_NE(ok.out.find("repairable.raw: raw strip, long, 2912 bytes; corrected bytes: header 0, "
                        "data 3" +
                        Repeated(" 0", 43) + " (3 in all)"),
            std::string::npos)
      << ok.out;

  const CommandResult bad = Kelvane("check " + odd + " " + uncorrectable + " " +
                                    dir.File("missing.raw") + " " + kExamples + "card-long-1.bin");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("odd.raw: length 100 bytes is not a strip file (accepted: 2912 or 1872"),
            std::string::npos)
      << bad.err;
  EXPECT_NE(bad.err.find("broken.raw: data codeword 5 uncorrectable"), std::string::npos);
  EXPECT_NE(bad.err.find("missing.raw: cannot be opened: No such file or directory"),
            std::string::npos);
  EXPECT_NE(bad.out.find("card-long-1.bin: card binary"), std::string::npos)
      << "the files after a failure are still checked";
}

TEST(KelvaneUsage, HelpVersionAndUsageErrors) {
  struct Case {
    const char* args;
    int status;
    const char* text;
  };
  // Help and version exit with 0 and usage errors with 2; the empty argument list joins the errors
  // because no display is left for the window, and a --dpi of 72 is refused with the option named.
  const Case cases[] = {
      {"--help", 0, "render"},
      {"render --help", 0, "--dpi"},
      {"--version", 0, "kelvane " KELVANE_VERSION},
      {"", 2, "kelvane: no display to open the window on"},
      {"render", 2, "STRIP is required"},
      {"render x.raw --dpi 72 -o y.bmp", 2, "--dpi"},
      {"frobnicate", 2, "frobnicate"},
  };
  for (const Case& c : cases) {
    // Without a command the tool opens the window; without a display it must say so.
    const CommandResult r = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + kTool + " " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << c.args << ": " << r.out << r.err;
  }
}

}  // namespace
