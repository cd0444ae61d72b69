#include "platform/cups/cups_connection.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/cups/cups_printers.h"

namespace platform {
namespace {

constexpr char kNoAnswer[] = " did not answer within ";

std::string NoAnswerText() {
  return "the print server " + CupsServerText() + kNoAnswer +
         std::to_string(kCupsTimeoutMs / 1000) + " s";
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
}

bool CupsConnection::Open(std::string& error) {
  if (http_) return true;
  const char* server = cupsServer();
  const auto started = std::chrono::steady_clock::now();
  http_ = httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kCupsTimeoutMs,
                       nullptr);
  if (!http_) {
    // libcups keeps no reason; a connection that took the whole limit was never answered.
    const bool silent = std::chrono::steady_clock::now() - started >=
                        std::chrono::milliseconds(kCupsTimeoutMs * 9 / 10);
    error = silent ? NoAnswerText() : "the print server " + CupsServerText() + " cannot be reached";
    return false;
  }
  // A wait without a byte gives up too; the watchdog below bounds the whole answer.
  httpSetTimeout(
      http_, kCupsTimeoutMs / 1000.0, [](http_t*, void*) { return 0; }, nullptr);
  peerLength_ = sizeof peer_;
  if (getpeername(httpGetFd(http_), reinterpret_cast<sockaddr*>(&peer_), &peerLength_) != 0)
    peerLength_ = 0;
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCupsTimeoutMs);
  watchdog_ = std::thread(&CupsConnection::Watch, this);
  return true;
}

http_t* CupsConnection::Get() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!expired_)
      deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCupsTimeoutMs);
  }
  wake_.notify_all();
  return http_;
}

void CupsConnection::Watch() {
  // Signals are for the thread that works: their handlers may remove the files it writes.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!closing_) {
    if (!expired_ && std::chrono::steady_clock::now() < deadline_) {
      wake_.wait_until(lock, deadline_);
      continue;
    }
    expired_ = true;
    CutOff();
    // libcups may connect again to retry the request: that is cut off too, until the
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
