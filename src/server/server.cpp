#include "server/server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/log.h"
#include "server/access.h"

namespace pos::server {

namespace {

int LocalPort(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return -1;
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return -1;
}

std::string PeerKey(const sockaddr_storage& ss) {
  char host[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    port = ntohs(a->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
  }
  return std::string(host) + "|" + std::to_string(port);
}

// Calls fn(fd, "addr|port") for every connected socket of this process on our port: the HTTP
// library does not hand out its connections, so they are found through the fd table.
template <class Fn>
void ForEachConnection(int port, Fn&& fn) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  int own = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == own) continue;
    struct stat st {};
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (LocalPort(static_cast<int>(fd)) != port) continue;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    fn(static_cast<int>(fd), PeerKey(peer));
  }
  closedir(dir);
}

// The HTTP library keeps an idle keep-alive connection waiting for its next request until the
// idle timeout, even after stop(). Shutting down the read side of each idle connection of our
// port wakes it at once. Connections with a request in progress (`busy`, by peer address) are
// left alone: a socket whose read side is shut counts as dead for writing too.
template <class IsBusy>
void ShutdownIdleConnections(int port, IsBusy&& is_busy) {
  ForEachConnection(port, [&](int fd, const std::string& peer) {
    if (!is_busy(peer)) ::shutdown(fd, SHUT_RD);
  });
}

// Peers among `watched` whose connection to our port the client has closed (end of stream or
// reset): their requests are answered to nobody.
std::set<std::string> ClosedPeers(int port, const std::set<std::string>& watched) {
  std::set<std::string> closed;
  ForEachConnection(port, [&](int fd, const std::string& peer) {
    if (!watched.contains(peer)) return;
    char byte;
    ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      closed.insert(peer);
    }
  });
  return closed;
}

std::string SniffContentType(std::string_view body) {
  size_t i = body.find_first_not_of(" \t\r\n");
  if (i != std::string_view::npos && body[i] == '<') return "text/html; charset=utf-8";
  return "text/plain; charset=utf-8";
}

class SinkWriter : public StreamWriter {
 public:
  SinkWriter(httplib::DataSink& sink, const CancelToken& stop) : sink_(sink), stop_(stop) {}
  bool Write(std::string_view chunk) override {
    if (!Alive()) return false;
    return sink_.write(chunk.data(), chunk.size());
  }
  bool Alive() override { return !stop_.Cancelled() && sink_.is_writable(); }
  bool Wait(std::chrono::milliseconds d) override {
    // Slices, so that a client that left is noticed within a quarter second.
    auto until = std::chrono::steady_clock::now() + d;
    while (Alive()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      stop_.WaitFor(std::min(left, std::chrono::milliseconds(250)));
    }
    return false;
  }

 private:
  httplib::DataSink& sink_;
  const CancelToken& stop_;
};

Result<std::pair<std::string, int>> SplitHostPort(std::string_view addr) {
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return Fail("missing port in address " + std::string(addr));
  std::string host(addr.substr(0, colon));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::string_view port_text = addr.substr(colon + 1);
  int port = 0;
  for (char c : port_text) {
    if (c < '0' || c > '9' || port > 65535)
      return Fail("invalid port in address " + std::string(addr));
    port = port * 10 + (c - '0');
  }
  if (port_text.empty() || port > 65535)
    return Fail("invalid port in address " + std::string(addr));
  return std::make_pair(host, port);
}

}  // namespace

struct Server::Impl {
  Entry entry;
  ServerOptions options;
  httplib::Server http;
  std::shared_ptr<CancelToken> stop = std::make_shared<CancelToken>();

  std::mutex mu;
  std::condition_variable cv;
  std::thread loop;
  bool bound = false;
  bool loop_done = false;
  bool shutting_down = false;
  int port = 0;
  std::string host;
  // Peers ("addr|port") with a request between routing and the end of its answer.
  std::multiset<std::string> busy;

