/*
 * Downloads a JSON dump from an http or https address, into memory or into a file. Parse splits
 * the address and Check decides whether it may be used; Fetch then walks the redirects itself,
 * putting each new target through Check before asking for it. One deadline covers the whole walk,
 * and the API key is sent to a hop only when its origin equals the configured one. URLOrigin
 * builds origins in the form that this comparison expects.
 */
#include "handler/dumpfiles/dump_fetch.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "platform/httpclient/httpclient.h"
#include "platform/update/url_policy.h"

namespace pos::handler::dumpfiles {

namespace {

using Clock = std::chrono::steady_clock;

// Scheme and host may both be empty after a successful Parse; it is Check that refuses such an
// address.
struct ParsedURL {
  std::string scheme;  // lower case
  std::string host;    // lower case, brackets kept for IPv6
  std::string port;    // digits, or empty
  bool has_userinfo = false;
};

// A scheme starts with a letter; digits, '+', '-' and '.' are accepted from the second character
// on.
bool IsSchemeChar(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Enough of an address to judge it: scheme, authority, nothing a parser could read otherwise.
Result<ParsedURL> Parse(std::string_view url) {
  // The unsigned type matters: with a signed char, the bytes of accented letters would be negative
  // and fall under 0x20.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f || c == ' ') return Fail("URL inválida: carácter no permitido");
  }
  ParsedURL out;
  const size_t colon = url.find(':');
  const size_t first_delim = url.find_first_of("/?#");
  // A colon behind the first delimiter belongs to the path or query: in "host/a:b" the slash is at
  // 4 and the colon at 6, so there is no scheme.
  if (colon == std::string_view::npos ||
      (first_delim != std::string_view::npos && colon > first_delim)) {
    return out;  // no scheme: refused by the caller as not http(s)
  }
  if (colon == 0) return Fail("URL inválida: falta el esquema");
  for (size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(url[i], i == 0)) return Fail("URL inválida: esquema no válido");
  }
  out.scheme = text::AsciiLower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  // An address such as "http:x" leaves with an empty host, which Check then refuses.
  if (!rest.starts_with("//")) return out;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Takes the last '@', so that with "a@b@c" the host is "c", and what stands before it is
  // remembered as user information for Check to refuse.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    out.has_userinfo = true;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // The colons inside an IPv6 address must not be taken for the port's. "[::1]:8080" closes at 4,
  // giving host "[::1]" and port "8080".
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
  // An empty port passes and counts as none given.
  if (port.find_first_not_of("0123456789") != std::string_view::npos || port.size() > 5) {
    return Fail(fmt::format("URL inválida: puerto no válido {}", text::Quote(port)));
  }
  if (host.find('%') != std::string_view::npos) return Fail("URL inválida: host no válido");
  out.host = text::AsciiLower(host);
  out.port = std::string(port);
  return out;
}

// The checks every address passes, the first one and each redirect target alike.
Result<ParsedURL> Check(std::string_view url) {
  auto parsed = Parse(url);
  if (!parsed) return parsed;
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return Fail("la URL debe comenzar con http:// o https://");
  }
  if (parsed->host.empty()) return Fail("la URL debe incluir host");
  if (parsed->has_userinfo) return Fail("la URL no debe incluir usuario ni clave");
  return parsed;
}

// Writes out the default port, 443 for https and 80 for http, so an address that states it and one
// that leaves it out compare as equal.
std::string OriginOf(const ParsedURL& u) {
  std::string port = u.port.empty() ? (u.scheme == "https" ? "443" : "80") : u.port;
  return u.scheme + "://" + u.host + ":" + port;
}

// Built on first use and then shared by all fetches; the language makes that first initialisation
// thread-safe.
const httpclient::Client& SharedClient() {
  static const httpclient::Client client;  // no cookie jar: nothing is ever sent back
  return client;
}

}  // namespace

// A refused address gives an empty text, and Fetch sends no key when the configured origin is
// empty.
std::string URLOrigin(std::string_view address) {
  auto parsed = Check(text::TrimSpace(address));
  return parsed ? OriginOf(*parsed) : std::string();
}

// Drops path, query and fragment, and unlike URLOrigin shows a port only where the address had
// one.
std::string URLBase(std::string_view address) {
  auto parsed = Check(text::TrimSpace(address));
  if (!parsed) return {};
  return parsed->scheme + "://" + parsed->host + (parsed->port.empty() ? "" : ":" + parsed->port);
}

std::string StatusLine(int status) {
  static constexpr std::pair<int, const char*> kReasons[] = {{200, "OK"},
                                                             {201, "Created"},
                                                             {202, "Accepted"},
                                                             {204, "No Content"},
                                                             {301, "Moved Permanently"},
                                                             {302, "Found"},
                                                             {303, "See Other"},
                                                             {304, "Not Modified"},
                                                             {307, "Temporary Redirect"},
                                                             {308, "Permanent Redirect"},
                                                             {400, "Bad Request"},
                                                             {401, "Unauthorized"},
                                                             {403, "Forbidden"},
                                                             {404, "Not Found"},
                                                             {405, "Method Not Allowed"},
                                                             {408, "Request Timeout"},
                                                             {409, "Conflict"},
                                                             {410, "Gone"},
                                                             {413, "Request Entity Too Large"},
                                                             {429, "Too Many Requests"},
                                                             {500, "Internal Server Error"},
                                                             {501, "Not Implemented"},
                                                             {502, "Bad Gateway"},
                                                             {503, "Service Unavailable"},
                                                             {504, "Gateway Timeout"}};
  // A status outside the table is shown as its bare number.
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return fmt::format("{} {}", code, reason);
  }
  return std::to_string(status);
}

