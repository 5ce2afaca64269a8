/*
 * Turns the configured endpoint into the push URL and, separately, decides whether the syncer logs
 * its cleartext warning.
 */
#include "sync/endpoint.h"

#include "base/text.h"
#include "platform/httpclient/url.h"

namespace pos::sync {

std::string SyncEndpoint(std::string_view endpoint) {
  std::string url(endpoint);
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (url.empty()) return url;
  size_t scheme = url.find("://");
  // Without a "://" a path goes unnoticed: "centre/api" becomes "centre/api/sync".
  if (scheme != std::string::npos && url.find('/', scheme + 3) != std::string::npos) return url;
  return url + "/sync";
}

bool IsCleartextRemote(std::string_view endpoint) {
  auto url = httpclient::ParseURL(text::TrimSpace(endpoint));
  // An endpoint that does not parse counts as cleartext, so the warning is logged rather than
  // withheld.
  if (!url) return true;
  if (url->scheme == "https") return false;
  return !httpclient::IsLoopbackHost(url->host);
}

}  // namespace pos::sync
