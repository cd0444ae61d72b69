// ExclusiveFileLock's wait: as long as asked, within its bound, and never given up at once.
#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace platform {
namespace {

namespace fs = std::filesystem;

// A wait of 1e10 s overflowed the clock into a deadline already past: the lock gave up at the
// first busy try. Held elsewhere, then let go once the wait is told, it must be taken.
TEST(ExclusiveFileLockTest, AHugeWaitWaitsInsteadOfGivingUpAtOnce) {
  std::string pattern = (fs::temp_directory_path() / "kelvane-lock-XXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  const std::string path = (folder / "held.dcl").string();
  std::ofstream(path) << "layout";
  const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  std::promise<void> told;
  bool locked = false;
  std::string error;
  std::thread waiter([&] {
    ExclusiveFileLock lock;
    locked = lock.Lock(
        path, 1e10, [&told] { told.set_value(); }, error);
  });
  told.get_future().wait();
  close(holder);  // lets go: the waiting lock takes it
  waiter.join();
  EXPECT_TRUE(locked) << error;
  fs::remove_all(folder);
}

}  // namespace
}  // namespace platform
