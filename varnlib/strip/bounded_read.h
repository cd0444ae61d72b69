// Reading an input file whole, safely whatever the path names: opening never blocks, only a
// regular file (or a pipe on standard input) is read, and never more than one byte past the
// largest size the caller accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace varn {

// "a character device", "a FIFO", "a socket" ... for a file that is not a regular one.
const char* NotRegularFileType(mode_t mode);

enum class BoundedReadFailure {
  None,
  CannotOpen,  // open or fstat failed, or a folder: systemError says why
  NotRegular,  // a device, FIFO or socket: fileType names it
  CannotRead,  // a read failed: systemError says why
  TooLong,     // more than maxSize bytes; size is the file's size, or -1 for a pipe
};

struct BoundedRead {
  BoundedReadFailure failure = BoundedReadFailure::None;
  int systemError = 0;
  const char* fileType = "";  // "a character device", "a FIFO", ... for NotRegular
  long size = -1;             // bytes read (the whole file) unless TooLong
};

// Reads the file at path into buffer (capacity maxSize + 1 bytes) and reports its size. A FIFO
// or pipe is read only when it is this process's standard input ("/dev/stdin"), and then only
// up to maxSize + 1 bytes, so that whatever follows stays in the pipe.
BoundedRead ReadBoundedFile(const char* path, uint8_t* buffer, size_t maxSize);
// The same for a relative path opened in the folder of descriptor folderFd (openat: the folder's
// own path may be of any length); AT_FDCWD for the current folder.
BoundedRead ReadBoundedFileAt(int folderFd, const char* path, uint8_t* buffer, size_t maxSize);

// "is a FIFO, not a regular file" and the like, for messages.
std::string DescribeBoundedReadFailure(const BoundedRead& read);

}  // namespace varn
