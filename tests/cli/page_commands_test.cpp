// The kelvane tool's layout and print commands, run as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/captured_page.h"
#include "tests/support/kelvane_tool.h"
#include "tests/support/png_page.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace {

using kelvane_test::CommandResult;
using kelvane_test::Kelvane;
using kelvane_test::kExamples;
using kelvane_test::kTool;
using kelvane_test::Quote;
using kelvane_test::ReadFile;
using kelvane_test::RunCommand;
using kelvane_test::TempDir;
namespace fs = std::filesystem;

std::string Text(const std::vector<uint8_t>& bytes) {
  // Copies the bytes into a string so that EXPECT_EQ can compare and print a file's contents as
  // text; the range constructor keeps embedded zero bytes, which the layout files contain.
  return std::string(bytes.begin(), bytes.end());
}

// A 1-bit page as rows of bytes, 1 = ink.
using Page = kelvane_test::CapturedPage;
using kelvane_test::ReadPbmPage;
using kelvane_test::ReadPngPage;

// The page cut to width x height; `outside` counts the ink (1 bits) cut off. poppler renders
// the partial pixel at a sheet's edge (A4 at 300 DPI is 2480.3 pixels wide) that the page,
// holding only whole pixels, leaves out.
Page CutTo(const Page& p, int width, int height, long& outside) {
  // Returns a page exactly width x height whose rows use the packed rowBytes of the new width, so
  // DifferingPixels can compare it with a page read from a PNG.
  Page cut;
  cut.width = width;
  cut.height = height;
  // Bytes per source row, rounded up: a row 2481 pixels wide takes 311 bytes, the last holding one
  // pixel.
  const int from = (p.width + 7) / 8;
  const int to = (width + 7) / 8;
  cut.rowBytes = to;
  // Zero-filled first, so every target pixel with no source pixel behind it stays white.
  cut.bits.assign(static_cast<size_t>(to) * height, 0);
  outside = 0;
  // Visits every source pixel, not just those inside the cut, so that ink past either edge is
  // counted.
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // Pixels are packed most significant bit first: pixel x is bit 7 - x % 8 of byte x / 8, so
      // pixel 0 is 0x80. White pixels are skipped.
      if (!((p.bits[static_cast<size_t>(y) * from + x / 8] >> (7 - x % 8)) & 1)) continue;
      // Ink inside the cut keeps its place. Ink past it only raises `outside`; cutting a 2481-wide
      // page to 2480 drops column 2480 alone.
      if (x < width && y < height)
        cut.bits[static_cast<size_t>(y) * to + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      else
        ++outside;
    }
  return cut;
}

long DifferingPixels(const Page& a, const Page& b) {
  // Pages of different sizes give -1, so a test expecting 0 fails instead of reading past a row.
  if (a.width != b.width || a.height != b.height) return -1;
  const int bytes = (a.width + 7) / 8;
  // Masks off the padding bits in each row's last byte. At width 2550, 2550 % 8 = 6 and 0xFF << 2
  // becomes 0xFC after the cast, keeping six pixels. At width 2480 every bit is a pixel, so the
  // mask is 0xFF.
  const auto keep = static_cast<uint8_t>(a.width % 8 ? 0xFF << (8 - a.width % 8) : 0xFF);
  long n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int i = 0; i < bytes; ++i) {
      // XOR leaves a 1 bit exactly where one page has ink and the other does not, and popcount
      // then counts those pixels.
      uint8_t d =
          a.bits[static_cast<size_t>(y) * bytes + i] ^ b.bits[static_cast<size_t>(y) * bytes + i];
      if (i == bytes - 1) d &= keep;
      n += __builtin_popcount(d);
    }
  return n;
}

}  // namespace

