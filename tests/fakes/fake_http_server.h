#pragma once
// A small HTTP server on 127.0.0.1 for tests that need a real peer: register routes on
// server() before Start(), point the code under test at BaseURL(), then read what it sent with
// Requests(). Stops (and waits for its thread) on destruction.
#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pos::fakes {

// One request as the fake received it.
struct SeenRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;  // case-insensitive names
  std::string body;
  std::string target;  // path and query exactly as sent

  bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
  std::string Header(const std::string& name) const;
};

class FakeHttpServer {
 public:
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // Routes whose requests are recorded (before the handler runs, so a caller that got its
  // answer always finds its request in Requests()).
  void Get(const std::string& pattern, httplib::Server::Handler handler);
  void Post(const std::string& pattern, httplib::Server::Handler handler);
  // For other settings; routes registered here directly are not recorded.
  httplib::Server& server() { return server_; }
  // Binds a free loopback port and serves on a thread of its own; false when no port binds.
  bool Start();
  void Stop();

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT".
  std::string BaseURL() const;
  std::vector<SeenRequest> Requests() const;
  // The requests whose path is `path`.
  std::vector<SeenRequest> RequestsTo(const std::string& path) const;

 private:
  httplib::Server::Handler Recorded(httplib::Server::Handler handler);

  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex mu_;
  std::vector<SeenRequest> seen_;
};

}  // namespace pos::fakes
