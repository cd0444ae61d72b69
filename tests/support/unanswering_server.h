// A print server on loopback that takes connections and never answers them properly: silent,
// answering one byte at a time, or closing each connection unanswered. For the time limits and
// error texts of the CUPS client.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kelvane_test {

class UnansweringServer {
 public:
  enum class Manner {
    Silent,   // holds every connection and sends nothing
    Trickle,  // sends an HTTP answer that never ends, a byte every 100 ms
    Close,    // reads the request and closes the connection
  };

  explicit UnansweringServer(Manner manner) : manner_(manner) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~UnansweringServer() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    for (std::thread& t : talkers_) t.join();
    for (int fd : held_) close(fd);
    close(listener_);
  }
  UnansweringServer(const UnansweringServer&) = delete;
  UnansweringServer& operator=(const UnansweringServer&) = delete;

  // "127.0.0.1:PORT", for CUPS_SERVER; the port is 0 when the socket could not be set up.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }

 private:
  void Serve() {
    for (;;) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0 || stop_) {
        if (fd >= 0) close(fd);
        return;
      }
      held_.push_back(fd);
      if (manner_ != Manner::Silent) talkers_.emplace_back([this, fd] { Talk(fd); });
    }
  }
  void Talk(int fd) {
    char request[4096];
    if (recv(fd, request, sizeof request, 0) <= 0) return;
    if (manner_ == Manner::Close) {
      shutdown(fd, SHUT_RDWR);
      return;
    }
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 100000\r\n\r\n";
    for (size_t i = 0; !stop_; ++i) {
      const char byte = i < head.size() ? head[i] : '\0';
      if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  Manner manner_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> talkers_;
  std::vector<int> held_;
};

}  // namespace kelvane_test
