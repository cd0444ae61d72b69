// Writing a file so that it either appears complete under its name or not at all, without
// harming what the name stood for before.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// How a target is written, decided by what the name stands for when it is opened.
enum class WriteMethod {
  Replace,  // a regular file, or none: a temporary file beside it is renamed over it
  InPlace,  // a regular file with other hard links: the finished content is copied into it
  Through,  // a character device or FIFO (/dev/null, /dev/stdout, a pipe): written directly
};

// Opens a temporary file beside the target; Commit() closes it and renames it over the
// target only when every write and the close succeeded. Destroying it uncommitted removes the
// temporary file and leaves any old target as it was.
//
// The target's symbolic links are followed, so the file a link points to is replaced and the
// link stays; a link RefusedLink refuses is an error, and nothing is written. A replaced file
// keeps its permission bits (never setuid, setgid or sticky) and, where the writer may set
// them, its owner and group. An existing file without any write permission, or one the user
// may not write, is refused; so are block devices, sockets and folders.
//
// While a temporary file exists, every signal whose default action ends the process (SIGHUP,
// SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGALRM, SIGXCPU, the real-time ones ...) removes
// it first, unless the caller ignores or handles that signal itself; SIGXFSZ is ignored, so
// that a file size limit is a write error (EFBIG).
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // false with the reason in error when the target may not be written or the temporary file
  // cannot be created.
  bool Open(const std::string& target, std::string& error);
  FILE* Stream() const { return file_; }
  WriteMethod Method() const { return method_; }
  // Writes n bytes; a failure is remembered and reported by Commit.
  bool Write(const void* data, size_t n);
  // errno of the first failed write, 0 while none failed.
  int WriteError() const { return writeErrno_; }
  bool Good() const { return file_ && writeErrno_ == 0; }
  bool Commit(std::string& error);
  void Abort();

 private:
  // Writes straight through the open descriptor fd (a device, FIFO or standard output); a
  // negative fd is the failed open's errno.
  bool WriteThrough(int fd, std::string& error);

  std::string target_;  // the file finally written: the target with its links followed
  std::string temp_;
  int tempSlot_ = -1;  // where the signal handlers find temp_
  FILE* file_ = nullptr;
  WriteMethod method_ = WriteMethod::Replace;
  int writeErrno_ = 0;
};

// Writes the whole of data to path through an AtomicFile; false with the reason in error.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string& error);

// The temporary file's name pattern in the target's folder: short, so that any name the file
// system takes can be written.
inline constexpr char kTempFilePattern[] = ".kelvane-XXXXXX";

// Why writing to path would go through a symbolic link that the kernel's rule for links in
// sticky, world-writable folders (fs.protected_symlinks) does not follow for this process: a
// link in such a folder (/tmp) is followed only when it belongs to the user running (the
// effective uid) or to the folder's owner, so that nobody can plant one that makes another
// user's run write elsewhere. Every link on the way, in the folders and at the end, dangling or
// not, is looked at; the rule holds whether or not this kernel enforces it. "" when none is
// refused, else the reason naming the link and its owner.
std::string RefusedLink(const std::string& path);

// path with the symbolic links of its last component followed (relative links taken from the
// link's folder), up to 40 of them. A path through /dev/fd/N or /proc/self/fd/N (as /dev/stdout
// is) stops there; fdNumber then gives N, else -1.
std::string FollowLinks(const std::string& path, int& fdNumber);

}  // namespace platform
