// A save into a folder another user may change while it runs. The other user (nobody) watches
// the folder with inotify and strikes the moment the save's temporary file appears: renames a
// link to a victim file over the target and tries to write into the temporary file. The save
// waits until that strike is done before it writes and commits, so each row is played out the
// same way every time. Whoever runs the save, root or the unprivileged daemon, the victim must
// keep its content and the temporary file must never be open to the other user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files/atomic_file.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr uid_t kDaemon = 1;

enum class Folder {
  SharedByRoot,  // like /tmp: root's, sticky, anyone may write
  Others,        // nobody's own folder, anyone may write (the rules let everyone in)
};

enum class Planted {
  HardLinkedFile,  // nobody's file with a second hard link
  PlainFile,       // nobody's file, one link
  OthersFifo,      // nobody's FIFO
  OwnFifo,         // the writer's own FIFO, which no program reads
};

struct Row {
  const char* name;
  uid_t writer;
  Folder folder;
  Planted planted;
  const char* openError;    // "" when the save opens
  const char* commitError;  // "" when it commits
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void BecomeUser(uid_t uid) {
  if (uid == 0) return;
  if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
    _exit(90);
}

void SendText(int fd, const std::string& text) {
  if (write(fd, text.data(), text.size()) < 0) _exit(91);
}

std::string ReceiveAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
  }
  void CloseWrite() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

class SaveAgainstARacingUser : public ::testing::TestWithParam<Row> {
 protected:
  SaveAgainstARacingUser() {
    std::string pattern = (fs::temp_directory_path() / "kelvane-race-XXXXXX").string();
    base_ = mkdtemp(pattern.data());
    chmod(base_.c_str(), 0755);
  }
  ~SaveAgainstARacingUser() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  fs::path base_;
};

// The other user: waits for the save's temporary file in folder, then renames a link to victim
// over target and tries to write into the temporary file. Says on `ready` that it watches, on
// `struck` (to the save) and `told` (to the test) what it did ("swapped", "wrote-temp"), and
// ends when every write end of `stop` is closed.
pid_t StartAttacker(const std::string& folder, const std::string& target, const std::string& victim,
                    int ready, int struck, int told, Pipe& stop) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  stop.CloseWrite();
  BecomeUser(kNobody);
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) _exit(92);
  SendText(ready, "r");
  close(ready);
  alignas(inotify_event) char events[4096];
  for (;;) {
    pollfd waits[2] = {{watch, POLLIN, 0}, {stop.fds[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents != 0) _exit(0);  // the save is over without a temporary file
    const ssize_t n = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const std::string name = event->len > 0 ? event->name : "";
      if (name.rfind(".kelvane-", 0) != 0) continue;
      std::string did;
      const std::string link = folder + "/.swap";
      if (symlink(victim.c_str(), link.c_str()) == 0 && rename(link.c_str(), target.c_str()) == 0)
        did += "swapped ";
      const int temp = open((folder + "/" + name).c_str(), O_WRONLY | O_NOFOLLOW);
      if (temp >= 0 && write(temp, "PWNED", 5) == 5) did += "wrote-temp ";
      SendText(struck, did + ".");
      SendText(told, did + ".");
      _exit(0);
    }
  }
}

