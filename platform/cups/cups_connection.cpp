#include "platform/cups/cups_connection.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/cups/cups_printers.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kNoAnswer[] = " did not answer within ";

std::string NoAnswerText() {
  return "the print server " + CupsServerText() + kNoAnswer +
         std::to_string(kCupsTimeoutMs / 1000) + " s";
}

// What is left of the limit of the command under way, when a CupsCommandLimit lives.
std::mutex commandMutex;
int commandLimits = 0;
Clock::duration commandLeft{};

std::optional<Clock::duration> CommandTimeLeft() {
  std::lock_guard<std::mutex> lock(commandMutex);
  if (commandLimits == 0) return std::nullopt;
  return commandLeft;
}

void SpendCommandTime(Clock::duration spent) {
  std::lock_guard<std::mutex> lock(commandMutex);
  if (commandLimits > 0) commandLeft = std::max(commandLeft - spent, Clock::duration::zero());
}

int MsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

bool IsNoAnswer(const std::string& error) {
  return error.find(kNoAnswer) != std::string::npos;
}

std::string CupsServerText() {
  const std::string server = cupsServer();
  if (server.empty() || server[0] == '/') return server;
  return server + ":" + std::to_string(ippPort());
}

CupsCommandLimit::CupsCommandLimit() {
  std::lock_guard<std::mutex> lock(commandMutex);
  if (commandLimits++ == 0) commandLeft = std::chrono::milliseconds(kCupsTimeoutMs);
}

CupsCommandLimit::~CupsCommandLimit() {
  std::lock_guard<std::mutex> lock(commandMutex);
  --commandLimits;
}

CupsConnection::CupsConnection(int limitMs) : limitMs_(limitMs < 0 ? kCupsTimeoutMs : limitMs) {}

CupsConnection::~CupsConnection() {
  if (watchdog_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    watchdog_.join();
  }
  if (http_) httpClose(http_);
  if (opened_ != Clock::time_point()) SpendCommandTime(Clock::now() - opened_);
}

bool CupsConnection::Open(std::string& error) {
  if (http_) return true;
  opened_ = Clock::now();
  Clock::duration limit = std::chrono::milliseconds(limitMs_);
  if (const auto left = CommandTimeLeft()) limit = std::min(limit, *left);
  deadline_ = opened_ + limit;
  const char* server = cupsServer();
  const std::string port = std::to_string(ippPort());
  // Each address on its own, so that the connection's list holds the one it reached.
  http_addrlist_t* addresses = httpAddrGetList(server, AF_UNSPEC, port.c_str());
  for (http_addrlist_t* a = addresses; a && !http_ && MsUntil(deadline_) > 0; a = a->next) {
    http_addrlist_t* next = a->next;
    a->next = nullptr;
    http_ = httpConnect2(server, ippPort(), a, AF_UNSPEC, cupsEncryption(), 1, MsUntil(deadline_),
                         nullptr);
    a->next = next;
  }
  httpAddrFreeList(addresses);
  if (!http_) {
    // libcups keeps no reason; a connection that took the whole limit was never answered.
    const bool silent = Clock::now() - opened_ >= limit * 9 / 10;
    expired_ = silent;
    error = silent ? NoAnswerText() : "the print server " + CupsServerText() + " cannot be reached";
    return false;
  }
  // A wait without a byte gives up too; the watchdog below bounds the whole.
  httpSetTimeout(
      http_, std::max(MsUntil(deadline_), 1) / 1000.0, [](http_t*, void*) { return 0; }, nullptr);
  address_ = httpGetAddress(http_);
  peerLength_ = sizeof peer_;
  if (getpeername(httpGetFd(http_), reinterpret_cast<sockaddr*>(&peer_), &peerLength_) != 0)
    peerLength_ = 0;
  watchdog_ = std::thread(&CupsConnection::Watch, this);
  return true;
}

void CupsConnection::Watch() {
  // Signals are for the thread that works: their handlers may remove the files it writes.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!closing_) {
    if (!expired_ && Clock::now() < deadline_) {
      wake_.wait_until(lock, deadline_);
      continue;
    }
    if (!expired_ && address_) {
      // libcups reads the address only to connect again: from now on it fails at once.
      address_->addr.sa_family = AF_UNSPEC;
    }
    expired_ = true;
    CutOff();
    // A connection libcups opened again just before the limit is cut off too, until the
    // connection is closed.
    wake_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

void CupsConnection::CutOff() {
  // The descriptor is read while libcups works on the connection; it is shut down only while
  // it is a socket to the same server, never a descriptor another part of the program holds.
  const int fd = httpGetFd(http_);
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) return;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return;
  if (length != peerLength_ || std::memcmp(&peer, &peer_, length) != 0) return;
  shutdown(fd, SHUT_RDWR);
}

std::string CupsConnection::LastError() const {
  if (expired_) return NoAnswerText();
  const std::string text = cupsLastErrorString() ? cupsLastErrorString() : "";
  // A request that failed without an errno carries strerror(0) as its text.
  if (text.empty() || text == std::strerror(0))
    return std::string("the server gave no usable answer (") + ippErrorString(cupsLastError()) +
           ")";
  return text;
}

}  // namespace platform
