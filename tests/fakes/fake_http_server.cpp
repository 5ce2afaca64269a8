#include "fakes/fake_http_server.h"

#include <chrono>

namespace pos::fakes {

std::string SeenRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

FakeHttpServer::FakeHttpServer() {
  server_.set_tcp_nodelay(true);
}

httplib::Server::Handler FakeHttpServer::Recorded(httplib::Server::Handler handler) {
  return [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mu_);
      seen_.push_back(SeenRequest{req.method, req.path, req.headers, req.body, req.target});
    }
    handler(req, res);
  };
}

void FakeHttpServer::Get(const std::string& pattern, httplib::Server::Handler handler) {
  server_.Get(pattern, Recorded(std::move(handler)));
}

void FakeHttpServer::Post(const std::string& pattern, httplib::Server::Handler handler) {
  server_.Post(pattern, Recorded(std::move(handler)));
}

FakeHttpServer::~FakeHttpServer() {
  Stop();
}

bool FakeHttpServer::Start() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  // The socket already listens: connections made before the thread accepts them wait in the
  // backlog, so callers need not wait for readiness.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  return true;
}

void FakeHttpServer::Stop() {
  if (!thread_.joinable()) return;
  // stop() does nothing until the accept loop runs: wait for it (it starts at once).
  for (int i = 0; i < 5000 && !server_.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeHttpServer::BaseURL() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<SeenRequest> FakeHttpServer::Requests() const {
  std::lock_guard lock(mu_);
  return seen_;
}

std::vector<SeenRequest> FakeHttpServer::RequestsTo(const std::string& path) const {
  std::lock_guard lock(mu_);
  std::vector<SeenRequest> out;
  for (const auto& r : seen_) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

}  // namespace pos::fakes