namespace {

// Follows the address hop by hop; the final body goes to `body` or, when given, to `file`
// (emptied before each hop, so only the last answer stays in it).
Status Fetch(std::string_view address, const FetchOptions& options, std::string* body,
             std::FILE* file) {
  std::string url = text::Trim(address);
  auto first = Check(url);
  if (!first) return std::unexpected(first.error());
  auto wrap = [](std::string_view why) {
    return Fail(fmt::format("descargando respaldo JSON: {}", why));
  };
  // Set once for all hops: with a limit of 30 seconds, a first hop that takes 12 leaves 18 for the
  // rest. A fixed timeout per hop would let a chain of redirects add up.
  const auto deadline = Clock::now() + options.limit;
  ParsedURL current = *first;
  for (int hop = 0;; ++hop) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops fractions, so less than one millisecond counts as expired and no request goes
    // out with a zero timeout.
    if (left.count() <= 0) return wrap("tiempo de espera agotado");
    httpclient::Request req;
    req.method = "GET";
    req.url = url;
    req.timeout = left;
    req.connect_timeout = std::min(left, std::chrono::milliseconds(10000));
    req.max_body_bytes = options.max_body_bytes;
    // The client must not follow redirects by itself, or the next address would skip Check and the
    // decision about the key.
    req.follow_redirects = false;
    req.cancel = options.cancel;
    req.headers.push_back({"Accept", "application/json"});
    if (file != nullptr) {
      // Rewinding alone would keep the tail of a longer earlier answer behind a shorter one, so
      // the file is cut as well. The rewind comes first because it also writes out buffered bytes,
      // which would otherwise land after the cut.
      std::rewind(file);
      if (::ftruncate(::fileno(file), 0) != 0) return wrap(std::strerror(errno));
      req.body_sink = [file](std::string_view piece) {
        // A short write, as on a full disk, is reported to the client as false.
        return std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
      };
    }
    // Judged anew for every hop against the current address, so a redirect to another host, scheme
    // or port goes without the key.
    if (!options.api_key.empty() && !options.key_origin.empty() &&
        OriginOf(current) == options.key_origin) {
      req.headers.push_back({"X-API-Key", options.api_key});
    }
    auto res = SharedClient().Do(req);
    if (!res) {
      if (res.error().Is(httpclient::ErrBodyTooLarge())) {
        // The shift turns bytes into whole MiB: 52428800 shows as 50.
        return wrap(fmt::format("el archivo supera {} MiB", options.max_body_bytes >> 20));
      }
      if (res.error().Is(httpclient::ErrTimeout())) return wrap("tiempo de espera agotado");
      return wrap(res.error().Message());
    }
    if (res->status >= 200 && res->status <= 299) {
      if (body != nullptr) *body = std::move(res->body);
      // Flushed here so that a write error still held in the buffer fails the download and does
      // not pass for success.
      if (file != nullptr && std::fflush(file) != 0) return wrap(std::strerror(errno));
      return Ok();
    }
    const std::string location = res->Header("Location");
    // A redirect status without a Location cannot be followed and is reported like any other
    // failure, for example as "estado 304 Not Modified".
    if (!update::IsRedirect(res->status) || location.empty()) {
      return wrap("estado " + StatusLine(res->status));
    }
    // `hop` counts the redirects already followed: with a maximum of 3, hops 0 to 2 may move on,
    // and a redirect answered at hop 3 ends the download.
    if (hop >= options.max_redirects) return wrap("demasiadas redirecciones");
    // A relative Location is resolved against the address that sent it, not against the first one.
    std::string next = update::ResolveReference(url, location);
    auto checked = Check(next);
    if (!checked) return wrap("redirección rechazada: " + checked.error().Message());
    // The two must change together: the request uses `url`, while the key decision uses `current`.
    url = std::move(next);
    current = *checked;
  }
}

}  // namespace

Result<std::string> FetchDumpURL(std::string_view address, const FetchOptions& options) {
  std::string body;
  if (auto st = Fetch(address, options, &body, nullptr); !st) return std::unexpected(st.error());
  return body;
}

Status FetchDumpURLToFile(std::string_view address, const FetchOptions& options,
                          const std::string& path) {
  // Opening empties an existing file at this path before the address is even checked, and a failed
  // download leaves the file there, so the caller must go by the status and not by the file's
  // presence.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return Fail(fmt::format("descargando respaldo JSON: {}", std::strerror(errno)));
  }
  Status st = Fetch(address, options, nullptr, file);
  // The close stands first in the condition so that it runs in every case. Its own error is
  // reported only when the download worked; otherwise the earlier failure is the one returned.
  if (std::fclose(file) != 0 && st) {
    return Fail(fmt::format("descargando respaldo JSON: {}", std::strerror(errno)));
  }
  return st;
}

}  // namespace pos::handler::dumpfiles
