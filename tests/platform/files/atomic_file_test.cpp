// AtomicFile's commit: what it reports must be what happened on disk, and nothing it made may
// outlive a failure or a signal.
#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  AtomicFileTest() {
    std::string pattern = (fs::temp_directory_path() / "kelvane-atomic-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
  }
  ~AtomicFileTest() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string File(const std::string& name) const { return (folder_ / name).string(); }
  std::string Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(File(name), std::ios::binary) << bytes;
  }
  // Everything in the folder, so that a temporary file left behind shows.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  mode_t ModeOf(const std::string& name) const {
    struct stat s {};
    EXPECT_EQ(stat(File(name).c_str(), &s), 0);
    return s.st_mode & 07777;
  }

  fs::path folder_;
};

TEST_F(AtomicFileTest, AFailedRenameIsReportedAndLeavesNothing) {
  Put("old", "old");
  AtomicFile file;
  std::string error;
  ASSERT_TRUE(file.Open(File("target"), error)) << error;
  file.Write("new", 3);
  // The name turns into a folder that holds a file before the commit: rename(2) must fail.
  fs::create_directory(File("target"));
  Put("target/inside", "x");
  EXPECT_FALSE(file.Commit(error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"old", "target"}));
  EXPECT_EQ(Read("target/inside"), "x");
}

TEST_F(AtomicFileTest, ModesAreThoseOfAPlainCreateOrTheOldFile) {
  const mode_t saved = umask(022);
  struct Case {
    const char* name;
    bool exists;
    mode_t before, after;
  };
  const Case cases[] = {
      {"new", false, 0, 0644},        // mkstemp's 0600 would hide it from the group
      {"kept", true, 0664, 0664},     // a replaced file keeps its own bits
      {"setuid", true, 04755, 0755},  // but never setuid, setgid or sticky
      {"all-special", true, 07777, 0777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.exists) {
      Put(c.name, "old");
      ASSERT_EQ(chmod(File(c.name).c_str(), c.before), 0);
    }
    AtomicFile file;
    std::string error;
    ASSERT_TRUE(file.Open(File(c.name), error)) << error;
    file.Write("new", 3);
    ASSERT_TRUE(file.Commit(error)) << error;
    EXPECT_EQ(Read(c.name), "new");
    EXPECT_EQ(ModeOf(c.name), c.after);
  }
  umask(saved);
}

// The signal that ends a process sent `number`. AddressSanitizer handles the fault signals
// itself and, as the sanitizer runs are set (abort_on_error=1), ends the process by SIGABRT,
// which removes the temporary file as the fault signals do without it.
#if defined(__SANITIZE_ADDRESS__)
#define KELVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVANE_ADDRESS_SANITIZER 1
#endif
#endif
int EndedBy(int number) {
#if defined(KELVANE_ADDRESS_SANITIZER)
  if (number == SIGSEGV || number == SIGBUS || number == SIGFPE) return SIGABRT;
#endif
  return number;
}

// A child process opens a save over an old file, writes, and is hit by the signal mid-save:
// it must end by that signal (re-raised, so its parent sees it) and leave only the old file.
// Every signal whose default action ends the process, the real-time ones too (SIGUSR1, SIGALRM
// and SIGXCPU left the temporary file behind in most runs).
TEST_F(AtomicFileTest, ASignalDuringASaveLeavesNoTemporaryFile) {
  Put("target", "old");
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM,  SIGPIPE,      SIGUSR1,
                              SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU,      SIGABRT,
                              SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,   SIGTRAP,      SIGSYS,
                              SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  for (int number : signals) {
    SCOPED_TRACE(strsignal(number));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const struct rlimit noCore { 0, 0 };
      setrlimit(RLIMIT_CORE, &noCore);  // the signals that dump core need not
      AtomicFile file;
      std::string error;
      if (!file.Open(File("target"), error)) _exit(10);
      const std::vector<char> chunk(1 << 16, 'n');
      file.Write(chunk.data(), chunk.size());
      if (kill(getpid(), number) != 0) _exit(11);
      file.Write(chunk.data(), chunk.size());
      _exit(12);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), EndedBy(number));
    EXPECT_EQ(Names(), std::vector<std::string>{"target"});
    EXPECT_EQ(Read("target"), "old");
  }
}

// A save killed outright (SIGKILL: no handler runs) leaves its temporary file; the next save in
// that folder removes it (it stayed for good). Only the user's own, old and unlocked ones go: a
// live save's (locked), a young one, another user's and other names stay.
TEST_F(AtomicFileTest, AKilledSavesTemporaryFileIsRemovedByTheNextSave) {
  Put("target", "old");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AtomicFile file;
    std::string error;
    if (!file.Open(File("target"), error)) _exit(10);
    file.Write("new", 3);
    if (write(ready[1], "w", 1) != 1) _exit(11);
    for (;;) pause();
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::vector<std::string> left = Names();
  ASSERT_EQ(left.size(), 2u);
  const std::string killed = left[0];
  ASSERT_EQ(killed.rfind(".kelvane-", 0), 0u);

  // Made old: what a save meets later.
  const auto age = [this](const std::string& name) {
    const struct timespec old[2] = {{time(nullptr) - 2 * kStaleTempSeconds, 0},
                                    {time(nullptr) - 2 * kStaleTempSeconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, File(name).c_str(), old, 0), 0);
  };
  age(killed);
  Put(".kelvane-Live01", "live");
  age(".kelvane-Live01");
  const int live = open(File(".kelvane-Live01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);  // a save still running holds its lock
  Put(".kelvane-Young1", "young");
  Put(".kelvane-abc", "not ours");
  age(".kelvane-abc");
  std::vector<std::string> kept = {".kelvane-Live01", ".kelvane-Young1", ".kelvane-abc"};
  if (geteuid() == 0) {
    Put(".kelvane-Other1", "another user's");
    ASSERT_EQ(chown(File(".kelvane-Other1").c_str(), 65534, 65534), 0);
    age(".kelvane-Other1");
    kept.push_back(".kelvane-Other1");
  }

  std::string error;
  ASSERT_TRUE(WriteFileAtomically(File("other"), "x", 1, error)) << error;
  close(live);
  kept.push_back("other");
  kept.push_back("target");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(), kept);
  EXPECT_EQ(Read("target"), "old");
}

// Names of the maximum length fit: the temporary name does not grow with the target's.
TEST_F(AtomicFileTest, TheTemporaryNameIsShortAndHidden) {
  const std::string name(255, 'x');
  AtomicFile file;
  std::string error;
  ASSERT_TRUE(file.Open(File(name), error)) << error;
  const std::vector<std::string> during = Names();
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].rfind(".kelvane-", 0), 0u) << during[0];
  EXPECT_EQ(during[0].size(), sizeof kTempFilePattern - 1);
  file.Write("new", 3);
  ASSERT_TRUE(file.Commit(error)) << error;
  EXPECT_EQ(Names(), std::vector<std::string>{name});
}

}  // namespace
}  // namespace platform
