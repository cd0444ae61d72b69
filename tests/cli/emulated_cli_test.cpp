// kelvane --codec emulated and --workram FILE, run as a user runs them: the same strips as the
// native codec, and clear refusals of images that cannot be used.
#include <gtest/gtest.h>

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
using kelvane_test::ReadFile;
using kelvane_test::RunCommand;
using kelvane_test::TempDir;
using Bytes = std::vector<uint8_t>;

Bytes BuiltInImage() {
  const auto image = varn::BuiltInWorkRamImage();
  return Bytes(image.begin(), image.end());
}

TEST(EmulatedCli, EncodesTheSameStripsAsNative) {
  TempDir dir;
  for (const char* card : {"card-long-1.bin", "card-long-2.bin", "card-short-1.bin"}) {
    SCOPED_TRACE(card);
    const std::string native = dir.File("native.raw"), emulated = dir.File("emulated.raw");
    ASSERT_EQ(Kelvane("encode " + kExamples + card + " -o " + native).status, 0);
    const CommandResult run =
        Kelvane("encode " + kExamples + card + " -o " + emulated + " --codec emulated");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(emulated), ReadFile(native));
  }
}

TEST(EmulatedCli, CorrectsDamagedStripsLikeNative) {
  TempDir dir;
  Bytes strip = ReadFile(kExamples + "strip-long-1.raw");
  ASSERT_EQ(strip.size(), 2912u);
  const Bytes intact = strip;
  for (int s = 2; s < 2800; s += 61) strip[s] ^= 0xA5;  // a few bytes in many codewords
  strip[0] ^= 0x01;                                     // and the header codeword
  const std::string damaged = dir.Write("damaged.raw", strip);

  const CommandResult native = Kelvane("check " + damaged);
  const CommandResult emulated = Kelvane("check --codec emulated " + damaged);
  ASSERT_EQ(native.status, 0) << native.err;
  ASSERT_EQ(emulated.status, 0) << emulated.err;
  EXPECT_EQ(emulated.out, native.out);

  const std::string nativeBmp = dir.File("native.bmp"), emulatedBmp = dir.File("emulated.bmp");
  ASSERT_EQ(Kelvane("render " + damaged + " -o " + nativeBmp).status, 0);
  ASSERT_EQ(Kelvane("render " + damaged + " --codec emulated -o " + emulatedBmp).status, 0);
  EXPECT_EQ(ReadFile(emulatedBmp), ReadFile(nativeBmp));

  // A user's image that is a copy of ours does the same.
  const std::string image = dir.Write("own.wram", BuiltInImage());
  const CommandResult own = Kelvane("check --workram " + image + " " + damaged);
  ASSERT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(own.out, native.out);
}

TEST(EmulatedCli, PrintsTheSamePageAsNative) {
  TempDir dir;
  const std::string layout = kExamples + "example.dcl";
  const std::string native = dir.File("native.png"), emulated = dir.File("emulated.png");
  // Text layout leaves fontconfig's caches allocated at exit, which a leak check would count.
  const std::string print = "ASAN_OPTIONS=detect_leaks=0 " + kTool + " print " + layout;
  ASSERT_EQ(RunCommand(print + " -o " + native).status, 0);
  const CommandResult run = RunCommand(print + " -o " + emulated + " --codec emulated");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(emulated), ReadFile(native));
}

TEST(EmulatedCli, RefusesUnusableImages) {
  TempDir dir;
  const std::string strip = kExamples + "strip-long-1.raw";
  Bytes big = BuiltInImage();
  big.push_back(0);
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"--workram " + dir.Write("short.wram", Bytes(100, 0)),
       "100 bytes is not a work memory image"},
      {"--workram " + dir.Write("long.wram", big), "32769 bytes is not a work memory image"},
      {"--workram " + dir.File("missing.wram"), "cannot be read"},
      {"--workram " + dir.path().string(), "cannot be read"},
      {"--codec native --workram " + dir.Write("ok.wram", BuiltInImage()),
       "runs on the emulated codec only"},
      {"--codec arm", "--codec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult run = Kelvane("check " + c.args + " " + strip);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

TEST(EmulatedCli, CheckRefusesAUsersImageClaimingCorrectionsItDidNotMake) {
  TempDir dir;
  // MOV r0, #12 ; B 0x0300338C (the final return) at the routine's entry: every codeword, left
  // as it was, "needed 12 bytes", which no codeword that changed nothing can have needed.
  const Bytes image = kelvane_test::ImageWithEntry({0xE3A0000Cu, 0xEA000101u});
  const std::string path = dir.Write("claims.wram", image);
  const CommandResult run =
      Kelvane("check --workram " + path + " " + kExamples + "strip-short-1.raw");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.err.find("impossible result"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("corrected bytes: header 12"), std::string::npos) << run.out;
}

TEST(EmulatedCli, ImageThatNeverReturnsEndsWithAnError) {
  TempDir dir;
  // B .+4 ; B .-4 at the routine's entry: the two branches chase each other for ever.
  const Bytes image = kelvane_test::ImageWithEntry({0xEA000000u, 0xEAFFFFFDu});
  const std::string path = dir.Write("loop.wram", image);
  const std::string out = dir.File("out.raw");
  const CommandResult run =
      Kelvane("encode " + kExamples + "card-long-1.bin -o " + out + " --workram " + path);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("did not return within"), std::string::npos) << run.err;
  EXPECT_TRUE(ReadFile(out).empty()) << "nothing is written for a failed encode";
}

}  // namespace
