#include "platform/files/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/files/paths.h"

namespace platform {

namespace {

std::string Reason(int err) {
  return std::strerror(err);
}

mode_t CurrentUmask() {
  const mode_t m = umask(0);
  umask(m);
  return m;
}

// ---- Temporary files the signal handlers remove ----
//
// A handler may only call async-signal-safe functions, so the names live in fixed buffers,
// each with its folder's descriptor, and a slot counts only once its name is complete.

struct TempSlot {
  volatile sig_atomic_t used = 0;
  int folderFd = -1;
  char name[NAME_MAX + 1] = {};
};
std::array<TempSlot, 8> tempSlots;

// Every signal whose default action ends the process (signal(7): "Term" and "Core") but
// SIGKILL, which no handler sees, and SIGXFSZ, which is ignored instead; the real-time signals
// are added where the sets are made.
constexpr int kEndingSignals[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                  SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                  SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// Raised by the process's own faults: never held off, since a fault while it is blocked ends
// the process at once, past any handler.
bool IsFault(int number) {
  return number == SIGILL || number == SIGTRAP || number == SIGBUS || number == SIGFPE ||
         number == SIGSEGV || number == SIGSYS;
}

sigset_t EndingSignals(bool withFaults) {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kEndingSignals)
    if (withFaults || !IsFault(number)) sigaddset(&set, number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&set, number);
  return set;
}

extern "C" void RemoveTempFilesAndReraise(int number) {
  const int savedErrno = errno;
  for (TempSlot& slot : tempSlots)
    if (slot.used) unlinkat(slot.folderFd, slot.name, 0);
  // The default action, taken again once this handler returns and the signal is unblocked.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(number, &fallback, nullptr);
  raise(number);
  errno = savedErrno;
}

void InstallSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction cleanup {};
  cleanup.sa_handler = RemoveTempFilesAndReraise;
  cleanup.sa_mask = EndingSignals(true);  // one handler at a time
  for (int number = 1; number < NSIG; ++number) {
    if (!sigismember(&cleanup.sa_mask, number)) continue;
    struct sigaction old {};
    if (sigaction(number, nullptr, &old) != 0) continue;
    // A signal the caller ignores (nohup) or handles itself is left to the caller.
    if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO) != 0) continue;
    sigaction(number, &cleanup, nullptr);
  }
  // Past a file size limit a write then fails with EFBIG and is reported, rather than the
  // process ending without a word.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

// Holds the signals that end the process off while a temporary file and its slot change
// together.
class SignalsHeld {
 public:
  SignalsHeld() {
    static const sigset_t held = EndingSignals(false);
    pthread_sigmask(SIG_BLOCK, &held, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

int ClaimSlot(int folderFd, const std::string& name) {
  if (name.size() > NAME_MAX) return -1;
  for (size_t i = 0; i < tempSlots.size(); ++i) {
    if (tempSlots[i].used) continue;
    std::memcpy(tempSlots[i].name, name.c_str(), name.size() + 1);
    tempSlots[i].folderFd = folderFd;
    tempSlots[i].used = 1;
    return static_cast<int>(i);
  }
  return -1;
}

void ReleaseSlot(int& slot) {
  if (slot >= 0) tempSlots[static_cast<size_t>(slot)].used = 0;
  slot = -1;
}

std::string WithFolder(const std::string& folder, const std::string& name) {
  if (folder == ".") return name;  // as the user gave it, for messages
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Closes a descriptor when it goes out of scope, unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// N when path is /dev/fd/N or /proc/self/fd/N, else -1.
int DescriptorPath(const std::string& path) {
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t n = std::strlen(prefix);
    if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 6) continue;
    int fd = 0;
    for (size_t i = n; i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9') return -1;
      fd = fd * 10 + (path[i] - '0');
    }
    return fd;
  }
  return -1;
}

// Copies the finished temporary file into the target's descriptor, so that its other hard
// links see the new content.
int CopyInto(int from, int to) {
  int err = 0;
  std::vector<uint8_t> chunk(1 << 16);
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(from, chunk.data(), chunk.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got <= 0) break;
    for (ssize_t done = 0; done < got && err == 0;) {
      const ssize_t put =
          pwrite(to, chunk.data() + done, static_cast<size_t>(got - done), at + done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) err = put < 0 ? errno : EIO;
      if (put > 0) done += put;
    }
    if (err != 0) break;
    at += got;
  }
  if (err == 0 && ftruncate(to, at) != 0) err = errno;
  if (err == 0 && fsync(to) != 0) err = errno;
  return err;
}

// Makes the rename itself durable: until the folder is synced a power loss may bring the old
// file back.
int SyncFolder(int folderFd) {
  const int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;  // a folder we may write but not read: nothing more we can do
  int err = 0;
  // File systems that cannot sync a folder say EINVAL; only a failing device is news.
  if (fsync(fd) != 0 && errno == EIO) err = EIO;
  close(fd);
  return err;
}

// The user's name for the messages, else their number.
std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
  return "uid " + std::to_string(uid);
}

