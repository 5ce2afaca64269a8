#include "platform/update/url_policy.h"

#include <fmt/format.h>

#include "base/text.h"

namespace pos::update {
namespace {

bool HasPrefixFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::AsciiLower(s.substr(0, prefix.size())) == prefix;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// 127.x.x.x written as four decimal numbers up to 255.
bool IsLoopbackIPv4(std::string_view host) {
  int parts = 0;
  while (true) {
    const size_t dot = host.find('.');
    std::string_view part = host.substr(0, dot);
    if (!AllDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    if (parts == 0 && part != "127") return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// The authority must be exactly a loopback host with an optional port: no user part and no
// character a URL parser could read differently.
bool IsLoopbackAuthority(std::string_view authority) {
  std::string_view host = authority;
  std::string_view port;
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (host != "[::1]") return false;
  } else {
    const size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon);
      host = host.substr(0, colon);
    }
    if (text::AsciiLower(host) != "localhost" && !IsLoopbackIPv4(host)) return false;
  }
  if (port.empty()) return true;
  return port.starts_with(':') && AllDigits(port.substr(1)) && port.size() <= 6;
}

// "scheme://authority" of an absolute address (empty when `url` has no "//").
std::string_view Origin(std::string_view url) {
  const size_t start = url.find("//");
  if (start == std::string_view::npos) return {};
  const size_t end = url.find_first_of("/?#", start + 2);
  return url.substr(0, end);
}

bool HasScheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') return true;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return false;
}

}  // namespace

pos::Status CheckURL(std::string_view url) {
  if (HasPrefixFold(url, "https://") && url.size() > 8) return Ok();
  if (HasPrefixFold(url, "http://")) {
    std::string_view rest = url.substr(7);
    if (IsLoopbackAuthority(rest.substr(0, rest.find_first_of("/?#")))) return Ok();
  }
  return Fail(fmt::format("la dirección {} no usa https", url));
}

std::string ResolveReference(std::string_view base, std::string_view location) {
  if (HasScheme(location)) return std::string(location);
  if (location.starts_with("//")) {
    return std::string(base.substr(0, base.find(':') + 1)) + std::string(location);
  }
  const std::string_view origin = Origin(base);
  if (location.starts_with('/')) return std::string(origin) + std::string(location);
  std::string_view without_query = base.substr(0, base.find_first_of("?#", origin.size()));
  if (location.empty()) return std::string(without_query);
  if (location.starts_with('?')) return std::string(without_query) + std::string(location);
  std::string_view path = without_query.substr(origin.size());
  const size_t slash = path.rfind('/');
  std::string dir = slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash + 1));
  return std::string(origin) + dir + std::string(location);
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace pos::update
