/*
 * Runs a private cupsd for tests that print. Start makes a temporary folder with its own
 * configuration, spool and logs, launches cupsd on a free loopback port, and points libcups and
 * the environment at it. Admin and Run call lpadmin against that address. AddFileQueue makes
 * queues whose output lands in the out folder, and AddDriverlessQueue adds an IPP Everywhere queue
 * served by ippeveprinter on a D-Bus of its own. Every child is started by SpawnChild and tied to
 * the test process by a parent-death signal; Stop, also run by the destructor, ends them and
 * removes the folder.
 */
#include "tests/support/cups_test_server.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace kelvane_test {

namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";
// Start waits this long for each cupsd it tries; AddDriverlessQueue shares one such deadline
// between the bus socket and ippeveprinter's port.
constexpr auto kStartTimeout = std::chrono::seconds(15);
// Limit for commands run through Run, and for cupsd to write the driverless PPD.
constexpr auto kCommandTimeout = std::chrono::seconds(30);
// Time a child has after SIGTERM before WaitFor kills it.
constexpr auto kStopTimeout = std::chrono::seconds(10);

// Binding to port 0 on loopback lets the kernel pick an unused port, which is read back before the
// socket closes. Nothing holds the port afterwards, so another process may take it first; Start
// allows for that. Returns 0 when no socket can be made or bound.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// True when a TCP connect to the loopback port succeeds; this is how cupsd and ippeveprinter are
// seen to be ready.
bool Listening(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Waits for pid to end; kills it when it outlives the timeout. Its exit status, or -1.
int WaitFor(pid_t pid, std::chrono::steady_clock::duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    // An end other than a normal exit, such as a signal, counts as -1.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // waitpid fails when pid is not, or is no longer, a child of this process.
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child so that it does not stay behind as a zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

}  // namespace

// Forks and execs argv[0], which must be a full path because execv does no PATH search. stdin
// comes from /dev/null, and stdout and stderr are appended to output. When fd3 is not negative, it
// becomes the child's descriptor 3. Returns the child's pid, or -1 when fork fails; a failed exec
// shows only as exit status 127.
pid_t SpawnChild(const std::vector<std::string>& argv, const std::string& output, int fd3) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child goes with the test process, even when that is killed.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent died before prctl took effect, the child has already been reparented, so it
  // exits instead of running without an owner.
  if (getppid() != parent) _exit(127);
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (in < 0 || out < 0) _exit(127);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  if (fd3 >= 0) dup2(fd3, 3);
  // Closes the descriptors inherited above those just set up, so the child holds none of the
  // test's sockets or files; only descriptors below 1024 are covered.
  for (int fd = fd3 >= 0 ? 4 : 3; fd < 1024; ++fd) close(fd);
  execv(args[0], args.data());
  _exit(127);
}

// CUPS_SERVER reaches programs spawned later, and cupsSetServer covers libcups in this process.
void UseCupsServer(const std::string& address) {
  setenv("CUPS_SERVER", address.c_str(), 1);
  // A destination named in the environment would override the server's default.
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  cupsSetServer(address.c_str());
}

// Any value that is set, not empty and not "0" means required.
bool CupsRequired() {
  const char* v = std::getenv("KELVANE_REQUIRE_CUPS");
  return v && *v && std::string(v) != "0";
}

namespace {

// FAIL and GTEST_SKIP return only from this helper, so callers must still return themselves;
// StartCupsOrSkip does so by returning false.
void FailOrSkip(const std::string& failure, const std::string& skip) {
  if (CupsRequired()) FAIL() << failure;
  GTEST_SKIP() << skip;
}

}  // namespace

bool StartCupsOrSkip(CupsTestServer& server) {
  std::string why;
  if (server.Start(why)) return true;
  FailOrSkip("cupsd could not be started: " + why,
             "cupsd cannot be started on this machine: " + why);
  return false;
}

void FailOrSkipWithoutCups(const std::string& why) {
  FailOrSkip(why, why);
}

// An address that nothing is expected to listen on; the port was free when chosen but is not held.
std::string UnusedCupsAddress() {
  return "127.0.0.1:" + std::to_string(FreePort());
}

CupsTestServer::~CupsTestServer() {
  Stop();
}