TEST(KelvaneLayout, NewSetAndShow) {
  TempDir dir;
  const std::string layout = dir.File("cards.dcl");
  // A new layout holds only the leading zero byte and the header text. A second `new` on the same
  // path fails with status 1 and leaves the file as it is.
  ASSERT_EQ(Kelvane("layout new " + Quote(layout)).status, 0);
  EXPECT_EQ(Text(ReadFile(layout)), std::string(1, '\0') + "[NINTENDO EREADER CARD LAYOUT FILE]");
  EXPECT_EQ(Kelvane("layout new " + Quote(layout)).status, 1) << "an existing file is kept";

  // A strip in the layout's folder is stored by its bare name, one elsewhere whole.
  fs::copy_file(kExamples + "card-long-1.bin", dir.File("mine.bin"));
  // Made canonical so the whole path the tool stores can be matched byte for byte in `expected`.
  const std::string outside = fs::canonical(kExamples + "strip-short-1.raw").string();
  // The text holds a real newline character, which the shell passes unchanged inside single
  // quotes.
  const CommandResult set =
      Kelvane("layout set " + Quote(layout) + " 3 --top " + Quote(dir.File("mine.bin")) +
              " --bottom " + Quote(outside) + " --text 'two\nlines' --no-print");
  ASSERT_EQ(set.status, 0) << set.err;
  // The file stores the newline as CR LF and ends each name and the text with a zero byte. The
  // last zero is the print flag turned off by --no-print; other tests see 1 there by default.
  const std::string expected = std::string(1, '\0') + "[NINTENDO EREADER CARD LAYOUT FILE]" + '\2' +
                               "mine.bin" + '\0' + outside + '\0' + "two\r\nlines" + '\0' + '\0';
  EXPECT_EQ(Text(ReadFile(layout)), expected);

  const CommandResult show = Kelvane("layout show " + Quote(layout));
  ASSERT_EQ(show.status, 0);
  // Card 3's row shows the print flag as "no" and the top strip by its stored bare name. The
  // text's line break is shown as " / ". Card 12, never set, shows "yes" and "-".
  EXPECT_NE(show.out.find("   3  no     mine.bin\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("\"two / lines\""), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("  12  yes    -\n"), std::string::npos) << show.out;

  // Refusals change nothing.
  EXPECT_EQ(Kelvane("layout set " + Quote(layout) + " 13 --top x").status, 2);
  // Card 13 lies past card 12, the last row shown, and is refused as a usage error (status 2). A
  // 300-byte text is over the 255-byte limit (status 1). The file still equals `expected`
  // afterwards.
  EXPECT_EQ(Kelvane("layout set " + Quote(layout) + " 1 --text " + std::string(300, 'x')).status,
            1);
  EXPECT_EQ(Text(ReadFile(layout)), expected);
  const std::string notLayout = dir.File("not.dcl");
  // This file lacks the leading zero byte and the header, so `show` refuses it.
  std::ofstream(notLayout) << "[hello";
  const CommandResult refused = Kelvane("layout show " + Quote(notLayout));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("This is not a valid Dotcode layout file"), std::string::npos);
}

TEST(KelvanePrint, LeftOffStripsAreListedAndTheStrictFlagFails) {
  TempDir dir;
  const std::string layout = dir.File("cards.dcl");
  ASSERT_EQ(Kelvane("layout new " + Quote(layout)).status, 0);
  std::ofstream(dir.File("short.bin")) << "not a strip";
  // `layout set` accepts a strip file that does not exist. The problem appears only when printing.
  ASSERT_EQ(
      Kelvane("layout set " + Quote(layout) + " 1 --top " + Quote(kExamples + "card-long-1.bin") +
              " --bottom " + Quote(dir.File("gone.raw")))
          .status,
      0);
  ASSERT_EQ(Kelvane("layout set " + Quote(layout) + " 2 --top " + Quote(dir.File("short.bin")) +
                    " --bottom " + Quote(kExamples + "bitmap-short-1.bmp"))
                .status,
            0);
  const std::string pdf = dir.File("page.pdf");
  // Without --strict, unusable strips are left off the page, listed on stderr in card order with
  // the reason, and the page is still written with status 0.
  const CommandResult print = Kelvane("print " + Quote(layout) + " --output " + Quote(pdf));
  EXPECT_EQ(print.status, 0) << print.err;
  EXPECT_TRUE(fs::exists(pdf));
  EXPECT_EQ(print.err,
            "kelvane: card 1, bottom strip left off: " + dir.File("gone.raw") + ": file missing\n" +
                "kelvane: card 2, top strip left off: " + dir.File("short.bin") + ": wrong size\n");
  // The same layout with --strict gives status 1.
  EXPECT_EQ(Kelvane("print " + Quote(layout) + " --output " + Quote(pdf) + " --strict").status, 1);

  // An output name that is neither a PDF nor an image is a usage error (status 2), as is --dpi
  // 720. A missing layout, or a folder that cannot be written, gives status 1.
  EXPECT_EQ(Kelvane("print " + Quote(layout) + " --output " + Quote(dir.File("page.txt"))).status,
            2);
  EXPECT_EQ(Kelvane("print " + Quote(layout) + " -o " + Quote(pdf) + " --dpi 720").status, 2);
  EXPECT_EQ(Kelvane("print " + Quote(dir.File("none.dcl")) + " -o " + Quote(pdf)).status, 1);
  const CommandResult unwritable =
      Kelvane("print " + Quote(layout) + " -o " + Quote(dir.File("no/such/page.pdf")));
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("the page could not be written"), std::string::npos);
}

