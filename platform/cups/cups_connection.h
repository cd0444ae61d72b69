// A connection to the CUPS server whose every request has a time limit, closed when it goes
// out of scope.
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

class CupsConnection {
 public:
  CupsConnection() = default;
  ~CupsConnection();
  CupsConnection(const CupsConnection&) = delete;
  CupsConnection& operator=(const CupsConnection&) = delete;

  // Connects to the configured server (cupsServer()); false with a reason naming the server
  // when it cannot be reached within kCupsTimeoutMs.
  bool Open(std::string& error);

  // The connection for the requests of one call into libcups: each Get() gives them
  // kCupsTimeoutMs more to be answered. A server that does not answer in time, or answers
  // too slowly (a byte at a time), has the connection cut under the request, which then fails;
  // every later request on it fails at once.
  http_t* Get();

  // The time limit ran out: the server did not answer.
  bool TimedOut() const { return expired_.load(); }

  // Why the last request failed: "the print server 127.0.0.1:631 did not answer within 5 s"
  // when the time ran out, else CUPS's own last-error string; never errno's "Success", which
  // libcups gives a failure without an errno (a connection closed unanswered): then "the
  // server gave no usable answer (server-error-internal-error)", its IPP status.
  std::string LastError() const;

 private:
  void Watch();
  // Cuts the connection when it still leads to the server (libcups may have connected again).
  void CutOff();

  http_t* http_ = nullptr;
  sockaddr_storage peer_{};
  socklen_t peerLength_ = 0;
  std::thread watchdog_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::chrono::steady_clock::time_point deadline_;
  bool closing_ = false;
  std::atomic<bool> expired_{false};
};

}  // namespace platform