  // Requests being handled, with their own cancellation: fired when the client goes away
  // (watched from a thread of our own, since the library does not tell) or the server stops.
  struct InFlight {
    std::string peer;
    std::shared_ptr<CancelToken> token;
    std::chrono::steady_clock::time_point since;
  };
  std::map<uint64_t, InFlight> inflight;
  uint64_t next_request = 0;
  std::thread watcher;
  bool watcher_stop = false;
  std::condition_variable watcher_cv;

  uint64_t Track(const std::string& peer, std::shared_ptr<CancelToken> token);
  void Untrack(uint64_t id);
  void WatchDisconnects();
  void StopWatcher();

  void Dispatch(const httplib::Request& hreq, httplib::Response& hres,
                const httplib::ContentReader* reader);
};

uint64_t Server::Impl::Track(const std::string& peer, std::shared_ptr<CancelToken> token) {
  std::lock_guard lock(mu);
  if (shutting_down) token->Cancel();
  uint64_t id = ++next_request;
  inflight.emplace(id, InFlight{peer, std::move(token), std::chrono::steady_clock::now()});
  return id;
}

void Server::Impl::Untrack(uint64_t id) {
  std::lock_guard lock(mu);
  inflight.erase(id);
}

void Server::Impl::WatchDisconnects() {
  // Only requests that have run a while are looked at: quick answers never pay for the scan.
  constexpr auto kSlow = std::chrono::milliseconds(500);
  std::unique_lock lock(mu);
  while (!watcher_stop) {
    watcher_cv.wait_for(lock, std::chrono::milliseconds(250));
    if (watcher_stop) break;
    auto now = std::chrono::steady_clock::now();
    std::set<std::string> watched;
    for (const auto& [id, f] : inflight) {
      if (now - f.since >= kSlow && !f.token->Cancelled()) watched.insert(f.peer);
    }
    if (watched.empty()) continue;
    int p = port;
    lock.unlock();
    std::set<std::string> closed = ClosedPeers(p, watched);
    lock.lock();
    for (auto& [id, f] : inflight) {
      if (closed.contains(f.peer)) f.token->Cancel();
    }
  }
}

