/*
 * Writes a file under a temporary name beside its target and renames it over the target only when
 * every write, the flush, the fsync and the close succeeded. Open creates the temporary, Write
 * records the first failing errno, and Commit reports the first error found and removes the
 * temporary. Abort closes and unlinks whatever is left, and runs at each Open and in the
 * destructor.
 */
#include "platform/print/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

std::string Reason(int err) {
  return std::strerror(err);
}

// umask can only be read by setting it, so it is set to 0 and at once restored.
mode_t CurrentUmask() {
  const mode_t m = umask(0);
  umask(m);
  return m;
}

}  // namespace

AtomicFile::~AtomicFile() {
  Abort();
}

bool AtomicFile::Open(const std::string& target, std::string& error) {
  Abort();
  target_ = target;
  std::string pattern = target + ".tmp-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  // mkstemp makes the file private; a new file gets the mode a plain create would give it,
  // a replaced file keeps its own.
  struct stat old {};
  // With umask 022, a new target gets 0666 & ~022 = 0644.
  const mode_t mode =
      stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
  fchmod(fd, mode);
  file_ = fdopen(fd, "wb");
  if (!file_) {
    error = Reason(errno);
    close(fd);
    unlink(pattern.c_str());
    return false;
  }
  temp_ = pattern;
  writeErrno_ = 0;
  return true;
}

bool AtomicFile::Write(const void* data, size_t n) {
  if (!file_) return false;
  if (n != 0 && std::fwrite(data, 1, n, file_) != n) {
    // Only the first failure is kept; if fwrite left errno at 0, EIO is recorded instead.
    if (writeErrno_ == 0) writeErrno_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool AtomicFile::Commit(std::string& error) {
  if (!file_) {
    error = "file not open";
    return false;
  }
  int err = writeErrno_;
  // Checks run in order and only the first error is kept; fsync is skipped once any error exists,
  // but the stream is always closed.
  if (std::fflush(file_) != 0 && err == 0) err = errno;
  if (std::ferror(file_) && err == 0) err = EIO;
  if (err == 0 && fsync(fileno(file_)) != 0) err = errno;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0 && err == 0) err = errno;
  // The rename happens only when no earlier step failed, so a failed Commit leaves any old target
  // untouched.
  if (err == 0 && std::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err != 0) {
    error = Reason(err);
    unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  temp_.clear();
  return true;
}

void AtomicFile::Abort() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace platform
