#pragma once
// What both ERP clients share about the Service Layer: the login exchange that opens a
// session, the session cookie, the limits on answers, and the rule of which addresses may
// receive the session (only the version-1 base's own scheme, host and port).
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "erp/call_context.h"
#include "platform/httpclient/httpclient.h"

namespace pos::erp {

// Largest answer body read from the ERP; a bigger one fails as an unreadable answer.
inline constexpr size_t kMaxAnswerBytes = size_t{4} << 20;
// Longest piece of an ERP answer quoted in an error text or an outbox payload.
inline constexpr size_t kMaxQuotedBody = 2048;

// `url` with a "/" appended when it lacks one.
std::string EnsureTrailingSlash(std::string url);
// `s` as a form value: blank as "+", every byte but letters, digits and "-_.~" as %XX.
std::string FormEscape(std::string_view s);
// An answer body as quoted in errors: at most kMaxQuotedBody bytes, never splitting a
// character.
std::string QuotedBody(std::string_view body);

// Scheme, host and port of an http(s) URL; the port is the scheme's default when absent.
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  bool operator==(const Origin&) const = default;
};
// None for text that is no http(s) URL, or that carries user information ("user@host").
std::optional<Origin> OriginOf(std::string_view url);

// "B1SESSION=<id>".
std::string SessionCookie(std::string_view session_id);

// What a login opens: the session id and the Cookie header every later call sends. A load
// balancer in front of the ERP adds its own cookies (ROUTEID names the node that holds the
// session), so every cookie the login answer sets goes back, not only the session's.
struct Session {
  std::string id;
  std::string cookie;
};
// The Cookie header for the cookies set by `login_answer` (name=value of each Set-Cookie, the
// last of one name winning, in arrival order), with "B1SESSION=<session_id>" first when the
// answer set no B1SESSION of its own.
std::string CookieHeader(const httpclient::Headers& login_answer, std::string_view session_id);

// One OData query parameter: a system option keeps its literal "$" (servers ignore "%24"), the
// rest of the name and the value are form-encoded.
std::string ODataParameter(std::string_view name, std::string_view value);

// The texts of one client's login failures. `status` formats a non-200 answer.
struct LoginTexts {
  const char* build;      // the request cannot be built
  const char* transport;  // transport failure, time-outs included
  const char* read;       // the answer cannot be read
  const char* parse;      // the answer is not the expected JSON
  std::function<std::string(int status, std::string_view body)> status;
};

struct LoginRequest {
  std::string url;  // the base URL followed by "Login"
  std::string company_db;
  std::string user_name;
  std::string password;
  std::chrono::milliseconds limit{30000};
};

// Posts {CompanyDB, Password, UserName} and answers the session of a 200 with a non-empty
// `SessionId`, with every cookie the answer sets. Neither the password nor the request body
// ever appears in an error text.
Result<Session> Login(const httpclient::Client& http, const CallContext& ctx,
                      const LoginRequest& request, const LoginTexts& texts);

// The request's limit from the context, or the context's error as a transport failure.
Result<httpclient::Response> Exchange(const httpclient::Client& http, const CallContext& ctx,
                                      httpclient::Request request);

// Where a failed exchange went wrong.
enum class ExchangeFailure { kBuild, kTransport, kRead };
ExchangeFailure Classify(const Error& e);

}  // namespace pos::erp
