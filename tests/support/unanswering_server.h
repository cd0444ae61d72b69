// A print server on loopback that never answers properly: one that never accepts a connection,
// one that takes connections and is silent, answers one byte at a time or closes each unanswered,
// one that answers every request a second late, and a web server that is no print server at
// all. For the time limit and error texts of the CUPS client.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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
    // Never calls accept: the first connection waits in the backlog, unanswered, and every
    // later one is never completed (its SYN dropped).
    NeverAccepts,
    // As NeverAccepts, with the backlog already full: no connection of the client completes.
    BacklogFull,
    // Answers every IPP request after a second with the same kSlowQueues queues, every other
    // request (a PPD) after a second with 404.
    Slow,
    NotCups,  // an HTTP server answering 404 Not Found to everything, at once
  };

  static constexpr int kSlowQueues = 10;

  explicit UnansweringServer(Manner manner) : manner_(manner) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool accepts = manner != Manner::NeverAccepts && manner != Manner::BacklogFull;
    // A backlog of 0 holds one connection.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, accepts ? 16 : 0) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    if (manner == Manner::BacklogFull) {
      const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(filler, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(filler);
        return;
      }
      held_.push_back(filler);
    }
    port_ = ntohs(address.sin_port);
    if (accepts) thread_ = std::thread([this] { Serve(); });
  }
  ~UnansweringServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    // Ends the talkers waiting for a request.
    for (int fd : held_) shutdown(fd, SHUT_RDWR);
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
    if (manner_ == Manner::Slow || manner_ == Manner::NotCups) {
      Answer(fd);
      return;
    }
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

  // Reads the next HTTP request, its head and its Content-Length body; false at the end.
  bool ReadRequest(int fd, std::string& buffer, std::string& head, std::string& body) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!Receive(fd, buffer)) return false;
    head = buffer.substr(0, end + 4);
    size_t length = 0;
    if (const size_t at = head.find("Content-Length: "); at != std::string::npos)
      length = std::stoul(head.substr(at + 16));
    while (buffer.size() < end + 4 + length)
      if (!Receive(fd, buffer)) return false;
    body = buffer.substr(end + 4, length);
    buffer.erase(0, end + 4 + length);
    return true;
  }
  bool Receive(int fd, std::string& buffer) {
    char chunk[4096];
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0 || stop_) return false;
    buffer.append(chunk, static_cast<size_t>(got));
    return true;
  }

  // Keep-alive answers until the client closes the connection.
  void Answer(int fd) {
    std::string buffer, head, body;
    while (ReadRequest(fd, buffer, head, body)) {
      if (manner_ == Manner::Slow) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopped_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_.load(); }))
          return;
      }
      std::string answer;
      if (manner_ == Manner::Slow && head.rfind("POST ", 0) == 0 && body.size() >= 8) {
        const std::string ipp = QueuesAnswer(body.substr(4, 4));
        answer = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
                 std::to_string(ipp.size()) + "\r\n\r\n" + ipp;
      } else {
        const std::string page = "<html><body>Not Found</body></html>\n";
        answer = "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " +
                 std::to_string(page.size()) + "\r\n\r\n" + page;
      }
      if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(answer.size()))
        return;
    }
  }

  // An IPP answer (successful-ok) to the request of that id, listing kSlowQueues queues.
  static std::string QueuesAnswer(const std::string& requestId) {
    std::string ipp("\x02\x00\x00\x00", 4);
    ipp += requestId;
    auto attribute = [&ipp](char tag, const std::string& name, const std::string& value) {
      ipp += tag;
      ipp += static_cast<char>(name.size() >> 8);
      ipp += static_cast<char>(name.size() & 0xFF);
      ipp += name;
      ipp += static_cast<char>(value.size() >> 8);
      ipp += static_cast<char>(value.size() & 0xFF);
      ipp += value;
    };
    ipp += '\x01';  // operation attributes
    attribute('\x47', "attributes-charset", "utf-8");
    attribute('\x48', "attributes-natural-language", "en");
    for (int i = 0; i < kSlowQueues; ++i) {
      const std::string name = "slow" + std::to_string(i);
      ipp += '\x04';  // printer attributes
      attribute('\x42', "printer-name", name);
      attribute('\x45', "printer-uri-supported", "ipp://localhost/printers/" + name);
      attribute('\x41', "printer-info", name);
      attribute('\x23', "printer-state", std::string("\0\0\0\3", 4));
      attribute('\x22', "printer-is-accepting-jobs", std::string("\1", 1));
    }
    ipp += '\x03';  // end of attributes
    return ipp;
  }

  Manner manner_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable stopped_;
  std::thread thread_;
  std::vector<std::thread> talkers_;
  std::vector<int> held_;
};

}  // namespace kelvane_test
