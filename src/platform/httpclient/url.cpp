/*
 * Takes addresses apart and joins them as plain text, with no network access and no shared state.
 * ParseURL first scans for forbidden characters, then peels off scheme, userinfo, host and port in
 * turn, and the loopback test expects the host in the form it yields. ResolveReference builds the
 * next address from a Location but judges nothing, so its result has to go through ParseURL before
 * its host is relied on.
 */
#include "platform/httpclient/url.h"

#include <fmt/format.h>

#include "base/text.h"

namespace pos::httpclient {
namespace {

bool IsSchemeChar(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool HasScheme(std::string_view s) {
  if (s.empty() || !IsSchemeChar(s[0], true)) return false;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == ':') return true;
    if (!IsSchemeChar(s[i], false)) return false;
  }
  return false;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "scheme://authority" of an absolute address (empty when `url` has no "//").
std::string_view OriginText(std::string_view url) {
  const size_t start = url.find("//");
  if (start == std::string_view::npos) return {};
  const size_t end = url.find_first_of("/?#", start + 2);
  return url.substr(0, end);
}

}  // namespace

std::string ParsedURL::Origin() const {
  const std::string p = port.empty() ? (scheme == "https" ? "443" : "80") : port;
  return scheme + "://" + host + ":" + p;
}

std::string ParsedURL::Base() const {
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

Result<ParsedURL> ParseURL(std::string_view url) {
  // Read as unsigned, so bytes from 0x80 up pass instead of looking negative and failing the test
  // below 0x20.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f || c == ' ') return Fail("URL inválida: carácter no permitido");
  }
  ParsedURL out;
  const size_t colon = url.find(':');
  const size_t first_delim = url.find_first_of("/?#");
  // A colon after the first delimiter belongs to the path or query, as in "/a:b"; the result is
  // then a success with its fields empty.
  if (colon == std::string_view::npos ||
      (first_delim != std::string_view::npos && colon > first_delim)) {
    return out;  // no scheme
  }
  if (colon == 0) return Fail("URL inválida: falta el esquema");
  for (size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(url[i], i == 0)) return Fail("URL inválida: esquema no válido");
  }
  out.scheme = text::AsciiLower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  // Without "//" there is no authority: "localhost:8080/x" comes back with scheme "localhost" and
  // an empty host, so callers must check both.
  if (!rest.starts_with("//")) return out;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The last "@" ends the userinfo, so "a@b@h" has host "h"; the userinfo itself is dropped and
  // only flagged.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    out.has_userinfo = true;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // The colons inside the brackets are not port separators: "[::1]:8080" splits into "[::1]" and
  // "8080".
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return Fail("URL inválida: dirección IPv6 sin cerrar");
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty() && !port.starts_with(':')) return Fail("URL inválida: puerto no válido");
    if (!port.empty()) port.remove_prefix(1);
  } else if (const size_t c = host.rfind(':'); c != std::string_view::npos) {
    port = host.substr(c + 1);
    host = host.substr(0, c);
  }
  if (port.find_first_not_of("0123456789") != std::string_view::npos || port.size() > 5) {
    return Fail(fmt::format("URL inválida: puerto no válido {}", text::Quote(port)));
  }
  if (host.find('%') != std::string_view::npos) return Fail("URL inválida: host no válido");
  out.host = text::AsciiLower(host);
  out.port = std::string(port);
  return out;
}

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  int parts = 0;
  while (true) {
    const size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    // The digit and length tests come before std::stoi, which would throw on an empty or huge
    // part.
    if (!AllDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    if (parts == 0 && part != "127") return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

std::string ResolveReference(std::string_view base, std::string_view location) {
  if (HasScheme(location)) return std::string(location);
  if (location.starts_with("//")) {
    return std::string(base.substr(0, base.find(':') + 1)) + std::string(location);
  }
  const std::string_view origin = OriginText(base);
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

}  // namespace pos::httpclient
