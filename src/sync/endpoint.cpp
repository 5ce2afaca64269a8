#include "sync/endpoint.h"

#include "base/text.h"

namespace pos::sync {

std::string SyncEndpoint(std::string_view endpoint) {
  std::string url(endpoint);
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (url.empty()) return url;
  size_t scheme = url.find("://");
  if (scheme != std::string::npos && url.find('/', scheme + 3) != std::string::npos) return url;
  return url + "/sync";
}

bool IsCleartextRemote(std::string_view endpoint) {
  std::string url = text::AsciiLower(text::TrimSpace(endpoint));
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return true;
  if (url.compare(0, scheme, "https") == 0) return false;
  std::string_view rest = std::string_view(url).substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::string_view host = rest;
  if (host.starts_with('[')) {
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host == "localhost" || host == "[::1]") return false;
  if (host.starts_with("127.")) {
    // Only a dotted address: "127.example.com" is a remote name.
    for (char c : host) {
      if (c != '.' && (c < '0' || c > '9')) return true;
    }
    return false;
  }
  return true;
}

}  // namespace pos::sync
