// What the tool does to the files it is pointed at when they are not the plain files it
// expects: devices, FIFOs, links, protected files, endless or huge inputs, and several
// processes editing one layout. Nothing the name stood for may be destroyed or weakened, and
// nothing may block or grow without bound (a hang here ends at the test's CTest timeout).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/kelvane_tool.h"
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
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

const std::string kStrip = kExamples + "strip-long-1.raw";
const std::string kCard = kExamples + "card-long-1.bin";

struct stat StatOf(const std::string& path) {
  struct stat s {};
  EXPECT_EQ(lstat(path.c_str(), &s), 0) << path;
  return s;
}

// The strip bitmap `render` writes at 300 DPI, made once into a file of its own.
Bytes RenderedBitmap(const TempDir& dir) {
  const std::string expected = dir.File("expected.bmp");
  EXPECT_EQ(Kelvane("render " + kStrip + " -o " + expected).status, 0);
  return ReadFile(expected);
}

// Names in the folder that a save left behind.
std::vector<std::string> TempFilesIn(const TempDir& dir) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string().rfind(".kelvane-", 0) == 0)
      left.push_back(entry.path().filename());
  return left;
}

// kelvane ARGS as the unprivileged user nobody.
CommandResult KelvaneAsNobody(const std::string& args) {
  return RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups " + kTool + " " + args);
}

bool IsRoot() {
  return geteuid() == 0;
}

TEST(HostileOutputs, SpecialFilesAreWrittenThroughAndStayWhatTheyWere) {
  if (!IsRoot()) GTEST_SKIP() << "mknod needs root (CI runs as root)";
  TempDir dir;
  const Bytes bitmap = RenderedBitmap(dir);

  // A copy of /dev/null: written through, left a device (it was replaced by a 5518-byte file).
  const std::string null = dir.File("null");
  ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(chmod(null.c_str(), 0666), 0);
  CommandResult run = Kelvane("render " + kStrip + " -o " + null);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(S_ISCHR(StatOf(null).st_mode));
  EXPECT_EQ(StatOf(null).st_rdev, makedev(1, 3));
  EXPECT_EQ(StatOf(null).st_mode & 07777, 0666u);

  // A block device is never written (the node names a device nobody has: nothing to harm).
  const std::string block = dir.File("block");
  ASSERT_EQ(mknod(block.c_str(), S_IFBLK | 0600, makedev(240, 7)), 0);
  run = Kelvane("encode " + kCard + " -o " + block);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("block: could not write: it is a block device"), std::string::npos)
      << run.err;
  EXPECT_TRUE(S_ISBLK(StatOf(block).st_mode));

  // A FIFO: the bytes go through to its reader, opened first, and the FIFO stays. One that no
  // program reads is refused at once rather than waited for (the run blocked).
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  run = Kelvane("render " + kStrip + " -o " + fifo);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("fifo: could not write: it is a FIFO that no program is reading"),
            std::string::npos)
      << run.err;
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  run = Kelvane("render " + kStrip + " -o " + fifo);  // the bitmap fits in the pipe's buffer
  EXPECT_EQ(run.status, 0) << run.err;
  Bytes through(bitmap.size() + 1);
  EXPECT_EQ(read(reader, through.data(), through.size()), static_cast<ssize_t>(bitmap.size()));
  through.resize(bitmap.size());
  EXPECT_EQ(through, bitmap);
  close(reader);
  EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));

  // Standard output named as a file reaches standard output, wherever the shell sent it.
  run = RunCommand("bash -c " +
                   Quote(kTool + " render " + kStrip + " -o /dev/stdout >" + dir.File("out.bmp")));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir.File("out.bmp")), bitmap);
  EXPECT_TRUE(TempFilesIn(dir).empty());
}

