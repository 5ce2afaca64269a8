#pragma once
// A bare TCP client for tests that must send exact request bytes (unclean paths, encoded
// slashes) and read answers as they arrive (event streams).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "server/server.h"

namespace pos::server::testing {

class Conn {
 public:
  explicit Conn(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Close();
  }
  ~Conn() { Close(); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  bool Ok() const { return fd_ >= 0; }
  bool Send(const std::string& bytes) {
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(bytes.size());
  }
  // Reads until `part` has arrived, the peer closed, or the time ran out.
  bool ReadUntil(const std::string& part, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (received.find(part) == std::string::npos) {
      if (!ReadSome(until)) return false;
    }
    return true;
  }
  // Reads until the peer closes; false when the time ran out first.
  bool ReadToEnd(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!closed_) {
      if (!ReadSome(until) && !closed_) return false;
    }
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string received;

 private:
  bool ReadSome(std::chrono::steady_clock::time_point until) {
    if (fd_ < 0 || closed_) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[16384];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    received.append(buf, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool closed_ = false;
};

// One request with "Connection: close"; the whole answer.
inline std::string Exchange(int port, const std::string& request) {
  Conn c(port);
  c.Send(request);
  c.ReadToEnd(std::chrono::seconds(10));
  return c.received;
}

inline std::string Get(int port, const std::string& target, const std::string& headers = "") {
  return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                            "Connection: close\r\n\r\n");
}

// The inflated form of a gzip body (up to 1 MiB), or "<broken>".
inline std::string Gunzip(const std::string& in) {
  z_stream zs{};
  inflateInit2(&zs, 15 + 16);
  std::string out(1 << 20, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? out : "<broken>";
}

// The body of a whole answer (after the blank line).
inline std::string BodyOf(const std::string& answer) {
  size_t p = answer.find("\r\n\r\n");
  return p == std::string::npos ? "" : answer.substr(p + 4);
}

// A server on a free loopback port, served on its own thread.
class Running {
 public:
  explicit Running(Entry entry, ServerOptions options = {})
      : server(std::make_unique<Server>(std::move(entry), options)) {
    Start();
  }
  explicit Running(std::unique_ptr<Server> s) : server(std::move(s)) { Start(); }
  ~Running() {
    (void)server->Shutdown();
    if (serving.valid()) serving.wait();
  }
  std::unique_ptr<Server> server;
  int port = 0;
  std::future<Status> serving;

 private:
  void Start() {
    auto bound = server->Listen("127.0.0.1", 0);
    port = bound ? *bound : 0;
    serving = std::async(std::launch::async, [this] { return server->Serve(); });
  }
};

}  // namespace pos::server::testing
