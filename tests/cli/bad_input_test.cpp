// Every kind of bad input the kelvane tool reads, and what the user gets for it: the message on
// stderr and the exit status (docs/bad-inputs.md lists them with these tests' names).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/kelvane_tool.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/workram_entry.h"
#include "varnlib/coding/workram/workram_image.h"

namespace {

using kelvane_test::CommandResult;
using kelvane_test::Kelvane;
using kelvane_test::kExamples;
using kelvane_test::kTool;
using kelvane_test::Quote;
using kelvane_test::ReadFile;
using kelvane_test::RunCommand;
using kelvane_test::TempDir;
using Bytes = std::vector<uint8_t>;
using kelvane_test::ImageWithEntry;

const std::string kLayoutHeader = "[NINTENDO EREADER CARD LAYOUT FILE]";

Bytes FromText(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Raw strip offset of data stream position s: 102 stream bytes follow each 2-byte block header.
size_t StreamOffset(size_t s) {
  return 104 * (s / 102) + 2 + s % 102;
}

// Nine wrong bytes in data codeword `column` of a raw strip (C = 44 long, 28 short): one more
// than the code corrects.
Bytes WithBrokenCodeword(Bytes strip, size_t column) {
  const size_t c = strip.size() == 2912 ? 44 : 28;
  for (size_t i = 0; i < 9; ++i) strip[StreamOffset(column + c * i)] ^= 0x5A;
  return strip;
}

struct Case {
  const char* name;
  std::string command;  // {} stands for the bad file's path
  int status;
  std::string message;  // on stderr, after "kelvane: PATH: " where a path is named
};

void RunCases(const TempDir& dir, const std::vector<Case>& cases,
              const std::vector<std::pair<std::string, Bytes>>& files) {
  for (const auto& [name, bytes] : files) dir.Write(name, bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string command = c.command;
    if (const size_t at = command.find("{}"); at != std::string::npos)
      command.replace(at, 2, Quote(dir.File(c.name)));
    const CommandResult run = Kelvane(command);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

Bytes Example(const char* name) {
  return ReadFile(kExamples + name);
}

TEST(BadStripFiles, EachIsRefusedWithItsReason) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder.raw"));
  Bytes headerBroken = Example("strip-long-1.raw");
  for (int b = 0; b < 9; ++b) headerBroken[104 * b] ^= 0xFF;  // 9 of the 24 header bytes
  // A long strip bitmap with white rows only, and one whose middle third is black.
  const Bytes bitmap = Example("bitmap-long-1.bmp");
  Bytes white(bitmap.begin(), bitmap.begin() + 62);
  white.resize(5518, 0xFF);
  Bytes blotted = bitmap;
  for (size_t row = 0; row < 44; ++row)
    for (size_t i = 40; i < 80; ++i) blotted[62 + 124 * row + i] = 0x00;

  const std::string accepted =
      "(accepted: 2912 or 1872 (raw strip), 5518 or 3582 (strip bitmap), 2076 or 1308 (card "
      "binary))";
  RunCases(
      dir,
      {
          {"missing.raw", "check {}", 1, "missing.raw: cannot be opened: No such file"},
          {"folder.raw", "check {}", 1, "folder.raw: cannot be opened: Is a directory"},
          {"empty.raw", "check {}", 1, "empty.raw: length 0 bytes is not a strip file " + accepted},
          {"long-by-one.raw", "render {} -o /dev/null", 1,
           "long-by-one.raw: length 2913 bytes is not a strip file"},
          {"header.raw", "check {}", 1,
           "header.raw: header codeword uncorrectable (raw strip, long)"},
          {"data.raw", "check {}", 1, "data.raw: data codeword 3 uncorrectable (raw strip, short)"},
          {"white.bmp", "check {}", 1, "white.bmp: no dot code found in the bitmap"},
          {"blotted.bmp", "render {} -o /dev/null", 1, "uncorrectable (strip bitmap, long)"},
      },
      {
          {"empty.raw", {}},
          {"long-by-one.raw", Bytes(2913, 0)},
          {"header.raw", headerBroken},
          {"data.raw", WithBrokenCodeword(Example("strip-short-1.raw"), 3)},
          {"white.bmp", white},
          {"blotted.bmp", blotted},
      });
}

TEST(BadStripFiles, AnyCardBinaryOfAnAcceptedLengthEncodes) {
  // The code has no invalid card binary: whatever the 2076 or 1308 bytes hold is encoded.
  TempDir dir;
  Bytes card(2076);
  for (size_t i = 0; i < card.size(); ++i) card[i] = static_cast<uint8_t>(i * 131 + 7);
  const std::string path = dir.Write("noise.bin", card);
  const CommandResult run = Kelvane("render " + Quote(path) + " -o " + Quote(dir.File("n.bmp")));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir.File("n.bmp")).size(), 5518u);
}

TEST(BadCommandFiles, EncodeAndOutputPathsAreRefusedWithTheirReason) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder.bin"));
  RunCases(dir,
           {
               {"missing.bin", "encode {} -o /dev/null", 1,
                "missing.bin: cannot be opened: No such file"},
               // Once ended the program with an uncaught stream exception (status 134).
               {"folder.bin", "encode {} -o /dev/null", 1,
                "folder.bin: cannot be opened: Is a directory"},
               {"no-folder", "render " + Quote(kExamples + "strip-long-1.raw") + " -o {}/x.bmp", 1,
                "x.bmp: could not write: No such file or directory"},
               {"dpi", "render " + Quote(kExamples + "strip-long-1.raw") + " --dpi 72 -o x.bmp", 2,
                "--dpi"},
           },
           {});
  EXPECT_FALSE(std::filesystem::exists("x.bmp"));
}