// Each case: the target as found, then render over it; what must hold afterwards.
TEST(HostileOutputs, AReplacedFileKeepsItsProtectionAndLinks) {
  TempDir dir;
  const Bytes bitmap = RenderedBitmap(dir);
  const Bytes old = {'o', 'l', 'd'};
  struct Case {
    const char* name;
    mode_t mode;
    int status;
    mode_t modeAfter;
  };
  const Case cases[] = {
      {"read-only.bmp", 0444, 1, 0444},       // refused, as the shell refuses
      {"no-write-bits.bmp", 0400, 1, 0400},   // root too: the bits are the user's wish
      {"setuid.bmp", 04755, 0, 0755},         // never carried onto new content
      {"setgid-sticky.bmp", 03775, 0, 0775},  //
      {"private.bmp", 0640, 0, 0640},         // kept as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir.Write(c.name, old);
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    const CommandResult run = Kelvane("render " + kStrip + " -o " + target);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(ReadFile(target), c.status == 0 ? bitmap : old);
    EXPECT_EQ(StatOf(target).st_mode & 07777, c.modeAfter);
    if (c.status != 0) {
      EXPECT_NE(run.err.find("could not write: Permission denied"), std::string::npos) << run.err;
    }
  }

  // A new file gets the mode a plain create gives it (never mkstemp's private 0600).
  const CommandResult made =
      RunCommand("umask 022; " + kTool + " render " + kStrip + " -o " + dir.File("new.bmp"));
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(StatOf(dir.File("new.bmp")).st_mode & 07777, 0644u);

  // Owner and group are kept where the writer may set them (root may).
  if (IsRoot()) {
    const std::string owned = dir.Write("owned.bmp", old);
    ASSERT_EQ(chown(owned.c_str(), 65534, 65534), 0);
    EXPECT_EQ(Kelvane("render " + kStrip + " -o " + owned).status, 0);
    EXPECT_EQ(StatOf(owned).st_uid, 65534u);
    EXPECT_EQ(StatOf(owned).st_gid, 65534u);
  }

  // A symbolic link is followed: its target gets the content and the link stays a link.
  const std::string real = dir.Write("real.bmp", old), link = dir.File("link.bmp");
  fs::create_symlink("real.bmp", link);
  EXPECT_EQ(Kelvane("render " + kStrip + " -o " + link).status, 0);
  EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode));
  EXPECT_EQ(ReadFile(real), bitmap);

  // A hard-linked file is written in place: both names see the new content, one file.
  const std::string first = dir.Write("first.bmp", old), second = dir.File("second.bmp");
  fs::create_hard_link(first, second);
  EXPECT_EQ(Kelvane("render " + kStrip + " -o " + first).status, 0);
  EXPECT_EQ(ReadFile(second), bitmap);
  EXPECT_EQ(StatOf(first).st_ino, StatOf(second).st_ino);
  EXPECT_TRUE(TempFilesIn(dir).empty());
}

// As an unprivileged user in a folder the user may write: a file of another owner that the
// user may not write is refused, not replaced behind its owner's back (the rename would work).
TEST(HostileOutputs, AnUnprivilegedUserCannotReplaceWhatTheyMayNotWrite) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to act as the user nobody (CI runs as root)";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const Bytes old = {'o', 'l', 'd'};
  const std::string roots = dir.Write("roots.raw", old);
  ASSERT_EQ(chmod(roots.c_str(), 0644), 0);
  const std::string own = dir.Write("own.raw", old);
  ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(own.c_str(), 0444), 0);

  for (const std::string& target : {roots, own}) {
    SCOPED_TRACE(target);
    const CommandResult run = KelvaneAsNobody("encode " + kCard + " -o " + target);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("could not write: Permission denied"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(target), old);
  }
  // What the user owns and may write is written, and stays theirs.
  ASSERT_EQ(chmod(own.c_str(), 0640), 0);
  const CommandResult run = KelvaneAsNobody("encode " + kCard + " -o " + own);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(own).size(), 2912u);
  EXPECT_EQ(StatOf(own).st_uid, 65534u);
  EXPECT_EQ(StatOf(own).st_mode & 07777, 0640u);
}

// A symbolic link at `link` to `target`, owned by uid (as if that user had made it).
void PlantLink(const std::string& target, const std::string& link, uid_t uid) {
  fs::create_symlink(target, link);
  ASSERT_EQ(lchown(link.c_str(), uid, uid), 0) << link;
}

// A folder like /tmp: sticky, anyone may write, owned by root.
std::string SharedFolder(const TempDir& dir, const std::string& name) {
  const std::string shared = dir.File(name);
  fs::create_directory(shared);
  EXPECT_EQ(chmod(shared.c_str(), 01777), 0);
  return shared;
}

