#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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
// A handler may only call async-signal-safe functions, so the names live in fixed buffers and
// a slot counts only once its name is complete.

struct TempSlot {
  volatile sig_atomic_t used = 0;
  char path[PATH_MAX] = {};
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
    if (slot.used) unlink(slot.path);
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

int ClaimSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (size_t i = 0; i < tempSlots.size(); ++i) {
    if (tempSlots[i].used) continue;
    std::memcpy(tempSlots[i].path, path.c_str(), path.size() + 1);
    tempSlots[i].used = 1;
    return static_cast<int>(i);
  }
  return -1;
}

void ReleaseSlot(int& slot) {
  if (slot >= 0) tempSlots[static_cast<size_t>(slot)].used = 0;
  slot = -1;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string WithFolder(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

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

bool WriteAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t done = write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

// Copies the finished temporary file into target in place, so that its other hard links see
// the new content.
int CopyInto(int from, const std::string& target) {
  const int to = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (to < 0) return errno;
  int err = 0;
  std::vector<uint8_t> chunk(1 << 16);
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(from, chunk.data(), chunk.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got <= 0) break;
    if (!WriteAll(to, chunk.data(), static_cast<size_t>(got))) {
      err = errno;
      break;
    }
    at += got;
  }
  if (err == 0 && ftruncate(to, at) != 0) err = errno;
  if (err == 0 && fsync(to) != 0) err = errno;
  if (close(to) != 0 && err == 0) err = errno;
  return err;
}

// Makes the rename itself durable: until the folder is synced a power loss may bring the old
// file back.
int SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// "" when the kernel's rule lets this process follow the link at `link`, which lies in
// `folder`; else why not.
std::string LinkRefusal(const std::string& link, const struct stat& linkStatus,
                        const std::string& folder) {
  struct stat dir {};
  if (stat(folder.c_str(), &dir) != 0) return "";  // gone: the write fails on its own
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  if (!shared || linkStatus.st_uid == geteuid() || linkStatus.st_uid == dir.st_uid) return "";
  return "the symbolic link " + link + " belongs to " + UserName(linkStatus.st_uid) +
         " and lies in " + folder +
         ", a sticky folder anyone may write, where only links of the user running or of the "
         "folder's owner are followed";
}

}  // namespace

std::string RefusedLink(const std::string& path) {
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
  std::string folder = !path.empty() && path[0] == '/' ? "/" : ".";
  push(path);
  for (int links = 0; !parts.empty() && links <= 40;) {
    const std::string part = parts.back();
    parts.pop_back();
    const std::string at = WithFolder(folder, part);
    struct stat status {};
    if (lstat(at.c_str(), &status) != 0) return "";  // nothing more on the way exists
    if (!S_ISLNK(status.st_mode)) {
      folder = at;  // a real folder (or the final file); ".." after it is its real parent
      continue;
    }
    if (std::string why = LinkRefusal(at, status, folder); !why.empty()) return why;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = readlink(at.c_str(), target.data(), PATH_MAX);
    if (n <= 0) return "";
    const std::string next(target.data(), static_cast<size_t>(n));
    if (next[0] == '/') folder = "/";
    push(next);
    ++links;
  }
  return "";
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

bool AtomicFile::Open(const std::string& target, std::string& error) {
  Abort();
  InstallSignalHandlers();
  writeErrno_ = 0;
  if (target.empty()) {
    error = Reason(ENOENT);
    return false;
  }
  if (std::string refused = RefusedLink(target); !refused.empty()) {
    error = std::move(refused);
    return false;
  }
  int fdNumber = -1;
  target_ = FollowLinks(target, fdNumber);

  // Standard output and its kind, named by their descriptor: write to the descriptor itself,
  // at its position, as the shell set it up.
  if (fdNumber >= 0) {
    return WriteThrough(fcntl(fdNumber, F_DUPFD_CLOEXEC, 3), error);
  }

  struct stat old {};
  const bool exists = stat(target_.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) {
    error = Reason(errno);
    return false;
  }
  method_ = WriteMethod::Replace;
  if (exists) {
    if (S_ISDIR(old.st_mode)) {
      error = Reason(EISDIR);
      return false;
    }
    if (S_ISBLK(old.st_mode) || S_ISSOCK(old.st_mode)) {
      error = S_ISBLK(old.st_mode) ? "it is a block device, which is never written"
                                   : "it is a socket, which cannot be written as a file";
      return false;
    }
    if (!S_ISREG(old.st_mode)) {
      // A character device or FIFO stays what it is; the bytes go through it, as cp sends
      // them. A FIFO waits for its reader, as the shell's redirection does.
      return WriteThrough(open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY), error);
    }
    // Read-only is a protection the user set, which replacing would silently undo; root,
    // whom access() lets write anything, is held to the permission bits too.
    if ((old.st_mode & 0222) == 0 || faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
      error = Reason(EACCES);
      return false;
    }
    if (old.st_nlink > 1) method_ = WriteMethod::InPlace;
  }

  std::string pattern = WithFolder(FolderOf(target_), kTempFilePattern);
  int fd = -1;
  {
    SignalsHeld held;
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) tempSlot_ = ClaimSlot(pattern);
  }
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  temp_ = pattern;
  // mkstemp makes the file private; a new file gets the mode a plain create would give it, a
  // replaced file its own owner, group and permissions, but never setuid, setgid or sticky.
  mode_t mode = 0666 & ~CurrentUmask();
  if (exists) {
    mode = old.st_mode & 0777;
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Without the old group the group's permissions would go to the writer's group.
      struct stat made {};
      if (fstat(fd, &made) == 0 && made.st_gid != old.st_gid) mode &= ~static_cast<mode_t>(070);
    }
  }
  if (fchmod(fd, mode) != 0) {
    error = Reason(errno);
    close(fd);
    Abort();
    return false;
  }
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
  if (err == 0 && fsync(fileno(file_)) != 0) err = errno;
  if (err == 0 && method_ == WriteMethod::InPlace) err = CopyInto(fileno(file_), target_);
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0 && err == 0) err = errno;
  if (err == 0 && method_ == WriteMethod::Replace) {
    SignalsHeld held;
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
      err = errno;
    } else {
      ReleaseSlot(tempSlot_);
      temp_.clear();
    }
  }
  if (err == 0 && method_ == WriteMethod::Replace) err = SyncFolder(FolderOf(target_));
  Abort();  // the temporary file, where one is left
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
    unlink(temp_.c_str());
    temp_.clear();
  }
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string& error) {
  AtomicFile file;
  if (!file.Open(path, error)) return false;
  file.Write(data, size);
  return file.Commit(error);
}

}  // namespace platform
