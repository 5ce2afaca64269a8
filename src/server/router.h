#pragma once
// The request multiplexer. Patterns are "[METHOD ]/path" where a segment `{name}` matches one
// non-empty segment, a final `{name...}` matches the rest, `{$}` anchors a trailing slash, and a
// pattern ending in "/" matches its subtree. Among the patterns that match, the most specific
// wins (literal over wildcard, longer subtree over shorter, a method over none); two patterns
// that could both match a request with neither more specific are refused at registration.
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "server/http.h"

namespace pos::server {

// "/" for an empty path, else the path cleaned of empty, "." and ".." segments with a leading "/",
// keeping a trailing "/".
std::string CleanPath(std::string_view path);

class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Fails on a malformed pattern, a duplicate or a conflicting one. `refusal` is the text of the
  // 405 a request with another method gets on this route's path.
  [[nodiscard]] Status Handle(std::string_view pattern, Handler handler,
                              std::string_view refusal = kMethodNotAllowedText);
  // A route that takes uploads: its bodies may reach `max_body_bytes` and reach the handler as
  // a temporary file (Request::body_file) rather than in memory.
  [[nodiscard]] Status HandleUploads(std::string_view pattern, Handler handler,
                                     size_t max_body_bytes);
  // The same with a limit read at every request (a setting) and, for a body over it, the
  // handler itself called without the body (Request::body_too_large) instead of a bare 413,
  // so it can answer in its own page. Such a handler must answer at once.
  [[nodiscard]] Status HandleUploadsOrOversize(std::string_view pattern, Handler handler,
                                               std::function<size_t()> max_body_bytes);
  // Several routes at once, sharing one 405 text; stops at the first failure.
  [[nodiscard]] Status HandleAll(std::initializer_list<std::pair<std::string_view, Handler>> routes,
                                 std::string_view refusal = kMethodNotAllowedText);

  // Answers one request: 301 to the cleaned path for unclean paths and to "path/" for a subtree
  // named without its slash, then the handler of the most specific pattern (path values set),
  // 405 with Allow and the routes' text when only the method is wrong, else 404.
  void Serve(Request& r, Response& w) const;
  // In-process call for tests.
  Response Serve(Request r) const;

  // The outcome of matching a (clean) request path, without running anything.
  struct Match {
    enum class Kind { kHandler, kRedirect, kMethodNotAllowed, kNotFound };
    Kind kind = Kind::kNotFound;
    std::string pattern;   // kHandler: the pattern that won
    std::string location;  // kRedirect
    std::string allow;     // kMethodNotAllowed: "GET, HEAD, POST"
    // kMethodNotAllowed: the 405 text of the first route registered on the path; kHandler: the
    // winning route's. It is the router's own text, valid until another route is registered.
    std::string_view refusal;
  };
  Match Find(std::string_view method, std::string_view path) const;

  std::vector<std::string> Patterns() const;
  // The upload limit of the route a request would reach; 0 for ordinary routes.
  size_t UploadLimit(std::string_view method, std::string_view path) const;
  // Whether that route answers oversized bodies itself.
  bool AnswersOversize(std::string_view method, std::string_view path) const;

 private:
  Match FindImpl(std::string_view method, std::string_view path, const void** winner) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pos::server