// Another user's link planted in a sticky folder anyone may write, such as /tmp, where a run
// writes its output: the kernel's rule for such links (followed only for their owner or the
// folder's owner) holds for our own link following too, and for a dangling link, a link in
// the output's folder path and a chain of links. Nothing is written; the message names the
// link and its owner. As root, the case the README's `--output-dir /tmp` example invites.
TEST(HostileOutputs, LinksPlantedInSharedFoldersAreNotFollowed) {
  if (!IsRoot()) GTEST_SKIP() << "lchown to another user needs root (CI runs as root)";
  TempDir dir;
  const std::string shared = SharedFolder(dir, "shared");
  const Bytes secret = {'k', 'e', 'e', 'p'};
  fs::create_directory(dir.File("private"));
  const std::string guarded = dir.Write("private/root-only", secret);
  ASSERT_EQ(chmod(guarded.c_str(), 0600), 0);
  PlantLink(guarded, shared + "/planted.bmp", 65534);
  PlantLink(dir.File("private/created"), shared + "/dangling.raw", 65534);
  PlantLink(guarded, shared + "/page-01.raw", 65534);
  PlantLink(dir.File("private"), shared + "/folder", 65534);
  fs::create_symlink("planted.bmp", shared + "/chain.bmp");  // root's own, to nobody's

  const std::string layout = dir.File("cards.dcl");
  ASSERT_EQ(Kelvane("layout new " + layout).status, 0);
  ASSERT_EQ(Kelvane("layout set " + layout + " 1 --top " + kStrip).status, 0);
  ASSERT_EQ(Kelvane("print " + layout + " -o " + dir.File("page.png")).status, 0);
  struct Case {
    std::string command, link;
  };
  const Case cases[] = {
      {"render " + kStrip + " -o " + shared + "/planted.bmp", shared + "/planted.bmp"},
      {"render " + kStrip + " -o " + shared + "/chain.bmp", shared + "/planted.bmp"},
      {"encode " + kCard + " -o " + shared + "/dangling.raw", shared + "/dangling.raw"},
      {"encode " + kCard + " -o " + shared + "/folder/new.raw", shared + "/folder"},
      {"print " + layout + " -o " + shared + "/planted.bmp.pdf", ""},  // no link: written
      {"layout new --force " + shared + "/planted.bmp", shared + "/planted.bmp"},
      // --force: past the refusal of a name that exists, to the link itself.
      {"scan " + dir.File("page.png") + " --force --output-dir " + shared, shared + "/page-01.raw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandResult run = Kelvane(c.command);
    if (c.link.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("the symbolic link " + c.link + " belongs to nobody (uid 65534)"),
              std::string::npos)
        << run.err;
  }
  EXPECT_EQ(ReadFile(guarded), secret);
  EXPECT_EQ(StatOf(guarded).st_mode & 07777, 0600u);
  EXPECT_FALSE(fs::exists(dir.File("private/created")));
  EXPECT_FALSE(fs::exists(dir.File("private/new.raw")));
  EXPECT_TRUE(S_ISLNK(StatOf(shared + "/planted.bmp").st_mode));

  // Links the rule follows: root's own in the shared folder, and nobody's in a shared folder
  // of nobody's own or in a folder that is not shared.
  const Bytes bitmap = RenderedBitmap(dir);
  const std::string mine = dir.Write("mine.bmp", {'o', 'l', 'd'});
  fs::create_symlink(mine, shared + "/own.bmp");
  const std::string theirs = SharedFolder(dir, "theirs");
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  PlantLink(mine, theirs + "/link.bmp", 65534);
  fs::create_directory(dir.File("plain"));
  PlantLink(mine, dir.File("plain/link.bmp"), 65534);
  for (const std::string& link :
       {shared + "/own.bmp", theirs + "/link.bmp", dir.File("plain/link.bmp")}) {
    SCOPED_TRACE(link);
    fs::remove(mine);
    const CommandResult run = Kelvane("render " + kStrip + " -o " + link);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(mine), bitmap);
  }
}

// The same rule for a user without privileges: another user's link in a shared folder is not
// followed, their own is, in the shared folder and in their own.
TEST(HostileOutputs, AnUnprivilegedUserFollowsOnlyLinksTheRuleAllows) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to act as the user nobody (CI runs as root)";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string shared = SharedFolder(dir, "shared");
  const std::string home = dir.File("home");
  fs::create_directory(home);
  ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
  const std::string target = dir.Write("home/target.raw", {'o', 'l', 'd'});
  ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  PlantLink(target, shared + "/daemons.raw", 1);  // uid 1: neither the user nor root
  CommandResult run = KelvaneAsNobody("encode " + kCard + " -o " + shared + "/daemons.raw");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("the symbolic link " + shared + "/daemons.raw belongs to "),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(target), (Bytes{'o', 'l', 'd'}));

  PlantLink(target, shared + "/own.raw", 65534);
  PlantLink("target.raw", home + "/own.raw", 65534);
  for (const std::string& link : {shared + "/own.raw", home + "/own.raw"}) {
    SCOPED_TRACE(link);
    ASSERT_EQ(truncate(target.c_str(), 0), 0);
    run = KelvaneAsNobody("encode " + kCard + " -o " + link);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(target).size(), 2912u);
  }
}