TEST(KelvanePrint, PartsCutByTheMarginsAreNamedAndTheStrictFlagFails) {
  TempDir dir;
  const std::string layout = dir.File("cards.dcl");
  ASSERT_EQ(Kelvane("layout new " + Quote(layout)).status, 0);
  for (const char* card : {"1", "2"})
    ASSERT_EQ(Kelvane("layout set " + Quote(layout) + " " + card + " --top " +
                      Quote(kExamples + "card-long-1.bin") + " --bottom " +
                      Quote(kExamples + "strip-long-1.raw"))
                  .status,
              0);
  // One-inch margins leave 6.5 x 9 inches of Letter: the right column (from 4.5 inches) is
  // cut, the left one is whole.
  const std::string png = dir.File("page.png");
  // At the default 300 DPI, one-inch margins leave 6.5 x 9 inches, that is 1950 x 2700 pixels. A
  // strip 989 columns wide starting 4.5 inches in (1350 pixels) ends at 2339, which is 389 past
  // 1950. An edge line of 900 columns ends at 2250, which is 300 past.
  const std::string print = "print " + Quote(layout) + " -o " + Quote(png) + " --margin 1";
  const std::string area = " cut by the printable area (1950 x 2700 pixels): ";
  const std::string expected =
      "kelvane: card 2, top strip" + area + "389 of its 989 columns lie past the right edge\n" +
      "kelvane: card 2, top edge line" + area + "300 of its 900 columns lie past the right edge\n" +
      "kelvane: card 2, bottom strip" + area + "389 of its 989 columns lie past the right edge\n" +
      "kelvane: card 2, bottom edge line" + area +
      "300 of its 900 columns lie past the right edge\n";
  const CommandResult lenient = Kelvane(print);
  EXPECT_EQ(lenient.status, 0);
  EXPECT_EQ(lenient.err, expected);
  // The margin only narrows the printable area: the page is still the full Letter sheet, 8.5 x 300
  // = 2550 pixels wide.
  EXPECT_EQ(ReadPngPage(png).width, 2550);
  const CommandResult strict = Kelvane(print + " --strict");
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err, expected);
  // The file printers' own margins cut nothing, on either paper.
  for (const char* paper : {"letter", "a4"}) {
    const CommandResult whole =
        Kelvane("print " + Quote(layout) + " -o " + Quote(png) + " --strict --paper " + paper);
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, "");
  }
  // A margin belongs to a page file.
  EXPECT_EQ(Kelvane("print " + Quote(layout) + " --margin 0.3").status, 2);
}

TEST(KelvaneLayout, TextOrFlagOfACardWithoutStripsIsRefused) {
  TempDir dir;
  const std::string layout = dir.File("cards.dcl");
  ASSERT_EQ(Kelvane("layout new " + Quote(layout)).status, 0);
  const std::vector<uint8_t> before = ReadFile(layout);
  // Each of these options on a card with no strip name is refused with the same message, and the
  // file stays byte for byte unchanged.
  for (const char* options : {"--text hello", "--no-print", "--print"}) {
    SCOPED_TRACE(options);
    const CommandResult run = Kelvane("layout set " + Quote(layout) + " 4 " + options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "kelvane: card 4 has no strip name, and the layout file keeps only cards with a "
              "strip name: give --top or --bottom with its text or print flag\n");
    EXPECT_EQ(ReadFile(layout), before);
  }
  // The same text is accepted once the card is given a top strip.
  const CommandResult with = Kelvane("layout set " + Quote(layout) + " 4 --text hello --top " +
                                     Quote(kExamples + "card-long-1.bin"));
  EXPECT_EQ(with.status, 0) << with.err;
}