// Returns false, with why set, when cupsd is missing, the folder cannot be made, or no cupsd comes
// to listen. On those later failures, Stop removes what was made.
bool CupsTestServer::Start(std::string& why) {
  if (access(kCupsd, X_OK) != 0) {
    why = std::string(kCupsd) + " is not installed";
    return false;
  }
  std::string folder = std::filesystem::temp_directory_path().string() + "/kelvane-cupsd-XXXXXX";
  // mkdtemp replaces the XXXXXX in the string's own buffer, so folder then holds the created path.
  if (!mkdtemp(folder.data())) {
    why = "cannot create a folder for cupsd";
    return false;
  }
  folder_ = folder;
  // Filters run as the lp user and must reach the spool and the PPDs.
  chmod(folder_.c_str(), 0755);
  for (const char* sub : {"etc", "etc/ppd", "run", "spool", "cache", "state", "log"})
    std::filesystem::create_directories(folder_ + "/" + sub);
  // Sticky and writable by everyone, so processes running as lp can write output and temporary
  // files here.
  for (const char* sub : {"out", "spool/tmp"}) {
    std::filesystem::create_directories(folder_ + "/" + sub);
    chmod((folder_ + "/" + sub).c_str(), 01777);
  }
  const std::string& c = folder_;
  WriteText(c + "/etc/cups-files.conf",
            "FileDevice Yes\nServerRoot " + c + "/etc\nRequestRoot " + c + "/spool\nTempDir " + c +
                "/spool/tmp\nCacheDir " + c + "/cache\nStateDir " + c + "/state\nAccessLog " + c +
                "/log/access_log\nErrorLog " + c + "/log/error_log\nPageLog " + c +
                "/log/page_log\nUser lp\nGroup lp\nSystemGroup root\n");
  // Several test processes start servers at once: a port taken between choosing and binding
  // makes cupsd exit, and another port is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int port = FreePort();
    if (port == 0) continue;
    address_ = "127.0.0.1:" + std::to_string(port);
    WriteText(c + "/etc/cupsd.conf",
              "LogLevel warn\nListen " + address_ + "\nListen " + c +
                  "/run/cups.sock\nBrowsing No\nBrowseLocalProtocols none\nDefaultShared No\n"
                  "WebInterface No\nDefaultAuthType None\n"
                  "<Location />\n  Order deny,allow\n  Deny from all\n  Allow from 127.0.0.1\n"
                  "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                  "  </Limit>\n</Policy>\n");
    // -f keeps cupsd in the foreground, so pid_ is the server itself and waitpid can see it exit.
    pid_ = SpawnChild({kCupsd, "-f", "-c", c + "/etc/cupsd.conf", "-s", c + "/etc/cups-files.conf"},
                      c + "/log/cupsd.out", -1);
    if (pid_ < 0) {
      why = "cannot run cupsd";
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Listening(port)) {
        UseCupsServer(address_);
        return true;
      }
      int status = 0;
      // A cupsd that exits before listening is taken as a lost race for the port, and the next
      // attempt picks another one.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited = true;
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A cupsd still running but not listening at the deadline is not retried.
    if (!exited) break;
  }
  // Both logs are read before Stop deletes the folder that holds them.
  why = "cupsd did not start: " + ReadText(c + "/log/cupsd.out") + ReadText(c + "/log/error_log");
  Stop();
  return false;
}

void CupsTestServer::StopDriverlessPrinter() {
  // ippeveprinter is stopped before its bus, and each pid is reset, so a second call does nothing.
  for (pid_t* pid : {&ippPid_, &dbusPid_}) {
    if (*pid > 0) {
      kill(*pid, SIGTERM);
      WaitFor(*pid, kStopTimeout);
    }
    *pid = -1;
  }
}