// A folder like /tmp: sticky, and anyone may write in it.
bool IsShared(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// "" when the kernel's rule lets this process follow the link at `link`, which lies in the
// folder of descriptor folderFd; else why not.
std::string LinkRefusal(const std::string& link, const struct stat& linkStatus, int folderFd,
                        const std::string& folder) {
  struct stat dir {};
  if (fstat(folderFd, &dir) != 0) return "";  // gone: the write fails on its own
  if (!IsShared(dir) || linkStatus.st_uid == geteuid() || linkStatus.st_uid == dir.st_uid)
    return "";
  return "the symbolic link " + link + " belongs to " + UserName(linkStatus.st_uid) +
         " and lies in " + folder +
         ", a sticky folder anyone may write, where only links of the user running or of the "
         "folder's owner are followed";
}

// "the FIFO", "the file" ... for messages.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "the FIFO";
  if (S_ISCHR(mode)) return "the character device";
  return "the file";
}

// "" when this process may write the existing `status` at `name` in the folder of folderFd
// under the kernel's rules for sticky folders anyone may write (fs.protected_regular,
// fs.protected_fifos): only what belongs to the user running or to the folder's owner.
std::string SharedFileRefusal(const std::string& name, const struct stat& status, int folderFd,
                              const std::string& folder) {
  struct stat dir {};
  if (fstat(folderFd, &dir) != 0) return "";
  if (!IsShared(dir) || status.st_uid == geteuid() || status.st_uid == dir.st_uid) return "";
  return std::string(KindOf(status.st_mode)) + " " + WithFolder(folder, name) + " belongs to " +
         UserName(status.st_uid) + " and lies in " + folder +
         ", a sticky folder anyone may write, where only files of the user running or of the "
         "folder's owner are written";
}

// Where a path leads: the folder its last name lies in, opened, and that name, every link on
// the way followed. The path is walked one name at a time through descriptors, as the kernel
// walks it, so that a folder renamed or replaced by a link meanwhile cannot send a later step
// elsewhere.
struct Place {
  Descriptor folderFd;  // O_PATH descriptor of the folder; -1 when the walk failed
  std::string folder;   // its path, for messages
  std::string name;     // the last name in it, which need not exist
  std::string refused;  // a link the rule does not follow
  int err = 0;          // why the walk failed
};

