#pragma once
// The running HTTP server: module composition, the chain in front of the routes, serving and a
// shutdown with a deadline.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/module/registry.h"
#include "server/http.h"
#include "server/router.h"
#include "server/session.h"

namespace pos::server {

// Runs `modules` in order through RegisterModule; the first failure is
// "módulo %s: %w" and nothing further is registered.
Status RegisterModules(module::Registry& registry, std::span<module::Module* const> modules);
// Registers each module, then its routes ("rutas del módulo %s: %w").
Status RegisterHTTPModules(Router& mux, module::Registry& registry,
                           std::span<module::HTTPModule* const> modules);
// The name of the module an error of the two above (or of Server::New) comes from; empty
// when it names none.
std::string FailedModule(const Error& e);

// The chain every request passes, in this order: an unclean path is answered 301 to its clean
// form, a cross-site write 403, a guarded path without the right session 401/302/403; then the
// router dispatches exactly the path that was checked.
class Frontend {
 public:
  Frontend(std::shared_ptr<const Router> router, std::shared_ptr<const SessionSource> sessions);
  void Serve(Request& r, Response& w) const;
  Response Serve(Request r) const;  // in-process call for tests
  // The checks of Serve without dispatching: true when the request may go on, else the
  // refusal is written (used on an upload's head, before its body is read).
  bool Admit(const Request& r, Response& w) const;

 private:
  std::shared_ptr<const Router> router_;
  std::shared_ptr<const SessionSource> sessions_;
};

using Entry = std::function<void(Request&, Response&)>;

struct ServerOptions {
  // Request headers must arrive whole within this time of the connection opening (or of the
  // previous answer on a kept-alive connection); slower clients are disconnected.
  std::chrono::milliseconds header_read_timeout{10000};
  // A kept-alive connection with nothing happening on it is closed after this (whole seconds).
  std::chrono::seconds idle_timeout{5};
  std::chrono::milliseconds shutdown_limit{10000};
  // Workers that run handlers, and as many again for event streams: payment waits and streams
  // hold theirs, idle connections hold none.
  int threads = 48;
  // Bodies above this get 413; a route registered with Router::HandleUploads may take more.
  size_t max_body_bytes = 1u << 20;
  // The body limit of one request (0: max_body_bytes). Server::New asks the router.
  std::function<size_t(std::string_view method, std::string_view path)> body_limit{};
  // Asked with the request's head before an upload's body is read: false refuses it at once
  // with the answer written to the Response (an upload nobody may send is never stored).
  std::function<bool(const Request&, Response&)> admit_upload{};
  // Whether the route of an upload over its limit answers it itself (then `entry` runs with
  // Request::body_too_large set, no body, instead of a 413). Server::New asks the router.
  std::function<bool(std::string_view method, std::string_view path)> answers_oversize{};
  // Requests whose answer is quick and never waits (files held in memory): they run on the
  // thread that read them, without passing to a worker and back. Server::New names the
  // static folders.
  std::function<bool(const Request&)> answer_inline{};
  // Refuse (421) requests whose Host names neither the listening host, a loopback name, this
  // machine's name nor one of its addresses. Server::New turns it on.
  bool check_host = false;
  // Connections open at once; the process's open-file limit is raised to fit at start-up.
  unsigned max_connections = 4096;
};

// A GET of the static folders ("/static/", "/tema/"), answered from memory.
bool StaticFolderRequest(const Request& r);

class Server {
 public:
  // Registers the application modules, then the HTTP modules, then resolves the login service
  // ("resolving auth service: %w"): without it the server does not start.
  static Result<std::unique_ptr<Server>> New(std::shared_ptr<module::Registry> registry,
                                             std::span<module::Module* const> app_modules,
                                             std::span<module::HTTPModule* const> http_modules,
                                             ServerOptions options = {});

  explicit Server(Entry entry, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "host:port"; an empty host listens on every interface. Serves until Shutdown and returns
  // the error that ended serving ("http: Server closed" after Shutdown).
  // Connections cost no worker while they are idle or still sending headers: a few polling
  // threads read them, and only a complete request takes a worker.
  Status ListenAndServe(std::string_view addr);
  // The two halves: bind (port 0 picks a free one, returned), then serve on this thread.
  Result<int> Listen(std::string_view host, int port);
  Status Serve();

  // Stops accepting, closes idle connections, tells streams and slow waits to stop, and waits
  // for running requests up to the shutdown limit; an error when the limit ran out.
  Status Shutdown();

  // The registry of New (null for a server built around an entry).
  const std::shared_ptr<module::Registry>& Registry() const { return registry_; }

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  std::shared_ptr<module::Registry> registry_;
};

}  // namespace pos::server
