// A connection to the CUPS server with one time limit for everything done on it, connecting
// again included, closed when it goes out of scope.
#pragma once

#include <cups/cups.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

// The server libcups talks to, with its port ("127.0.0.1:6310"), or its socket's path.
std::string CupsServerText();

// While one lives, every connection to the print server shares one limit of kCupsTimeoutMs:
// the time spent on them all, for a command that opens several (reading the printer, sending
// the job, reading its state). Without one each connection has the limit to itself.
class CupsCommandLimit {
 public:
  CupsCommandLimit();
  ~CupsCommandLimit();
  CupsCommandLimit(const CupsCommandLimit&) = delete;
  CupsCommandLimit& operator=(const CupsCommandLimit&) = delete;
};

class CupsConnection {
 public:
  // limitMs bounds everything done on the connection from Open on (kCupsTimeoutMs, or what is
  // left of the command's limit when that is less).
  explicit CupsConnection(int limitMs = -1);
  ~CupsConnection();
  CupsConnection(const CupsConnection&) = delete;
  CupsConnection& operator=(const CupsConnection&) = delete;

  // Connects to the configured server (cupsServer()); false with a reason naming the server
  // when it cannot be reached within the limit.
  bool Open(std::string& error);

  // The connection for the requests of one call into libcups. When the limit runs out, the
  // connection is cut under the request that waits, which then fails, and libcups can no
  // longer connect again: every later request on it fails at once.
  http_t* Get() { return http_; }

  // The time limit ran out: the server did not answer (in full).
  bool TimedOut() const { return expired_.load(); }

  // Why the last request failed: "the print server 127.0.0.1:631 did not answer within 5 s"
  // when the time ran out, else CUPS's own last-error string; never errno's "Success", which
  // libcups gives a failure without an errno (a connection closed unanswered): then "the
  // server gave no usable answer (server-error-internal-error)", its IPP status.
  std::string LastError() const;

 private:
  void Watch();
  // Cuts the connection when it still leads to the server.
  void CutOff();

  int limitMs_;
  http_t* http_ = nullptr;
  // The one address of the server the connection goes to, in libcups's own list: when the
  // limit has run out it is made one no socket can be opened for, so that libcups's connecting
  // again (with a 30 s limit of its own, which nothing could cut) fails at once.
  http_addr_t* address_ = nullptr;
  sockaddr_storage peer_{};
  socklen_t peerLength_ = 0;
  std::thread watchdog_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::chrono::steady_clock::time_point opened_;
  std::chrono::steady_clock::time_point deadline_;
  bool closing_ = false;
  std::atomic<bool> expired_{false};
};

}  // namespace platform