Place Walk(const std::string& path) {
  Place place;
  // The path's parts met one at a time, as the kernel meets them: a link's own parts go first.
  std::vector<std::string> parts;  // in reverse order
  const auto push = [&parts](const std::string& text) {
    std::vector<std::string> split;
    size_t at = 0;
    while (at <= text.size()) {
      size_t end = text.find('/', at);
      if (end == std::string::npos) end = text.size();
      if (end > at && text.compare(at, end - at, ".") != 0)
        split.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    parts.insert(parts.end(), split.rbegin(), split.rend());
  };
  const auto fail = [&place](int err) {
    place.err = err;
    place.folderFd.Reset();
    return std::move(place);
  };
  if (path.empty()) return fail(ENOENT);
  place.folder = path[0] == '/' ? "/" : ".";
  place.folderFd = Descriptor(open(place.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (place.folderFd.get() < 0) return fail(errno);
  push(path);
  if (parts.empty()) return fail(EISDIR);  // "/" or "."
  for (int links = 0; !parts.empty();) {
    const std::string part = parts.back();
    parts.pop_back();
    const bool last = parts.empty();
    const std::string at = WithFolder(place.folder, part);
    Descriptor fd(openat(place.folderFd.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == ENOENT && last) {
        place.name = part;  // a new file
        return place;
      }
      return fail(errno);
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) return fail(errno);
    if (S_ISLNK(status.st_mode)) {
      if (++links > 40) return fail(ELOOP);
      if (std::string why = LinkRefusal(at, status, place.folderFd.get(), place.folder);
          !why.empty()) {
        place.refused = std::move(why);
        return fail(EACCES);
      }
      std::vector<char> target(PATH_MAX + 1);
      const ssize_t n = readlinkat(fd.get(), "", target.data(), PATH_MAX);
      if (n <= 0) return fail(n < 0 ? errno : ENOENT);
      const std::string next(target.data(), static_cast<size_t>(n));
      if (next[0] == '/') {
        place.folder = "/";
        place.folderFd = Descriptor(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
      }
      push(next);
      if (parts.empty()) return fail(EISDIR);  // a link to "/"
      continue;
    }
    if (last) {
      place.name = part;
      return place;
    }
    if (!S_ISDIR(status.st_mode)) return fail(ENOTDIR);
    place.folderFd = std::move(fd);
    place.folder = at;
  }
  return fail(ENOENT);
}

// A name made from kTempFilePattern.
bool IsTempName(const char* name) {
  const size_t fixed = sizeof kTempFilePattern - 1 - 6;
  if (std::strncmp(name, kTempFilePattern, fixed) != 0 || std::strlen(name) != fixed + 6)
    return false;
  for (size_t i = fixed; i < fixed + 6; ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Removes the temporary files a killed save of this user's left in the folder: old, and not
// locked (a live save holds a lock on its own). Another user's, a locked or a young one stays.
void RemoveStaleTempFiles(int folderFd) {
  const int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(dir)) {
    if (!IsTempName(entry->d_name)) continue;
    struct stat seen {};
    if (fstatat(fd, entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
        seen.st_uid != geteuid() || seen.st_nlink != 1 || seen.st_mtime > now - kStaleTempSeconds)
      continue;
    Descriptor temp(
        openat(fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (temp.get() < 0 || fstat(temp.get(), &opened) != 0 || opened.st_dev != seen.st_dev ||
        opened.st_ino != seen.st_ino || flock(temp.get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    unlinkat(fd, entry->d_name, 0);
  }
  closedir(dir);
}

// Makes a private temporary file in the folder of folderFd, named after kTempFilePattern, as
// mkostemp does; its name goes to name, and to a slot the signal handlers see.
int MakeTempFile(int folderFd, std::string& name, int& slot) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const size_t fixed = sizeof kTempFilePattern - 1 - 6;
  for (int tries = 0; tries < 1000; ++tries) {
    uint8_t random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    name.assign(kTempFilePattern, fixed);
    for (uint8_t r : random) name += kLetters[r % (sizeof kLetters - 1)];
    SignalsHeld held;
    const int fd = openat(folderFd, name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      slot = ClaimSlot(folderFd, name);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Moves the temporary file to the target's name; with `exclusive`, only while nothing is
// there (EEXIST otherwise).
int RenameInto(int folderFd, const std::string& temp, const std::string& name, bool exclusive) {
  if (!exclusive) return renameat(folderFd, temp.c_str(), folderFd, name.c_str()) == 0 ? 0 : errno;
  if (renameat2(folderFd, temp.c_str(), folderFd, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a hard link is made only where nothing is.
  if (linkat(folderFd, temp.c_str(), folderFd, name.c_str(), 0) != 0) return errno;
  unlinkat(folderFd, temp.c_str(), 0);
  return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

const char kChanged[] = "it was replaced by another program while it was opened";

}  // namespace

std::string RefusedLink(const std::string& path) {
  return Walk(path).refused;
}

std::string FollowLinks(const std::string& path, int& fdNumber) {
  std::string at = path;
  fdNumber = DescriptorPath(at);
  for (int hops = 0; hops < 40 && fdNumber < 0; ++hops) {
    struct stat link {};
    if (lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = readlink(at.c_str(), target.data(), PATH_MAX);
    if (n <= 0) break;
    const std::string next(target.data(), static_cast<size_t>(n));
    at = next[0] == '/' ? next : WithFolder(FolderOf(at), next);
    fdNumber = DescriptorPath(at);
  }
  return at;
}

AtomicFile::~AtomicFile() {
  Abort();
}

bool AtomicFile::WriteThrough(int fd, std::string& error) {
  file_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!file_) {
    error = Reason(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  method_ = WriteMethod::Through;
  return true;
}

bool AtomicFile::Open(const std::string& target, std::string& error, Existing existing) {
  Abort();
  InstallSignalHandlers();
  writeErrno_ = 0;
  exclusive_ = existing == Existing::Refuse;
  existed_ = false;
  Place place = Walk(target);
  if (!place.refused.empty()) {
    error = std::move(place.refused);
    return false;
  }
  // Standard output and its kind, named by their descriptor: write to the descriptor itself,
  // at its position, as the shell set it up.
  int fdNumber = -1;
  FollowLinks(target, fdNumber);
  if (fdNumber >= 0) return WriteThrough(fcntl(fdNumber, F_DUPFD_CLOEXEC, 3), error);
  if (place.folderFd.get() < 0) {
    error = Reason(place.err);
    return false;
  }
  folderFd_ = place.folderFd.Release();
  name_ = place.name;
  const char* name = name_.c_str();

  struct stat old {};
  existed_ = fstatat(folderFd_, name, &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!existed_ && errno != ENOENT) {
    error = Reason(errno);
    return false;
  }
  method_ = WriteMethod::Replace;
  if (existed_) {
    if (exclusive_) {
      error = "already exists";
      return false;
    }
    if (S_ISDIR(old.st_mode)) {
      error = Reason(EISDIR);
      return false;
    }
    if (S_ISLNK(old.st_mode)) {  // put there since the walk
      error = kChanged;
      return false;
    }
    if (S_ISBLK(old.st_mode) || S_ISSOCK(old.st_mode)) {
      error = S_ISBLK(old.st_mode) ? "it is a block device, which is never written"
                                   : "it is a socket, which cannot be written as a file";
      return false;
    }
    if (std::string why = SharedFileRefusal(name_, old, folderFd_, place.folder); !why.empty()) {
      error = std::move(why);
      return false;
    }
    if (!S_ISREG(old.st_mode) || old.st_nlink > 1) {
      // Written through the descriptor opened here, never by name again. O_NONBLOCK: a FIFO
      // nobody reads is refused rather than waited for.
      Descriptor fd(
          openat(folderFd_, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (fd.get() < 0) {
        error = errno == ENXIO && S_ISFIFO(old.st_mode)
                    ? "it is a FIFO that no program is reading, which is never waited for"
                : errno == ELOOP ? kChanged
                                 : Reason(errno);
        return false;
      }
      struct stat opened {};
      if (fstat(fd.get(), &opened) != 0 || !SameFile(opened, old) ||
          (opened.st_mode & S_IFMT) != (old.st_mode & S_IFMT)) {
        error = kChanged;
        return false;
      }
      if (!S_ISREG(opened.st_mode)) {
        // A character device or FIFO stays what it is; the bytes go through it, as cp sends
        // them, to the reader that is there.
        const int flags = fcntl(fd.get(), F_GETFL);
        if (flags >= 0) fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
        return WriteThrough(fd.Release(), error);
      }
      old = opened;
      if ((old.st_mode & 0222) == 0) {  // root may open it; the bits are the user's wish
        error = Reason(EACCES);
        return false;
      }
      targetFd_ = fd.Release();
      targetDev_ = old.st_dev;
      targetIno_ = old.st_ino;
      method_ = WriteMethod::InPlace;
    } else if ((old.st_mode & 0222) == 0 ||
               faccessat(folderFd_, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
      // Read-only is a protection the user set, which replacing would silently undo; root,
      // whom access() lets write anything, is held to the permission bits too.
      error = Reason(EACCES);
      return false;
    }
  }

  RemoveStaleTempFiles(folderFd_);
  const int fd = MakeTempFile(folderFd_, temp_, tempSlot_);
  if (fd < 0) {
    error = Reason(errno);
    temp_.clear();
    return false;
  }
  // Marks the temporary file as a live save's, which RemoveStaleTempFiles leaves alone.
  flock(fd, LOCK_EX | LOCK_NB);
  // The file stays private to the writer until its content is final and it has its name: a
  // new file then gets the mode a plain create would give it, a replaced file its own owner,
  // group and permissions, but never setuid, setgid or sticky.
  mode_ = existed_ ? old.st_mode & 0777 : 0666 & ~CurrentUmask();
  oldUid_ = old.st_uid;
  oldGid_ = old.st_gid;
  file_ = fdopen(fd, "w+b");
  if (!file_) {
    error = Reason(errno);
    close(fd);
    Abort();
    return false;
  }
  return true;
}

bool AtomicFile::Write(const void* data, size_t n) {
  if (!file_) return false;
  if (n != 0 && std::fwrite(data, 1, n, file_) != n) {
    if (writeErrno_ == 0) writeErrno_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

int AtomicFile::TakeOverOwnerAndMode(int fd) {
  mode_t mode = mode_;
  struct stat made {};
  if (fstat(fd, &made) != 0) return errno;
  if (existed_ && (made.st_uid != oldUid_ || made.st_gid != oldGid_) &&
      fchown(fd, oldUid_, oldGid_) != 0) {
    // Without the old group the group's permissions would go to the writer's group.
    if (fstat(fd, &made) == 0 && made.st_gid != oldGid_) mode &= ~static_cast<mode_t>(070);
  }
  return fchmod(fd, mode) == 0 ? 0 : errno;
}

bool AtomicFile::Commit(std::string& error) {
  if (!file_) {
    error = "file not open";
    return false;
  }
  int err = writeErrno_;
  if (std::fflush(file_) != 0 && err == 0) err = errno;
  if (std::ferror(file_) && err == 0) err = EIO;
  if (method_ == WriteMethod::Through) {
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0 && err == 0) err = errno;
    if (err != 0) error = Reason(err);
    return err == 0;
  }
  const int fd = fileno(file_);
  if (err == 0 && fsync(fd) != 0) err = errno;
  std::string why;
  if (err == 0 && method_ == WriteMethod::InPlace) {
    // Only into the file the name still leads to.
    struct stat now {};
    if (fstatat(folderFd_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != targetDev_ || now.st_ino != targetIno_) {
      why =
          "it was replaced by another program while the new content was made; nothing was "
          "written";
    } else {
      err = CopyInto(fd, targetFd_);
    }
  }
  bool renamed = false;
  if (err == 0 && why.empty() && method_ == WriteMethod::Replace) {
    SignalsHeld held;
    err = RenameInto(folderFd_, temp_, name_, exclusive_);
    if (err == 0) {
      renamed = true;
      ReleaseSlot(tempSlot_);
      temp_.clear();
    } else if (err == EEXIST && exclusive_) {
      why = "already exists";
    }
  }
  if (renamed) {
    if (const int taken = TakeOverOwnerAndMode(fd); taken != 0) err = taken;
    if (const int synced = SyncFolder(folderFd_); synced != 0 && err == 0) err = synced;
  }
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0 && err == 0) err = errno;
  Abort();  // the temporary file, where one is left
  if (!why.empty()) {
    error = std::move(why);
    return false;
  }
  if (err != 0) {
    error = Reason(err);
    return false;
  }
  return true;
}

void AtomicFile::Abort() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    SignalsHeld held;
    ReleaseSlot(tempSlot_);
    unlinkat(folderFd_, temp_.c_str(), 0);
    temp_.clear();
  }
  if (targetFd_ >= 0) close(targetFd_);
  targetFd_ = -1;
  if (folderFd_ >= 0) close(folderFd_);
  folderFd_ = -1;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string& error,
                         AtomicFile::Existing existing) {
  AtomicFile file;
  if (!file.Open(path, error, existing)) return false;
  file.Write(data, size);
  return file.Commit(error);
}

}  // namespace platform
