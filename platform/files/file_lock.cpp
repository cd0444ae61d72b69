#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/files/atomic_file.h"

namespace platform {

LockAttempt ExclusiveFileLock::TryLock(const std::string& path, std::string& error) {
  Unlock();
  // A link the save would refuse to write through is not followed here either: there is
  // nothing to keep.
  if (!RefusedLink(path).empty()) return LockAttempt::Held;
  int fdNumber = -1;
  // A file replaced between the open and the flock is tried again under its new name; a name
  // replaced at every try is taken as held by its busy writer.
  for (int tries = 0; tries < 100; ++tries) {
    const std::string target = FollowLinks(path, fdNumber);
    if (fdNumber >= 0) return LockAttempt::Held;  // standard output and the like
    // Never blocks on opening: a FIFO is looked at, not waited for.
    const int fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return LockAttempt::Held;
    struct stat locked {};
    if (fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
      close(fd);
      return LockAttempt::Held;
    }
    int done;
    do {
      done = flock(fd, LOCK_EX | LOCK_NB);
    } while (done != 0 && errno == EINTR);
    if (done != 0) {
      const int err = errno;
      close(fd);
      if (err == EWOULDBLOCK) return LockAttempt::Busy;
      error = std::string("cannot be locked: ") + std::strerror(err);
      return LockAttempt::Failed;
    }
    struct stat now {};
    if (stat(target.c_str(), &now) == 0 && now.st_dev == locked.st_dev &&
        now.st_ino == locked.st_ino) {
      fd_ = fd;
      return LockAttempt::Held;
    }
    close(fd);
  }
  return LockAttempt::Busy;
}

bool ExclusiveFileLock::Lock(const std::string& path, double waitSeconds,
                             const std::function<void()>& waiting, std::string& error) {
  using Clock = std::chrono::steady_clock;
  // Bounded before it is turned into clock ticks, where 1e10 s overflowed into a deadline
  // already past.
  const double bounded = waitSeconds > 0 ? std::min(waitSeconds, kLockWaitLimitSeconds) : 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(bounded));
  auto pause = std::chrono::milliseconds(5);
  for (bool told = false;;) {
    switch (TryLock(path, error)) {
      case LockAttempt::Held:
        return true;
      case LockAttempt::Failed:
        return false;
      case LockAttempt::Busy:
        break;
    }
    if (!told && waiting) waiting();
    told = true;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", waitSeconds);
      error = std::string("another program holds it locked (gave up after ") + seconds + " s)";
      return false;
    }
    // Short at first, for a holder about to finish; never past the deadline.
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

void ExclusiveFileLock::Unlock() {
  if (fd_ >= 0) close(fd_);  // closing the only descriptor releases the flock
  fd_ = -1;
}

}  // namespace platform