TEST(KelvaneLayout, ShowReadsLegacyTextAsWindows1252) {
  TempDir dir;
  const std::string layout = dir.File("legacy.dcl");
  // Card 1 as the original program wrote it: curly quotes, a euro sign and an e acute.
  std::ofstream(layout, std::ios::binary)
      << std::string(1, '\0') << "[NINTENDO EREADER CARD LAYOUT FILE]" << std::string(1, '\0')
      << "a.raw" << std::string(2, '\0')
      << "\x93"
         "Caf\xe9 \x80"
         "5\x94\r\nline"
      << std::string(1, '\0') << "\x01";
  // `show` turns each Windows-1252 byte into its UTF-8 character and CR LF into " / ".
  const CommandResult show = Kelvane("layout show " + Quote(layout));
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("\"\u201c"
                          "Caf\u00e9 \u20ac"
                          "5\u201d / line\""),
            std::string::npos)
      << show.out;
}

// `layout set --text` writes the bytes the Windows program reads: Windows-1252 for a Western
// text; UTF-8, with a warning, for one with a character that code page lacks. The 255-byte limit
// counts the bytes written.
TEST(KelvaneLayout, SetWritesTextsAsTheWindowsProgramReadsThem) {
  TempDir dir;
  const std::string layout = dir.File("cards.dcl");
  const std::string strip = Quote(kExamples + "card-long-1.bin");
  ASSERT_EQ(Kelvane("layout new " + Quote(layout)).status, 0);
  // Repeats s n times; used to build texts whose byte count depends on the encoding.
  const auto times = [](int n, const std::string& s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // `typed` is the UTF-8 given on the command line, `stored` the bytes expected in the file, and
  // `warned` whether the UTF-8 warning must appear.
  struct Case {
    std::string typed;
    std::string stored;
    bool warned;
  };
  const Case cases[] = {
      {"Caf\u00e9 \u20ac 5\n\u201cok\u201d", "Caf\xe9 \x80 5\r\n\x93ok\x94", false},
      {"ok \u2713 caf\u00e9", "ok \u2713 caf\u00e9", true},
      // 255 e acute are 510 bytes of UTF-8 but 255 of Windows-1252: they fit.
      {times(255, "\u00e9"), std::string(255, '\xe9'), false},
  };
  // Each case rewrites card 2, so only the bytes of the current case are searched for.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const CommandResult run =
        Kelvane("layout set " + Quote(layout) + " 2 --top " + strip + " --text " + Quote(c.typed));
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string bytes = Text(ReadFile(layout));
    // Card 2 has no bottom strip, so its empty bottom name's zero comes right before the text.
    // After the text come its zero and the default print flag 1.
    EXPECT_NE(bytes.find(std::string(1, '\0') + c.stored + std::string(1, '\0') + "\x01"),
              std::string::npos);
    if (c.warned) {
      EXPECT_EQ(run.err,
                "kelvane: warning: the text of card 2 is stored as UTF-8 (\"\u2713\" has no "
                "Windows-1252 byte), which the Windows program shows differently\n");
    } else {
      EXPECT_EQ(run.err, "");
    }
    // Read back as typed.
    const CommandResult show = Kelvane("layout show " + Quote(layout));
    // `show` gives back the typed UTF-8, whatever was stored, with each newline as " / ".
    std::string shown = c.typed;
    for (size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n'))
      shown.replace(at, 1, " / ");
    EXPECT_NE(show.out.find("\"" + shown + "\""), std::string::npos) << show.out;
  }
  // 128 check marks are 384 bytes in any form: refused, the layout kept.
  const std::vector<uint8_t> before = ReadFile(layout);
  // No --top is needed here because card 2 already has a strip from the loop. The refused text
  // must leave the whole file unchanged.
  const CommandResult run =
      Kelvane("layout set " + Quote(layout) + " 2 --text " + Quote(times(128, "\u2713")));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kelvane: the text is 384 bytes; a layout holds at most 255\n");
  EXPECT_EQ(ReadFile(layout), before);
}

// A layout in a folder whose path is longer than the 4,096 bytes a path given whole may have
// (5,000 bytes and more): its relative strips are opened through the folder, and print as they
// do from a short one (they were "unreadable").
TEST(KelvanePrint, RelativeStripsOfALayoutInAVeryDeepFolderPrint) {
  TempDir dir;
  const std::string part(200, 'd');
  // Runs in one shell: builds the folder, copies both strips under relative names, makes and sets
  // the layout by those names, and prints to a page outside the folder. It then prints the length
  // of the working folder's path plus one for pwd's newline.
  const auto printIn = [&](const std::string& folderSteps, const std::string& page) {
    return RunCommand("bash -c " +
                      Quote("cd " + Quote(dir.path().string()) + folderSteps + " && cp " +
                            Quote(kExamples + "strip-long-1.raw") + " top.raw && cp " +
                            Quote(kExamples + "card-short-1.bin") + " bottom.bin && " + kTool +
                            " layout new c.dcl && " + kTool +
                            " layout set c.dcl 1 --top top.raw --bottom bottom.bin && " + kTool +
                            " print c.dcl -o " + Quote(dir.File(page)) + " && pwd | wc -c"));
  };
  std::string deep;
  // Each step adds "/" and 200 bytes, so 25 steps add 5,025 bytes to the temporary folder's path.
  for (int i = 0; i < 25; ++i) deep += " && mkdir " + part + " && cd " + part;
  const CommandResult far = printIn(deep, "deep.png");
  EXPECT_EQ(far.status, 0) << far.err;
  EXPECT_EQ(far.err, "");
  EXPECT_GT(std::stoul(far.out), 5000u);
  const CommandResult near = printIn(" && mkdir near && cd near", "near.png");
  ASSERT_EQ(near.status, 0) << near.err;
  // The deep and the shallow layout must yield byte-identical pages.
  EXPECT_TRUE(ReadFile(dir.File("deep.png")) == ReadFile(dir.File("near.png")));
  // rm walks the depth by descriptors, where a removal by whole paths would stop.
  EXPECT_EQ(RunCommand("rm -rf " + Quote(dir.File(part))).status, 0);
}

TEST(KelvanePrint, ExampleLayoutPdfAndPngAreTheSamePage) {
  TempDir dir;
  const std::string layout = kExamples + "example.dcl";
  for (const char* paper : {"letter", "a4"}) {
    SCOPED_TRACE(paper);
    const std::string png = dir.File("page.png");
    const std::string pdf = dir.File("page.pdf");
    // The same options for both outputs, so the PNG and the PDF describe the same sheet at the
    // same resolution.
    const std::string options = std::string(" --dpi 300 --paper ") + paper;
    const CommandResult a = Kelvane("print " + Quote(layout) + " -o " + Quote(png) + options);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.err, "");
    ASSERT_EQ(Kelvane("print " + Quote(layout) + " -o " + Quote(pdf) + options).status, 0);
    // -mono makes a 1-bit page, and -singlefile writes it as poppler.pbm with no page number added
    // to the name.
    ASSERT_EQ(RunCommand("pdftoppm -r 300 -mono -singlefile " + Quote(pdf) + " " +
                         Quote(dir.File("poppler")))
                  .status,
              0);
    uint32_t pixelsPerMetre = 0;
    const Page fromPng = ReadPngPage(png, &pixelsPerMetre);
    const Page fromPdf = ReadPbmPage(dir.File("poppler.pbm"));
    // Letter is 8.5 x 11 inches, or 2550 x 3300 pixels at 300 DPI. A4 is 2480.3 x 3507.9, kept as
    // whole pixels.
    EXPECT_EQ(fromPng.width, paper[0] == 'l' ? 2550 : 2480);
    EXPECT_EQ(fromPng.height, paper[0] == 'l' ? 3300 : 3507);
    EXPECT_EQ(pixelsPerMetre, 11811u);  // 300 / 0.0254
    long cutOff = 0;
    // The poppler page is cut to the PNG's size before the pixel-by-pixel comparison. The cut-off
    // edge must hold no ink.
    EXPECT_EQ(DifferingPixels(fromPng, CutTo(fromPdf, fromPng.width, fromPng.height, cutOff)), 0);
    EXPECT_EQ(cutOff, 0);
  }
}