TEST(BadWorkRamImages, RoutinesThatStopOrFailAreReported) {
  TempDir dir;
  // Branch from entry + 4 to the final return: offset (return - (entry + 4 + 8)) / 4 words.
  const uint32_t toReturn =
      0xEA000000u | ((varn::workram::kReturn - (varn::workram::kEntry + 12)) / 4);
  const std::string strip = Quote(kExamples + "strip-long-1.raw");
  const std::string card = Quote(kExamples + "card-long-1.bin");
  RunCases(dir,
           {
               {"swi.wram", "check --workram {} " + strip, 1,
                "swi.wram: the routine stopped at a software interrupt (0xEF000000 at "
                "0x03002F7C), which the emulated processor does not handle"},
               {"swi.wram", "check --workram {} " + strip, 1,
                "strip-long-1.raw: header codeword uncorrectable (raw strip, long)"},
               {"fails.wram", "check --workram {} " + strip, 1,
                "strip-long-1.raw: header codeword uncorrectable (raw strip, long)"},
               {"fails.wram", "render --workram {} " + card + " -o /dev/null", 1,
                "card-long-1.bin: card binary could not be encoded (codec failure -3)"},
               // Claims success and changes nothing: was taken at its word, and the encoded
               // strip had no valid parity.
               {"claims.wram", "encode --workram {} " + card + " -o " + Quote(dir.File("x.raw")), 1,
                "card-long-1.bin: could not be encoded (codec failure -3)"},
               {"claims.wram", "check --workram {} " + Quote(dir.File("damaged.raw")), 1,
                "damaged.raw: data codeword 0 uncorrectable (raw strip, long)"},
           },
           {
               {"swi.wram", ImageWithEntry({0xEF000000u})},               // SWI 0
               {"fails.wram", ImageWithEntry({0xE3E00000u, toReturn})},   // MVN r0, #0; B return
               {"claims.wram", ImageWithEntry({0xE3A00000u, toReturn})},  // MOV r0, #0; B return
               {"damaged.raw", WithBrokenCodeword(Example("strip-long-1.raw"), 0)},
           });
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.raw")));
}

Bytes Layout(const std::string& records) {
  return FromText(std::string(1, '\0') + kLayoutHeader + records);
}

TEST(BadLayoutFiles, RefusedFilesAreNamedAndChangeNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder.dcl"));
  const std::string invalid = "This is not a valid Dotcode layout file";
  const std::string pdf = " -o " + Quote(dir.File("page.pdf"));
  RunCases(
      dir,
      {
          {"missing.dcl", "layout show {}", 1, "missing.dcl: cannot be opened: No such file"},
          {"folder.dcl", "layout show {}", 1, "folder.dcl: cannot be opened: Is a directory"},
          {"empty.dcl", "layout show {}", 1, "empty.dcl: " + invalid},
          {"newer.dcl", "layout show {}", 1,
           "newer.dcl: You need a newer version of this program to open this layout file\n"},
          {"newer.dcl", "print {}" + pdf, 1, "newer.dcl: You need a newer version"},
          {"header.dcl", "layout show {}", 1, "header.dcl: " + invalid},
          {"header.dcl", "print {}" + pdf, 1, "header.dcl: " + invalid},
          {"header.dcl", "layout set {} 1 --text x", 1, "header.dcl: " + invalid},
      },
      {
          {"empty.dcl", {}},
          {"newer.dcl", FromText("\x01" + kLayoutHeader)},
          {"header.dcl", FromText(std::string(1, '\0') + "[NINTENDO EREADER CARD LAYOUT FILX]")},
      });
  EXPECT_FALSE(std::filesystem::exists(dir.File("page.pdf")));
  EXPECT_EQ(ReadFile(dir.File("header.dcl")).size(), 36u) << "a refused file is not rewritten";
}