// A full disk (a link to /dev/full, which refuses every write with ENOSPC) is named with the
// path, whatever writes the file (a PNG page said only "Write Error").
TEST(HostileOutputs, AFullDiskIsNamedWithThePath) {
  TempDir dir;
  const std::string layout = kExamples + "example.dcl";
  const std::pair<std::string, std::string> cases[] = {
      {"print " + layout + " --output ", "page.png"},
      {"print " + layout + " --output ", "page.pdf"},
      {"render " + kStrip + " --output ", "strip.bmp"},
  };
  for (const auto& [command, name] : cases) {
    const std::string full = dir.File(name);
    fs::create_symlink("/dev/full", full);
    SCOPED_TRACE(command + full);
    const CommandResult run = Kelvane(command + full);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(full), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  }
}

TEST(HostileOutputs, LongNamesAndFileSizeLimits) {
  TempDir dir;
  // 255 bytes, the most a name may have here: the temporary name beside it is short.
  const std::string name = std::string(251, 'n') + ".raw";
  CommandResult run = Kelvane("encode " + kCard + " -o " + dir.File(name));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir.File(name)).size(), 2912u);

  // Past `ulimit -f` a write fails with EFBIG and is said; the old file stays whole.
  const Bytes old(100, 'x');
  const std::string target = dir.Write("big.bmp", old);
  run = RunCommand("ulimit -f 8; " + kTool + " render --dpi 1200 " + kStrip + " -o " + target);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("big.bmp: could not write: File too large"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(target), old);
  EXPECT_TRUE(TempFilesIn(dir).empty());
}

