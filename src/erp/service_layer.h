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

// Posts {CompanyDB, Password, UserName} and answers the session id of a 200 with a non-empty
// `SessionId`. Cookies of the answer are not kept. Neither the password nor the request body
// ever appears in an error text.
Result<std::string> Login(const httpclient::Client& http, const CallContext& ctx,
                          const LoginRequest& request, const LoginTexts& texts);

// The request's limit from the context, or the context's error as a transport failure.
Result<httpclient::Response> Exchange(const httpclient::Client& http, const CallContext& ctx,
                                      httpclient::Request request);

// Where a failed exchange went wrong.
enum class ExchangeFailure { kBuild, kTransport, kRead };
ExchangeFailure Classify(const Error& e);

}  // namespace pos::erp