TEST(BadLayoutFiles, OddRecordsAreReadAsFarAsTheyGo) {
  TempDir dir;
  const std::string longName(300, 'n');
  struct Shown {
    const char* name;
    Bytes file;
    std::vector<std::string> lines;  // each found in `layout show`'s output
  };
  const Shown cases[] = {
      {"slot-12.dcl",
       Layout(std::string("\x01"
                          "a.raw\0b.raw\0text\0\x01",
                          19) +
              "\x0c" + "c.raw"),
       {"   2  yes    a.raw (missing)\n", "   1  yes    -\n"}},
      {"cut-short.dcl",
       Layout(std::string("\x00"
                          "top.raw\0bott",
                          13)),
       {"   1  no     top.raw (missing)\n             bott (missing)\n"}},
      {"long-name.dcl",
       Layout(std::string(1, '\x04') + longName + std::string("\0\0\0\x01", 4)),
       {"   5  yes    " + std::string(255, 'n') + " (missing)\n"}},
      {"twice.dcl",
       Layout(std::string("\x00"
                          "first\0\0\0\x01"
                          "\x00"
                          "second\0\0\0\x00",
                          21)),
       {"   1  no     second (missing)\n"}},
      {"older.dcl",
       FromText(kLayoutHeader + std::string("\x02"
                                            "x.raw\0\0\0",
                                            9)),
       {"   3  yes    x.raw (missing)\n"}},
  };
  for (const Shown& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult show = Kelvane("layout show " + Quote(dir.Write(c.name, c.file)));
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(show.err, "");
    for (const std::string& line : c.lines)
      EXPECT_NE(show.out.find(line), std::string::npos) << show.out;
  }
}

TEST(BadLayoutEdits, RefusedEditsKeepTheFile) {
  TempDir dir;
  const std::string layout = dir.File("cards.dcl");
  ASSERT_EQ(Kelvane("layout new " + Quote(layout)).status, 0);
  const Bytes before = ReadFile(layout);
  RunCases(dir,
           {
               {"cards.dcl", "layout new {}", 1, "cards.dcl: already exists (--force replaces it)"},
               {"cards.dcl", "layout set {} 1 --text " + std::string(300, 't'), 1,
                "the text is 300 bytes; a layout holds at most 255"},
               {"cards.dcl", "layout set {} 1 --top " + std::string(300, 'p'), 1,
                "the top strip name is"},
               {"cards.dcl", "layout set {} 13 --top x", 2, "CARD"},
               {"no-folder", "layout new {}/new.dcl", 1, "could not save "},
           },
           {});
  EXPECT_EQ(ReadFile(layout), before);
}

TEST(BadPrintInputs, StripsThatFailAreLeftOffAndListed) {
  TempDir dir;
  Bytes headerBroken = Example("strip-long-1.raw");
  for (int b = 0; b < 9; ++b) headerBroken[104 * b] ^= 0xFF;
  const std::string broken = dir.Write("broken.raw", headerBroken);
  const std::string layout = dir.File("cards.dcl");
  ASSERT_EQ(Kelvane("layout new " + Quote(layout)).status, 0);
  ASSERT_EQ(Kelvane("layout set " + Quote(layout) + " 1 --top " + Quote(broken) + " --bottom " +
                    Quote(kExamples + "strip-short-1.raw"))
                .status,
            0);
  const std::string pdf = " -o " + Quote(dir.File("page.pdf"));
  const CommandResult print = Kelvane("print " + Quote(layout) + pdf);
  EXPECT_EQ(print.status, 0) << print.err;
  EXPECT_EQ(print.err, "kelvane: card 1, top strip left off: " + broken + ": uncorrectable\n");
  EXPECT_TRUE(std::filesystem::exists(dir.File("page.pdf")));
  EXPECT_EQ(Kelvane("print --strict " + Quote(layout) + pdf).status, 1);
}