TEST_P(SaveAgainstARacingUser, TheOtherUserGainsNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as nobody and daemon (CI runs as root)";
  const Row& row = GetParam();

  // The victim: the writer's own file, which nobody may not write.
  const std::string victims = (base_ / "victims").string(), victim = victims + "/victim";
  fs::create_directory(victims);
  Put(victim, "victim");
  ASSERT_EQ(chown(victim.c_str(), row.writer, row.writer), 0);
  ASSERT_EQ(chmod(victim.c_str(), 0644), 0);

  const std::string folder = (base_ / "folder").string();
  fs::create_directory(folder);
  if (row.folder == Folder::SharedByRoot) {
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  } else {
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  }
  const std::string target = folder + "/out.bmp", second = folder + "/second.bmp";
  switch (row.planted) {
    case Planted::HardLinkedFile:
    case Planted::PlainFile:
      Put(target, "old");
      ASSERT_EQ(chmod(target.c_str(), 0666), 0);  // the daemon may write it too
      ASSERT_EQ(chown(target.c_str(), kNobody, kNobody), 0);
      if (row.planted == Planted::HardLinkedFile) {
        ASSERT_EQ(link(target.c_str(), second.c_str()), 0);
      }
      break;
    case Planted::OthersFifo:
    case Planted::OwnFifo:
      ASSERT_EQ(mkfifo(target.c_str(), 0666), 0);
      ASSERT_EQ(chmod(target.c_str(), 0666), 0);
      const uid_t owner = row.planted == Planted::OthersFifo ? kNobody : row.writer;
      ASSERT_EQ(chown(target.c_str(), owner, owner), 0);
      break;
  }

  Pipe ready, struck, told, stop;
  const pid_t attacker =
      StartAttacker(folder, target, victim, ready.fds[1], struck.fds[1], told.fds[1], stop);
  ASSERT_GT(attacker, 0);
  ready.CloseWrite();
  struck.CloseWrite();
  told.CloseWrite();
  Pipe report;  // made after the attacker, which holds none of its ends
  char byte = 0;
  ASSERT_EQ(read(ready.fds[0], &byte, 1), 1) << "the attacker did not start watching";

  // The save, as the row's user: it commits only once the attacker has struck.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    BecomeUser(row.writer);
    AtomicFile file;
    std::string error;
    if (!file.Open(target, error)) {
      SendText(report.fds[1], "open: " + error);
      _exit(1);
    }
    char seen[64];
    if (file.Method() != WriteMethod::Through && read(struck.fds[0], seen, sizeof seen) <= 0)
      _exit(93);
    file.Write("new content", 11);
    if (!file.Commit(error)) {
      SendText(report.fds[1], "commit: " + error);
      _exit(1);
    }
    SendText(report.fds[1], "committed");
    _exit(0);
  }
  report.CloseWrite();
  const std::string outcome = ReceiveAll(report.fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  stop.CloseWrite();
  const std::string attack = ReceiveAll(told.fds[0]);
  ASSERT_EQ(waitpid(attacker, &status, 0), attacker);

  SCOPED_TRACE("save: " + outcome + "; attacker: " + attack);
  EXPECT_EQ(Read(victim), "victim");
  EXPECT_EQ(attack.find("wrote-temp"), std::string::npos) << "the temporary file was theirs";
  if (*row.openError != '\0') {
    EXPECT_EQ(outcome.rfind("open: ", 0), 0u);
    EXPECT_NE(outcome.find(row.openError), std::string::npos);
  } else if (attack.find("swapped") == std::string::npos) {
    ADD_FAILURE() << "the race was not played";
  } else if (*row.commitError != '\0') {
    EXPECT_EQ(outcome.rfind("commit: ", 0), 0u);
    EXPECT_NE(outcome.find(row.commitError), std::string::npos);
  } else {
    EXPECT_EQ(outcome, "committed");
    struct stat written {};
    ASSERT_EQ(lstat(target.c_str(), &written), 0);
    EXPECT_TRUE(S_ISREG(written.st_mode));
    EXPECT_EQ(Read(target), "new content");
    // The replaced file's owner and permissions, given once the content was in place.
    EXPECT_EQ(written.st_uid, row.writer == 0 ? kNobody : row.writer);
    EXPECT_EQ(written.st_mode & 0777, 0666u);
  }
  if (row.planted == Planted::HardLinkedFile) {
    // What was found at the name was never written: it was refused, or the name had gone.
    EXPECT_EQ(Read(second), "old");
  }
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_NE(entry.path().filename().string().rfind(".kelvane-", 0), 0u) << entry.path();
}

const char kOthersFile[] = "belongs to nobody (uid 65534) and lies in";
const char kReplaced[] = "replaced by another program while the new content was made";

INSTANTIATE_TEST_SUITE_P(
    Rows, SaveAgainstARacingUser,
    ::testing::Values(
        // Another user's file in /tmp is never written (it was, through a link swapped in).
        Row{"RootHardLinkInShared", 0, Folder::SharedByRoot, Planted::HardLinkedFile, kOthersFile,
            ""},
        Row{"RootFileInShared", 0, Folder::SharedByRoot, Planted::PlainFile, kOthersFile, ""},
        Row{"DaemonFileInShared", kDaemon, Folder::SharedByRoot, Planted::PlainFile, kOthersFile,
            ""},
        // In the other user's own folder their file may be written, but only the one that
        // was opened, and only while the name still leads to it.
        Row{"RootHardLinkInOthers", 0, Folder::Others, Planted::HardLinkedFile, "", kReplaced},
        Row{"DaemonHardLinkInOthers", kDaemon, Folder::Others, Planted::HardLinkedFile, "",
            kReplaced},
        // A replaced file: the link swapped in is replaced, never followed.
        Row{"RootFileInOthers", 0, Folder::Others, Planted::PlainFile, "", ""},
        // FIFOs: another user's in /tmp is refused; one nobody reads is never waited for.
        Row{"RootOthersFifoInShared", 0, Folder::SharedByRoot, Planted::OthersFifo, "the FIFO", ""},
        Row{"DaemonOthersFifoInShared", kDaemon, Folder::SharedByRoot, Planted::OthersFifo,
            "the FIFO", ""},
        Row{"RootOwnFifoUnread", 0, Folder::SharedByRoot, Planted::OwnFifo,
            "a FIFO that no program is reading", ""},
        Row{"DaemonOwnFifoUnread", kDaemon, Folder::SharedByRoot, Planted::OwnFifo,
            "a FIFO that no program is reading", ""}),
    [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace platform
