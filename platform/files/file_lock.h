// An exclusive lock on a file that is replaced while it is held, so that edits of one file by
// several processes each land on the one before (read, change, replace) instead of vanishing.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class LockAttempt {
  Held,    // the lock is ours, or there is nothing to lock
  Busy,    // another program holds it
  Failed,  // flock itself failed: the reason is in error
};

// How long a save waits for another program's lock before it gives up.
inline constexpr double kLockWaitSeconds = 10;
// The longest wait a caller may ask for; Lock takes any longer one as this.
inline constexpr double kLockWaitLimitSeconds = 86400;

class ExclusiveFileLock {
 public:
  ExclusiveFileLock() = default;
  ~ExclusiveFileLock() { Unlock(); }
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

  // One try, without waiting, at an exclusive flock on the file path names (its links followed
  // as a save follows them). A holder that replaces the file by rename leaves the file locked
  // under the old one, so the lock counts only once the name still leads to the locked file.
  // A file that does not exist, cannot be read, or is not a regular file is not locked (there
  // is nothing to keep).
  LockAttempt TryLock(const std::string& path, std::string& error);

  // Tries until the lock is held, waitSeconds pass or flock fails. `waiting` (may be empty)
  // runs once, at the first try that finds another holder, so that the wait is told at once.
  // false with the reason in error when no lock is held: "another program holds it locked
  // (gave up after 10 s)".
  bool Lock(const std::string& path, double waitSeconds, const std::function<void()>& waiting,
            std::string& error);

  void Unlock();

 private:
  int fd_ = -1;
};

}  // namespace platform
