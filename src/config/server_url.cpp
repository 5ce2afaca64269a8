/*
 * Maps the configured listening host and port to the URLs a browser on this machine can open,
 * preferred one first.
 */
#include "config/server_url.h"

#include <fmt/core.h>

#include "base/text.h"

namespace pos::config {

std::vector<std::string> LocalServerURLs(std::string_view raw_host, int64_t port) {
  std::string host = text::Trim(raw_host);
  auto url = [port](std::string_view h) { return fmt::format("http://{}:{}", h, port); };
  if (host.empty() || host == "127.0.0.1") return {url("127.0.0.1"), url("localhost")};
  if (host == "localhost") return {url("localhost"), url("127.0.0.1")};
  // The suffix alone is 10 characters, so "caja.localhost" gives itself, then localhost.
  if (host.size() >= 10 && host.ends_with(".localhost")) return {url(host), url("localhost")};
  if (host == "0.0.0.0") return {url("localhost")};
  return {url(host)};
}

}  // namespace pos::config
