#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/atomic_file.h"

namespace platform {

bool ExclusiveFileLock::Lock(const std::string& path, std::string& error) {
  Unlock();
  // A link the save would refuse to write through is not followed here either: there is
  // nothing to keep.
  if (!RefusedLink(path).empty()) return true;
  int fdNumber = -1;
  for (;;) {
    const std::string target = FollowLinks(path, fdNumber);
    if (fdNumber >= 0) return true;  // standard output and the like: nothing to replace
    // Never blocks on opening: a FIFO is looked at, not waited for.
    const int fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return true;
    struct stat locked {};
    if (fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
      close(fd);
      return true;
    }
    int done;
    do {
      done = flock(fd, LOCK_EX);
    } while (done != 0 && errno == EINTR);
    if (done != 0) {
      error = std::string("cannot be locked: ") + std::strerror(errno);
      close(fd);
      return false;
    }
    struct stat now {};
    if (stat(target.c_str(), &now) == 0 && now.st_dev == locked.st_dev &&
        now.st_ino == locked.st_ino) {
      fd_ = fd;
      return true;
    }
    close(fd);  // replaced while we waited: lock the file that holds the name now
  }
}

void ExclusiveFileLock::Unlock() {
  if (fd_ >= 0) close(fd_);  // closing the only descriptor releases the flock
  fd_ = -1;
}

}  // namespace platform
