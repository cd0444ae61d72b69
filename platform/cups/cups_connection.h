// A connection to the CUPS server with timeouts, closed when it goes out of scope.
#pragma once

#include <cups/cups.h>

#include <string>

namespace platform {

// The server libcups talks to, with its port ("127.0.0.1:6310"), or its socket's path.
std::string CupsServerText();

class CupsConnection {
 public:
  CupsConnection() = default;
  ~CupsConnection();
  CupsConnection(const CupsConnection&) = delete;
  CupsConnection& operator=(const CupsConnection&) = delete;

  // Connects to the configured server (cupsServer()); false with a reason when it cannot be
  // reached within kCupsTimeoutMs. Requests on it give up after the same time without an answer.
  bool Open(std::string& error);
  http_t* Get() const { return http_; }

 private:
  http_t* http_ = nullptr;
};

}  // namespace platform