bool CupsTestServer::AddDriverlessQueue(const std::string& name, std::string& why) {
  for (const char* program : {"/usr/sbin/ippeveprinter", "/usr/bin/dbus-daemon"}) {
    if (access(program, X_OK) != 0) {
      why = std::string(program) + " is not installed (packages cups-ipp-utils, dbus-daemon)";
      return false;
    }
  }
  // ippeveprinter wants a system bus even with DNS-SD off; it gets one of its own.
  const std::string bus = folder_ + "/run/dbus";
  // A system-type bus that listens only on a socket inside the folder, with a policy allowing
  // every send, name and user.
  WriteText(folder_ + "/etc/dbus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>"
            "<type>system</type><listen>unix:path=" +
                bus +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
                "send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow "
                "own=\"*\"/><allow user=\"*\"/></policy>"
                "</busconfig>\n");
  dbusPid_ = SpawnChild({"/usr/bin/dbus-daemon", "--config-file=" + folder_ + "/etc/dbus.conf",
                         "--nofork", "--nopidfile"},
                        folder_ + "/log/dbus.out", -1);
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  // Reaching the deadline here is not an error in itself; only ippeveprinter's port is checked
  // afterwards.
  while (access(bus.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Set in this process so that ippeveprinter, spawned next, inherits the private bus.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
  const int port = FreePort();
  const std::string spool = folder_ + "/ipp";
  std::filesystem::create_directories(spool);
  // -k keeps the submitted job files in the spool folder, which is where LastDriverlessJobFile
  // looks.
  ippPid_ = SpawnChild(
      {"/usr/sbin/ippeveprinter", "-n", "localhost", "-p", std::to_string(port), "-d", spool, "-k",
       "-r", "off", "-f", "image/pwg-raster", "-F", "image/pwg-raster", "Kelvane Driverless"},
      folder_ + "/log/ippeveprinter.out", -1);
  while (!Listening(port) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!Listening(port)) {
    why = "ippeveprinter did not start: " + ReadText(folder_ + "/log/ippeveprinter.out") +
          ReadText(folder_ + "/log/dbus.out");
    return false;
  }
  // -m everywhere has cupsd build the PPD from the printer's own IPP attributes.
  if (!Admin({"-p", name, "-E", "-v", "ipp://localhost:" + std::to_string(port) + "/ipp/print",
              "-m", "everywhere"},
             why))
    return false;
  // cupsd asks the printer for its attributes after lpadmin returns and writes the PPD then;
  // until it has, the queue is raw.
  const std::string ppd = folder_ + "/etc/ppd/" + name + ".ppd";
  const auto ppdDeadline = std::chrono::steady_clock::now() + kCommandTimeout;
  // The PPD is taken as complete once its print-quality option block has closed.
  while (ReadText(ppd).find("*CloseUI: *cupsPrintQuality") == std::string::npos) {
    if (std::chrono::steady_clock::now() >= ppdDeadline) {
      why = "cupsd made no PPD for the driverless printer: " + ReadText(folder_ + "/log/error_log");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string CupsTestServer::LastDriverlessJobFile() const {
  // ippeveprinter names each kept file after its own job number: "3-kelvane.pwg".
  std::string last;
  long lastNumber = -1;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ + "/ipp", ignored)) {
    // atol reads the leading job number; a name without one counts as 0. A missing folder ends the
    // loop at once, leaving the result empty.
    const long number = std::atol(entry.path().filename().c_str());
    if (number > lastNumber) {
      lastNumber = number;
      last = entry.path().string();
    }
  }
  return last;
}

// A call on a server already stopped, or one that never started, finds the pids at -1 and the
// folder cleared, and does nothing.
void CupsTestServer::Stop() {
  StopDriverlessPrinter();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    WaitFor(pid_, kStopTimeout);
    pid_ = -1;
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
}

bool CupsTestServer::Run(const std::string& program, const std::vector<std::string>& args,
                         std::string& why) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string log = folder_ + "/log/command.out";
  // SpawnChild appends, so the old log is removed first; that way why holds only this command's
  // output.
  unlink(log.c_str());
  const pid_t pid = SpawnChild(argv, log, -1);
  if (pid < 0) {
    why = "cannot run " + program;
    return false;
  }
  // A nonzero exit, a signal, or running past kCommandTimeout all count as failure.
  if (WaitFor(pid, kCommandTimeout) != 0) {
    why = program + " failed: " + ReadText(log);
    return false;
  }
  return true;
}

bool CupsTestServer::Admin(const std::vector<std::string>& args, std::string& why) {
  // -h sends lpadmin to this test server rather than to any default.
  std::vector<std::string> all{"-h", address_};
  all.insert(all.end(), args.begin(), args.end());
  return Run("/usr/sbin/lpadmin", all, why);
}

bool CupsTestServer::AddFileQueue(const std::string& name, const std::vector<std::string>& driver,
                                  std::string& why) {
  // The queue writes to the path OutputFile names under out; the driver arguments, such as -m,
  // follow.
  std::vector<std::string> args{"-p", name, "-E", "-v", "file://" + OutputFile(name)};
  args.insert(args.end(), driver.begin(), driver.end());
  return Admin(args, why);
}

std::string CupsTestServer::OutputFile(const std::string& queue) const {
  return folder_ + "/out/" + queue + ".prn";
}

}  // namespace kelvane_test
