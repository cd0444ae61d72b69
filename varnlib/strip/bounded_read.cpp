#include "varnlib/strip/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varn {

const char* NotRegularFileType(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

namespace {

// A file system whose files the kernel makes as they are read (procfs, sysfs ...): their size
// says 0 whatever they hold, and a read may wait for the kernel (/proc/kmsg) or take what it
// reads away from others.
bool IsKernelFileSystem(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x62656570:  // configfs
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0xcafe4a11:  // bpf
    case 0xde5e81e4:  // efivarfs
    case 0x6165676c:  // pstore
      return true;
    default:
      return false;
  }
}

bool IsStandardInput(const struct stat& file) {
  struct stat input {};
  return fstat(STDIN_FILENO, &input) == 0 && input.st_dev == file.st_dev &&
         input.st_ino == file.st_ino;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

BoundedRead ReadBoundedFile(const char* path, uint8_t* buffer, size_t maxSize) {
  return ReadBoundedFileAt(AT_FDCWD, path, buffer, maxSize);
}

BoundedRead ReadBoundedFileAt(int folderFd, const char* path, uint8_t* buffer, size_t maxSize) {
  BoundedRead result;
  // O_NONBLOCK: opening a FIFO without a writer, or a device that waits for a carrier, would
  // otherwise wait forever before the type could be seen.
  Descriptor fd(openat(folderFd, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status {};
  if (fd.get() < 0 || fstat(fd.get(), &status) != 0) {
    result.failure = BoundedReadFailure::CannotOpen;
    result.systemError = errno;
    return result;
  }
  if (S_ISDIR(status.st_mode)) {
    result.failure = BoundedReadFailure::CannotOpen;
    result.systemError = EISDIR;
    return result;
  }
  const bool pipeOnInput = S_ISFIFO(status.st_mode) && IsStandardInput(status);
  if (!S_ISREG(status.st_mode) && !pipeOnInput) {
    result.failure = BoundedReadFailure::NotRegular;
    result.fileType = NotRegularFileType(status.st_mode);
    return result;
  }
  if (S_ISREG(status.st_mode) && status.st_size == 0 && IsKernelFileSystem(fd.get())) {
    result.failure = BoundedReadFailure::NotRegular;
    result.fileType = "a kernel file (its size 0 says nothing of what a read would take)";
    return result;
  }
  if (S_ISREG(status.st_mode) && status.st_size > static_cast<off_t>(maxSize)) {
    result.failure = BoundedReadFailure::TooLong;
    result.size = static_cast<long>(status.st_size);
    return result;
  }
  // A pipe is waited on from here: its writer is the user's own command.
  const int flags = fcntl(fd.get(), F_GETFL);
  if (flags >= 0) fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  size_t total = 0;
  while (total < maxSize + 1) {
    const ssize_t got = read(fd.get(), buffer + total, maxSize + 1 - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.failure = BoundedReadFailure::CannotRead;
      result.systemError = errno;
      return result;
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  if (total > maxSize) {
    result.failure = BoundedReadFailure::TooLong;
    result.size = S_ISREG(status.st_mode) ? static_cast<long>(total) : -1;
    return result;
  }
  result.size = static_cast<long>(total);
  return result;
}

std::string DescribeBoundedReadFailure(const BoundedRead& read) {
  switch (read.failure) {
    case BoundedReadFailure::None:
      return "read";
    case BoundedReadFailure::CannotOpen:
      return std::string("cannot be opened: ") + std::strerror(read.systemError);
    case BoundedReadFailure::NotRegular:
      return std::string("is ") + read.fileType + ", not a regular file";
    case BoundedReadFailure::CannotRead:
      return std::string("cannot be read: ") + std::strerror(read.systemError);
    case BoundedReadFailure::TooLong:
      return read.size >= 0 ? "length " + std::to_string(read.size) + " bytes is too long"
                            : std::string("is longer than any accepted length");
  }
  return "";
}

}  // namespace varn