// Inputs that are no regular file are refused at once; none of these may block (a FIFO
// without a writer blocked forever in fopen) or read without bound.
TEST(HostileInputs, SpecialFilesAreRefusedAtOnce) {
  TempDir dir;
  const std::string fifo = dir.File("fifo.raw");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string layout = dir.File("fifo.dcl");
  ASSERT_EQ(Kelvane("layout new " + layout).status, 0);
  ASSERT_EQ(Kelvane("layout set " + layout + " 1 --top " + fifo + " --bottom " + kStrip).status, 0);
  struct Case {
    std::string command;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"check " + fifo, 1, "fifo.raw: is a FIFO, not a regular file"},
      {"render " + fifo + " -o " + dir.File("out.bmp"), 1,
       "fifo.raw: is a FIFO, not a regular file"},
      {"encode " + fifo + " -o " + dir.File("out.raw"), 1,
       "fifo.raw: is a FIFO, not a regular file"},
      {"layout show " + fifo, 1, "fifo.raw: is a FIFO, not a regular file"},
      {"check --workram " + fifo + " " + kStrip, 2, "fifo.raw: is a FIFO, not a regular file"},
      {"encode /dev/zero -o " + dir.File("out.raw"), 1,
       "/dev/zero: is a character device, not a regular file"},
      {"check /dev/null", 1, "/dev/null: is a character device, not a regular file"},
      // Files the kernel makes as they are read say size 0: never read (root's read of
      // /proc/kmsg took the kernel's messages, or blocked until one came).
      {"check /proc/kmsg", 1, "/proc/kmsg: is a kernel file"},
      {"encode /proc/self/status -o " + dir.File("out.raw"), 1,
       "/proc/self/status: is a kernel file"},
      {"print " + layout + " --output " + dir.File("page.pdf"), 0,
       "card 1, top strip left off: " + fifo + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandResult run = Kelvane(c.command);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
}

TEST(HostileInputs, ReadsAreBounded) {
  TempDir dir;
  // A 3 GB sparse file is refused by its size, without a byte read.
  const std::string huge = dir.File("huge.bin");
  ASSERT_EQ(truncate(dir.Write("huge.bin", {}).c_str(), 3'000'000'000), 0);
  CommandResult run = Kelvane("encode " + huge + " -o " + dir.File("out.raw"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("huge.bin: length 3000000000 bytes is not a card binary"),
            std::string::npos)
      << run.err;

  // A pipe on standard input is read, and no further than one byte past the largest size:
  // what follows stays in the pipe for the next reader.
  run = RunCommand("bash -c " + Quote("cat " + kStrip + " | " + kTool + " check /dev/stdin"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("/dev/stdin: raw strip, long, 2912 bytes"), std::string::npos);
  run = RunCommand("bash -c " +
                   Quote("head -c 20000 /dev/zero | { " + kTool + " check /dev/stdin; wc -c; }"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "14481\n") << "20000 bytes less 5518 + 1";
  EXPECT_NE(run.err.find("/dev/stdin: a pipe longer than 5518 bytes is not a strip file"),
            std::string::npos)
      << run.err;
  run =
      RunCommand("bash -c " + Quote("head -c 20000 /dev/zero | { " + kTool +
                                    " encode /dev/stdin -o " + dir.File("out.raw") + "; wc -c; }"));
  EXPECT_EQ(run.out, "17923\n") << "20000 bytes less 2076 + 1";
  EXPECT_NE(run.err.find("/dev/stdin: a pipe longer than 2076 bytes is not a card binary"),
            std::string::npos)
      << run.err;
  // An endless pipe ends too.
  run = RunCommand("bash -c " +
                   Quote("yes | " + kTool + " encode /dev/stdin -o " + dir.File("out.raw")));
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fs::exists(dir.File("out.raw")));
}

// A work-memory image of 32768 zero bytes (a failed copy, `truncate -s 32768`): its tables
// turn every word into the zero codeword; the strips it "corrects" are refused.
TEST(HostileInputs, AnAllZeroWorkMemoryImageIsRefusedOnCheckAndEncode) {
  TempDir dir;
  const std::string zero = dir.Write("zero.wram", Bytes(32768, 0));
  CommandResult run = Kelvane("check --workram " + zero + " " + kStrip);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("zero.wram: the routine gave an impossible result"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("strip-long-1.raw: header codeword uncorrectable"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");

  run = Kelvane("encode --workram " + zero + " " + kCard + " -o " + dir.File("out.raw"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("zero.wram: the routine gave an impossible result"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(dir.File("out.raw")));
}

TEST(HostileLayoutEdits, TwelveConcurrentEditsAllLand) {
  TempDir dir;
  const std::string layout = dir.File("shared.dcl");
  ASSERT_EQ(Kelvane("layout new " + layout).status, 0);
  std::string script;
  for (int card = 1; card <= 12; ++card) {
    script += kTool + " layout set " + layout + " " + std::to_string(card) + " --top " + kStrip +
              " --text \"edit " + std::to_string(card) + "\" || echo failed & ";
  }
  const CommandResult run = RunCommand("bash -c " + Quote(script + "wait"));
  EXPECT_EQ(run.out, "") << "every edit exits 0";
  const CommandResult shown = Kelvane("layout show " + layout);
  for (int card = 1; card <= 12; ++card) {
    EXPECT_NE(shown.out.find("\"edit " + std::to_string(card) + "\""), std::string::npos)
        << "card " << card << " lost:\n"
        << shown.out;
  }
  EXPECT_TRUE(TempFilesIn(dir).empty());
}

// A layout another program holds locked: `layout set` and `layout new` say at once that they
// wait, and give up after --wait seconds without changing it (they waited forever without a
// word); a holder that lets go in time lets the edit land.
TEST(HostileLayoutEdits, ALockHeldElsewhereIsWaitedForAndGivenUp) {
  TempDir dir;
  const std::string layout = dir.File("held.dcl");
  ASSERT_EQ(Kelvane("layout new " + layout).status, 0);
  const Bytes before = ReadFile(layout);
  for (const std::string& edit :
       {"layout set " + layout + " 1 --top " + kStrip, "layout new --force " + layout}) {
    SCOPED_TRACE(edit);
    // flock(1) holds the lock for a second while the edit waits half of one.
    const CommandResult run =
        RunCommand("bash -c " + Quote("flock " + layout + " sleep 1 & sleep 0.2; " + kTool + " " +
                                      edit + " --wait 0.5; status=$?; wait; exit $status"));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "kelvane: " + layout +
                           ": another program holds it locked; waiting up to 0.5 s\n"
                           "kelvane: " +
                           layout +
                           ": another program holds it locked (gave up after 0.5 s); nothing "
                           "was changed\n");
    EXPECT_EQ(ReadFile(layout), before);
  }
  const CommandResult waited =
      RunCommand("bash -c " +
                 Quote("flock " + layout + " sleep 0.5 & sleep 0.2; " + kTool + " layout set " +
                       layout + " 1 --top " + kStrip + " --wait 5; status=$?; wait; exit $status"));
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_NE(waited.err.find("waiting up to 5 s"), std::string::npos) << waited.err;
  EXPECT_NE(ReadFile(layout), before);
  EXPECT_EQ(Kelvane("layout set " + layout + " 1 --wait -1").status, 2);
  // A wait past a day is refused (1e10 s overflowed into giving up at once while saying 1e10 s).
  const CommandResult huge = Kelvane("layout set " + layout + " 1 --wait 1e10");
  EXPECT_EQ(huge.status, 2);
  EXPECT_NE(huge.err.find("--wait"), std::string::npos) << huge.err;
}

// Eight `layout new` at once on one name: one makes the file, the others say it exists (several
// succeeded, each replacing the one before, also after it had been edited).
TEST(HostileLayoutEdits, ConcurrentNewLayoutsMakeOneFile) {
  TempDir dir;
  const std::string layout = dir.File("new.dcl");
  std::string script;
  for (int i = 0; i < 8; ++i) script += "(" + kTool + " layout new " + layout + " && echo made) & ";
  const CommandResult run = RunCommand("bash -c " + Quote(script + "wait"));
  EXPECT_EQ(run.out, "made\n");
  size_t refused = 0;
  for (size_t at = 0;
       (at = run.err.find("already exists (--force replaces it)", at)) != std::string::npos; ++at)
    ++refused;
  EXPECT_EQ(refused, 7u) << run.err;
  EXPECT_TRUE(TempFilesIn(dir).empty());
}

TEST(HostileLayoutEdits, LinksNamesAndVanishedFolders) {
  TempDir dir;
  // The layout lives in real/ beside its strip; a link to it in links/ is edited through.
  fs::create_directories(dir.path() / "real");
  fs::create_directories(dir.path() / "links");
  const std::string real = dir.File("real/cards.dcl"), link = dir.File("links/cards.dcl");
  fs::copy_file(kStrip, dir.File("real/top.raw"));
  ASSERT_EQ(Kelvane("layout new " + real).status, 0);
  fs::create_symlink("../real/cards.dcl", link);
  CommandResult run = Kelvane("layout set " + link + " 1 --top " + dir.File("real/top.raw"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode));
  run = Kelvane("layout show " + link);
  EXPECT_NE(run.out.find("top.raw\n"), std::string::npos) << "named beside the real file, found:\n"
                                                          << run.out;
  EXPECT_EQ(run.out.find("(missing)"), std::string::npos) << run.out;

  // '\' would be read back as a folder separator: refused, the layout kept.
  const Bytes before = ReadFile(real);
  run = Kelvane("layout set " + real + " 2 --top " + Quote(dir.File("a\\b.raw")));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("contains '\\', which a layout file reads as a folder separator"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(real), before);

  // A relative strip name in a current folder deleted under us: said, not an abort.
  run = RunCommand("bash -c " + Quote("mkdir " + dir.File("gone") + " && cd " + dir.File("gone") +
                                      " && rmdir " + dir.File("gone") + " && " + kTool +
                                      " layout set " + real + " 3 --top rel.raw"));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("rel.raw: cannot be made absolute"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(real), before);

  // Control characters in names and texts reach the terminal escaped.
  run = Kelvane("layout set " + real + " 4 --top " + Quote(dir.File("x\x1b]0;owned\x07.raw")) +
                " --text " +
                Quote("red \x1b[31m, csi \xc2\x9b"
                      "2J"));
  EXPECT_EQ(run.status, 0) << run.err;
  run = Kelvane("layout show " + real);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_NE(run.out.find("x\\x1B]0;owned\\x07.raw (missing)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"red \\x1B[31m, csi \\xC2\\x9B2J\""), std::string::npos) << run.out;
  run = Kelvane("check " + Quote(dir.File("\x1b[2J.raw")));
  EXPECT_NE(run.err.find("\\x1B[2J.raw: cannot be opened"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

}  // namespace
