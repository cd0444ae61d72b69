#include "platform/cups/cups_connection.h"

#include <sys/socket.h>

#include "platform/cups/cups_printers.h"

namespace platform {

std::string CupsServerText() {
  const std::string server = cupsServer();
  if (server.empty() || server[0] == '/') return server;
  return server + ":" + std::to_string(ippPort());
}

CupsConnection::~CupsConnection() {
  if (http_) httpClose(http_);
}

bool CupsConnection::Open(std::string& error) {
  if (http_) return true;
  const char* server = cupsServer();
  http_ = httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kCupsTimeoutMs,
                       nullptr);
  if (!http_) {
    error = "the print server " + CupsServerText() + " cannot be reached";
    return false;
  }
  // A silent server ends the request instead of blocking the caller.
  httpSetTimeout(
      http_, kCupsTimeoutMs / 1000.0, [](http_t*, void*) { return 0; }, nullptr);
  return true;
}

}  // namespace platform
