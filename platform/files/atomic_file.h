// Writing a file so that it either appears complete under its name or not at all, without
// harming what the name stood for before.
#pragma once

#include <sys/types.h>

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
// Another user may be changing the folder while it is written (a shared folder such as /tmp):
// the path is walked once through descriptors, every name is then used relative to the
// folder's descriptor, and a file written in place is opened once, without following a link,
// and written through that descriptor only while the name still leads to it. The temporary
// file stays private to the writer until it is renamed into place; only then are the old
// owner and permissions given to it. In a sticky folder anyone may write, a file, FIFO or
// device there that belongs neither to the user running nor to the folder's owner is not
// written (the kernel's fs.protected_regular and fs.protected_fifos rules, kept whether or not
// the kernel enforces them). A FIFO is never waited for: one no program reads is refused.
//
// A temporary file left by a save that was killed outright (SIGKILL, a power loss) is removed
// by the next save in that folder: only the user's own, unlocked (a live save holds a lock on
// its temporary file), and older than kStaleTempSeconds.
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

  // What a target that already exists gets.
  enum class Existing {
    Replace,  // replaced (or written in place, or through)
    Refuse,   // kept: "already exists", at Open or, when it appears meanwhile, at Commit
  };

  // false with the reason in error when the target may not be written or the temporary file
  // cannot be created.
  bool Open(const std::string& target, std::string& error, Existing existing = Existing::Replace);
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
  // Gives the renamed file the old file's owner and permissions, or a new file's.
  int TakeOverOwnerAndMode(int fd);

  int folderFd_ = -1;  // the folder the target lies in, its path's links followed
  std::string name_;   // the target's name in that folder
  std::string temp_;   // the temporary file's name in that folder
  int tempSlot_ = -1;  // where the signal handlers find temp_
  int targetFd_ = -1;  // InPlace: the target, opened once
  dev_t targetDev_ = 0;
  ino_t targetIno_ = 0;
  bool existed_ = false;
  bool exclusive_ = false;
  uid_t oldUid_ = 0;
  gid_t oldGid_ = 0;
  mode_t mode_ = 0;  // the permission bits the written file ends with
  FILE* file_ = nullptr;
  WriteMethod method_ = WriteMethod::Replace;
  int writeErrno_ = 0;
};

// Writes the whole of data to path through an AtomicFile; false with the reason in error.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string& error,
                         AtomicFile::Existing existing = AtomicFile::Existing::Replace);

// The temporary file's name pattern in the target's folder: short, so that any name the file
// system takes can be written.
inline constexpr char kTempFilePattern[] = ".kelvane-XXXXXX";

// How old an unlocked temporary file of the user's must be before a save removes it as left by
// a killed save: a live save locks its temporary file a moment after making it.
inline constexpr int kStaleTempSeconds = 60;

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