void Server::Impl::StopWatcher() {
  std::thread t;
  {
    std::lock_guard lock(mu);
    watcher_stop = true;
    watcher_cv.notify_all();
    for (auto& [id, f] : inflight) f.token->Cancel();
    t = std::move(watcher);
  }
  if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

void Server::Impl::Dispatch(const httplib::Request& hreq, httplib::Response& hres,
                            const httplib::ContentReader* reader) {
  Request r;
  r.method = hreq.method;
  r.path = hreq.path.empty() ? "/" : hreq.path;
  size_t q = hreq.target.find('?');
  if (q != std::string::npos) r.raw_query = hreq.target.substr(q + 1);
  ParseURLEncoded(r.raw_query, r.query);
  for (const auto& [k, v] : hreq.headers) {
    // The library adds these for its own bookkeeping.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT")
      continue;
    r.headers.emplace(k, v);
  }
  r.remote_addr = hreq.remote_addr.find(':') != std::string::npos
                      ? "[" + hreq.remote_addr + "]:" + std::to_string(hreq.remote_port)
                      : hreq.remote_addr + ":" + std::to_string(hreq.remote_port);
  r.cancel = std::make_shared<CancelToken>();
  r.body = hreq.body;
  uint64_t tracked = Track(hreq.remote_addr + "|" + std::to_string(hreq.remote_port), r.cancel);
  struct Untracker {
    Impl* impl;
    uint64_t id;
    ~Untracker() { impl->Untrack(id); }
  } untracker{this, tracked};

  if (reader) {
    bool ok;
    if (hreq.is_multipart_form_data()) {
      ok = (*reader)(
          [&](const httplib::MultipartFormData& part) {
            r.files.push_back(FormFile{part.name, part.filename, part.content_type, {}});
            return true;
          },
          [&](const char* data, size_t n) {
            r.files.back().content.append(data, n);
            return true;
          });
      // Parts without a file name are plain fields.
      std::vector<FormFile> files;
      for (auto& f : r.files) {
        if (f.filename.empty()) {
          r.form.emplace(f.field, std::move(f.content));
        } else {
          files.push_back(std::move(f));
        }
      }
      r.files = std::move(files);
    } else {
      ok = (*reader)([&](const char* data, size_t n) {
        r.body.append(data, n);
        return true;
      });
      if (ok) ParseBody(r);
    }
    if (!ok) {
      int status = hres.status == 413 ? 413 : 400;
      hres.status = status;
      hres.set_content(status == 413 ? "Solicitud demasiado grande\n" : "Solicitud incompleta\n",
                       "text/plain; charset=utf-8");
      return;
    }
  }

  Response w;
  try {
    entry(r, w);
  } catch (const std::exception& e) {
    log::Printf("http: panic serving {} {}: {}", r.method, r.path, e.what());
    w = Response();
    w.Error("Error interno del servidor", 500);
  } catch (...) {
    log::Printf("http: panic serving {} {}", r.method, r.path);
    w = Response();
    w.Error("Error interno del servidor", 500);
  }

  hres.status = w.status;
  std::string content_type = w.Header("Content-Type");
  for (const auto& [k, v] : w.headers) {
    if (k == "Content-Type" || k == "Content-Length") continue;
    hres.headers.emplace(k, v);
  }
  if (w.IsStream()) {
    auto provider = w.Provider();
    auto token = stop;
    hres.set_chunked_content_provider(content_type,
                                      [provider, token](size_t, httplib::DataSink& sink) {
                                        SinkWriter writer(sink, *token);
                                        provider(writer);
                                        sink.done();
                                        return true;
                                      });
    return;
  }
  if (content_type.empty() && !w.body.empty()) content_type = SniffContentType(w.body);
  if (!content_type.empty()) {
    hres.set_content(std::move(w.body), content_type.c_str());
  }
}

Result<std::unique_ptr<Server>> Server::New(std::shared_ptr<module::Registry> registry,
                                            std::span<module::Module* const> app_modules,
                                            std::span<module::HTTPModule* const> http_modules,
                                            ServerOptions options) {
  if (!registry) return Fail("registry is nil");
  auto mux = std::make_shared<Router>();
  if (auto st = RegisterModules(*registry, app_modules); !st) return std::unexpected(st.error());
  if (auto st = RegisterHTTPModules(*mux, *registry, http_modules); !st) {
    return std::unexpected(st.error());
  }
  // Without the login service every guarded route would be open: refuse to start instead.
  auto sessions = registry->Resolve<SessionSource>();
  if (!sessions) return Fail("resolving auth service", sessions.error());
  auto frontend = std::make_shared<Frontend>(mux, *sessions);
  auto server = std::make_unique<Server>(
      [frontend](Request& r, Response& w) { frontend->Serve(r, w); }, options);
  server->registry_ = std::move(registry);
  return server;
}

Server::Server(Entry entry, ServerOptions options) : impl_(std::make_shared<Impl>()) {
  impl_->entry = std::move(entry);
  impl_->options = options;
  auto& http = impl_->http;
  int threads = options.threads > 0 ? options.threads : 48;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  http.set_tcp_nodelay(true);
  // The library's default also sets SO_REUSEPORT, which would let a second server start on a
  // port that is already serving; a busy port must fail the start instead.
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http.set_read_timeout(options.header_read_timeout.count(), 0);
  http.set_keep_alive_timeout(options.idle_timeout.count());
  // The library closes a keep-alive connection after 5 requests by default; a till's browser
  // sends hundreds, and reconnecting each time costs more than the request.
  http.set_keep_alive_max_count(1000);
  // A write that stalls this long means the client is gone; whole answers are not limited.
  http.set_write_timeout(60, 0);
  http.set_payload_max_length(options.max_body_bytes);
  Impl* impl = impl_.get();
  auto key = [](const httplib::Request& req) {
    return req.remote_addr + "|" + std::to_string(req.remote_port);
  };
  http.set_pre_routing_handler([impl, key](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(impl->mu);
    impl->busy.insert(key(req));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Called once the answer has been written.
  http.set_logger([impl, key](const httplib::Request& req, const httplib::Response&) {
    std::lock_guard lock(impl->mu);
    auto it = impl->busy.find(key(req));
    if (it != impl->busy.end()) impl->busy.erase(it);
  });
  auto plain = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->Dispatch(req, res, nullptr);
  };
  auto with_body = [impl](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) {
    impl->Dispatch(req, res, &reader);
  };
  // Bodies are read through a content reader: the library's own form reading refuses
  // urlencoded bodies above 8 KiB.
  http.Get(".*", plain);
  http.Options(".*", plain);
  http.Post(".*", with_body);
  http.Put(".*", with_body);
  http.Patch(".*", with_body);
  http.Delete(".*", with_body);
}

Server::~Server() {
  bool started;
  {
    std::lock_guard lock(impl_->mu);
    started = impl_->loop.joinable();
  }
  if (!started) return;
  (void)Shutdown();
  std::unique_lock lock(impl_->mu);
  if (impl_->cv.wait_for(lock, std::chrono::seconds(30), [&] { return impl_->loop_done; })) {
    lock.unlock();
    impl_->loop.join();
  } else {
    // A handler that never returns: the loop keeps the state alive until it ends.
    lock.unlock();
    impl_->loop.detach();
  }
}

Result<int> Server::Listen(std::string_view host, int port) {
  std::string h = host.empty() ? "0.0.0.0" : std::string(host);
  int bound;
  if (port == 0) {
    bound = impl_->http.bind_to_any_port(h);
  } else {
    bound = impl_->http.bind_to_port(h, port) ? port : -1;
  }
  if (bound <= 0) {
    return Fail(fmt::format("listen tcp {}:{}: {}", host, port, std::strerror(errno)));
  }
  std::lock_guard lock(impl_->mu);
  impl_->bound = true;
  impl_->port = bound;
  impl_->host = h;
  return bound;
}

Status Server::Serve() {
  std::unique_lock lock(impl_->mu);
  if (!impl_->bound) return Fail("http: server not listening");
  if (impl_->shutting_down) return Fail("http: Server closed");
  if (impl_->loop.joinable()) return Fail("http: server already serving");
  std::shared_ptr<Impl> impl = impl_;
  impl_->watcher = std::thread([impl] { impl->WatchDisconnects(); });
  impl_->loop = std::thread([impl] {
    impl->http.listen_after_bind();
    std::lock_guard l(impl->mu);
    impl->loop_done = true;
    impl->cv.notify_all();
  });
  impl_->cv.wait(lock, [&] { return impl_->loop_done || impl_->shutting_down; });
  if (impl_->shutting_down) return Fail("http: Server closed");
  return Fail(fmt::format("serving on port {} ended", impl_->port));
}

Status Server::ListenAndServe(std::string_view addr) {
  auto hp = SplitHostPort(addr);
  if (!hp) return std::unexpected(hp.error());
  if (auto bound = Listen(hp->first, hp->second); !bound) return std::unexpected(bound.error());
  return Serve();
}

Status Server::Shutdown() {
  auto deadline = std::chrono::steady_clock::now() + impl_->options.shutdown_limit;
  int port;
  {
    std::lock_guard lock(impl_->mu);
    impl_->shutting_down = true;
    impl_->cv.notify_all();
    port = impl_->port;
  }
  impl_->stop->Cancel();
  impl_->StopWatcher();
  impl_->http.stop();
  if (port > 0) {
    ShutdownIdleConnections(port, [&](const std::string& peer) {
      std::lock_guard lock(impl_->mu);
      return impl_->busy.contains(peer);
    });
  }
  std::unique_lock lock(impl_->mu);
  if (!impl_->loop.joinable()) return Ok();
  if (!impl_->cv.wait_until(lock, deadline, [&] { return impl_->loop_done; })) {
    return Fail("context deadline exceeded");
  }
  return Ok();
}

}  // namespace pos::server
