/*
 * Carries requests to the Service Layer and opens sessions on it. Login builds the JSON body,
 * sends it through Exchange, which imposes the shared limits, and turns a good answer into a
 * Session whose cookie text comes from CookieHeader. Classify sorts a failed exchange into a
 * stage, so that each client can report it in its own words. The remaining functions are text
 * helpers for URLs, query parameters and quoted answers. Nothing here keeps state between calls.
 */
#include "erp/service_layer.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/text.h"

namespace pos::erp {

std::string EnsureTrailingSlash(std::string url) {
  // An empty URL becomes "/"; the test for empty must come first because back() on an empty string
  // is undefined.
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

std::string FormEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15 for non-ASCII text. The
  // two UTF-8 bytes of "ñ", C3 and B1, come out as "%C3%B1".
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string QuotedBody(std::string_view body) {
  return std::string(text::CutUTF8(body, kMaxQuotedBody));
}

std::optional<Origin> OriginOf(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  Origin o;
  o.scheme = text::AsciiLower(url.substr(0, sep));
  if (o.scheme == "http") {
    o.port = 80;
  } else if (o.scheme == "https") {
    o.port = 443;
  } else {
    return std::nullopt;
  }
  std::string_view rest = url.substr(sep + 3);
  // The authority ends at the first "/", "?" or "#", or at the end of the text. The "@" test looks
  // only at this part, so an "@" in the path is accepted.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  size_t colon = authority.rfind(':');
  // "[::1]:50000" keeps its brackets; a colon inside them is no port separator.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    std::string_view port = authority.substr(colon + 1);
    if (!port.empty()) {
      int n = 0;
      auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
      // Comparing p with the end rejects trailing text such as "80x"; the range test rejects 0,
      // negative numbers and 65536.
      if (ec != std::errc() || p != port.data() + port.size() || n <= 0 || n > 65535) {
        return std::nullopt;
      }
      o.port = n;
    }
  }
  if (host.empty()) return std::nullopt;
  o.host = text::AsciiLower(host);
  return o;
}

std::string SessionCookie(std::string_view session_id) {
  return "B1SESSION=" + std::string(session_id);
}

std::string CookieHeader(const httpclient::Headers& login_answer, std::string_view session_id) {
  std::vector<std::pair<std::string, std::string>> cookies;
  for (const httpclient::Header& h : login_answer) {
    if (!text::EqualFold(h.name, "Set-Cookie")) continue;
    std::string_view pair = h.value;
    // Keeps what precedes the first ";", which drops attributes: "ROUTEID=.n1; path=/" leaves
    // "ROUTEID=.n1".
    pair = pair.substr(0, pair.find(';'));
    // The split is at the first "=", so a value may itself contain that sign.
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name = text::Trim(pair.substr(0, eq));
    std::string value = text::Trim(pair.substr(eq + 1));
    if (name.empty()) continue;
    auto same = std::find_if(cookies.begin(), cookies.end(),
                             [&](const auto& c) { return c.first == name; });
    if (same != cookies.end()) {
      // The new value takes the place of the earlier one: A=1, B=2, A=3 gives "A=3; B=2".
      same->second = std::move(value);
    } else {
      cookies.emplace_back(std::move(name), std::move(value));
    }
  }
  const bool has_session = std::any_of(cookies.begin(), cookies.end(),
                                       [](const auto& c) { return c.first == "B1SESSION"; });
  std::string out = has_session ? std::string() : SessionCookie(session_id);
  for (const auto& [name, value] : cookies) {
    if (!out.empty()) out += "; ";
    out += name + "=" + value;
  }
  return out;
}

// Only a leading "$" stays literal. The pair "$filter" and "a eq 1" gives "$filter=a+eq+1".
std::string ODataParameter(std::string_view name, std::string_view value) {
  std::string out;
  if (!name.empty() && name.front() == '$') {
    out = "$" + FormEscape(name.substr(1));
  } else {
    out = FormEscape(name);
  }
  return out + "=" + FormEscape(value);
}

// Any error other than the two named causes, time-outs included, counts as a transport failure.
ExchangeFailure Classify(const Error& e) {
  if (e.Is(httpclient::ErrBadURL())) return ExchangeFailure::kBuild;
  if (e.Is(httpclient::ErrBodyTooLarge())) return ExchangeFailure::kRead;
  return ExchangeFailure::kTransport;
}

// The time limit, answer size, redirect rule and cancellation are set here, overriding what the
// caller put in the request; its timeout serves only as input to the context's limit.
Result<httpclient::Response> Exchange(const httpclient::Client& http, const CallContext& ctx,
                                      httpclient::Request request) {
  auto limit = ctx.Limit(request.timeout);
  if (!limit) return Fail(limit.error());
  request.timeout = *limit;
  request.max_body_bytes = kMaxAnswerBytes;
  // A redirect comes back as an ordinary 3xx answer, so the session cookie or the password is not
  // sent on to another address.
  request.follow_redirects = false;
  request.cancel = ctx.cancel;
  return http.Do(request);
}

Result<Session> Login(const httpclient::Client& http, const CallContext& ctx,
                      const LoginRequest& login, const LoginTexts& texts) {
  // Keys in this order; the writer keeps insertion order.
  json::Value body = json::Value::object();
  body["CompanyDB"] = login.company_db;
  body["Password"] = login.password;
  body["UserName"] = login.user_name;

  httpclient::Request req;
  req.method = "POST";
  req.url = login.url;
  req.headers.push_back({"Content-Type", "application/json"});
  req.body = json::Write(body);
  req.timeout = login.limit;
  auto res = Exchange(http, ctx, std::move(req));
  if (!res) {
    switch (Classify(res.error())) {
      case ExchangeFailure::kBuild:
        return Fail(texts.build, res.error());
      case ExchangeFailure::kRead:
        return Fail(texts.read, res.error());
      case ExchangeFailure::kTransport:
        return Fail(texts.transport, res.error());
    }
  }
  // Only the ERP's answer is quoted, not the request, whose body holds the password.
  if (res->status != 200) return Fail(texts.status(res->status, QuotedBody(res->body)));

  auto parsed = json::Parse(res->body);
  if (!parsed) return Fail(texts.parse, parsed.error());
  if (!parsed->is_object()) return Fail(texts.parse, Error("la respuesta no es un objeto JSON"));
  std::string session;
  if (auto st = json::ReadString(*parsed, "SessionId", session, "SessionId"); !st) {
    return Fail(texts.parse, st.error());
  }
  if (session.empty()) return Fail("SAP no devolvió SessionId");
  // The cookie text must be built before the next line moves the session id away.
  std::string cookie = CookieHeader(res->headers, session);
  return Session{std::move(session), std::move(cookie)};
}

}  // namespace pos::erp
