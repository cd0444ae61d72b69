// An exclusive lock on a file that is replaced while it is held, so that edits of one file by
// several processes each land on the one before (read, change, replace) instead of vanishing.
#pragma once

#include <string>

namespace platform {

class ExclusiveFileLock {
 public:
  ExclusiveFileLock() = default;
  ~ExclusiveFileLock() { Unlock(); }
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

  // Waits for an exclusive flock on the file path names (links followed). A holder that
  // replaces the file by rename leaves its waiters holding the old file, so the lock counts
  // only once the name still leads to the locked file. A file that does not exist, cannot be
  // read, or is not a regular file is not locked (there is nothing to keep); only a failing
  // flock is an error.
  bool Lock(const std::string& path, std::string& error);
  void Unlock();

 private:
  int fd_ = -1;
};

}  // namespace platform