// A numeric option given an empty value (a script's unset variable), NaN or an infinity: CLI11
// took "" as 0 (`print --dpi ""` wrote nothing and exited 0, --strict or not) and NaN passed
// every range (`--margin nan` printed with no margin). Each is a usage error naming the option,
// and nothing is written.
TEST(BadOptions, EmptyNanAndInfiniteNumbersAreRefused) {
  TempDir dir;
  const std::string layout = Quote(kExamples + "example.dcl");
  const std::string strip = Quote(kExamples + "strip-long-1.raw");
  const std::string page = " -o " + Quote(dir.File("page.pdf"));
  struct Option {
    std::string command;  // the value goes after it
    std::string name;
  };
  const Option options[] = {
      {"print " + layout + page + " --strict --dpi", "--dpi"},
      {"print " + layout + page + " --margin", "--margin"},
      {"render " + strip + " -o " + Quote(dir.File("strip.bmp")) + " --dpi", "--dpi"},
      {"scan " + Quote(kExamples + "example.dcl") + " --dpi", "--dpi"},
      {"layout set " + Quote(dir.File("cards.dcl")) + " --text x --", "CARD"},
  };
  for (const Option& o : options) {
    for (const char* value : {"''", "nan", "NaN", "inf", "-inf", "infinity"}) {
      SCOPED_TRACE(o.command + " " + value);
      const CommandResult run = Kelvane(o.command + " " + value);
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_EQ(run.err.rfind(o.name + ": ", 0), 0u) << run.err;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// CLI11's usage errors repeat the argument they refuse: it reaches the terminal escaped, a
// lone C1 byte (0x9B, CSI to a terminal reading 8-bit text) as well as ESC, in the front's
// commands and in the helper programs' alike.
TEST(BadOptions, RefusedArgumentsAreShownEscaped) {
  const std::string hostile =
      "x\x1b]0;pwn\x07 lone\x9b"
      "2J";
  for (const std::string command : {"render --dpi ", "printers ", "print --dpi "}) {
    SCOPED_TRACE(command);
    const CommandResult run = Kelvane(command + Quote(hostile));
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("x\\x1B]0;pwn\\x07 lone\\x9B2J"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find_first_of("\x1b\x07\x9b"), std::string::npos) << run.err;
  }
}

// A card whose two strip files have a strip's size but cannot be opened is a card whose files
// are missing: its cell stays blank (no text box, no edge lines), and the report says why. Run
// by a user who may not read them: root may read anything, so as root the tool runs as nobody.
TEST(BadPrintInputs, AStripPairThatCannotBeOpenedLeavesItsCellBlank) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string top = dir.Write("top.raw", Example("strip-long-1.raw"));
  const std::string bottom = dir.Write("bottom.raw", Example("strip-short-1.raw"));
  const std::string other = dir.Write("other.raw", Example("strip-long-1.raw"));
  const std::string layout = dir.File("cards.dcl");
  ASSERT_EQ(Kelvane("layout new " + Quote(layout)).status, 0);
  ASSERT_EQ(Kelvane("layout set " + Quote(layout) + " 1 --top " + Quote(top) + " --bottom " +
                    Quote(bottom) + " --text 'a text box'")
                .status,
            0);
  ASSERT_EQ(Kelvane("layout set " + Quote(layout) + " 2 --top " + Quote(other)).status, 0);
  const std::string asUser =
      geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const auto print = [&](const std::string& page) {
    return RunCommand(asUser + kTool + " print " + Quote(layout) + " -o " + Quote(dir.File(page)));
  };
  ASSERT_EQ(chmod(top.c_str(), 0), 0);
  ASSERT_EQ(chmod(bottom.c_str(), 0), 0);
  const CommandResult locked = print("locked.png");
  EXPECT_EQ(locked.status, 0) << locked.err;
  EXPECT_EQ(locked.err, "kelvane: card 1, top strip left off: " + top +
                            ": cannot be opened: Permission denied\n"
                            "kelvane: card 1, bottom strip left off: " +
                            bottom + ": cannot be opened: Permission denied\n");
  // The same page as with the two files gone.
  std::filesystem::remove(top);
  std::filesystem::remove(bottom);
  const CommandResult missing = print("missing.png");
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_NE(missing.err.find(top + ": file missing"), std::string::npos) << missing.err;
  EXPECT_TRUE(ReadFile(dir.File("locked.png")) == ReadFile(dir.File("missing.png")))
      << "card 1's cell differs from a blank one";
}

}  // namespace
