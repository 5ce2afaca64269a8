#pragma once
// The answers screens give besides pages: method refusals, plain errors and 303 redirects whose
// targets carry messages safely.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "server/http.h"

namespace pos::screen {

// The text of the console's method refusals: the router's own.
inline constexpr std::string_view kMethodNotAllowed = server::kMethodNotAllowedText;

// 405 with `Allow` and a plain text.
void MethodNotAllowed(server::Response& w, std::string_view allow = "POST",
                      std::string_view text = kMethodNotAllowed);
// True for POST; otherwise answers 405 (Allow: POST) and returns false.
bool RequirePost(const server::Request& r, server::Response& w,
                 std::string_view text = kMethodNotAllowed);

// A plain-text answer with that status (server::Response::Error).
void PlainError(server::Response& w, int status, std::string_view text);

// "path?k1=v1&k2=v2" with every value query-escaped (blanks as "+"); pairs with an empty value
// are left out.
std::string Target(std::string_view path,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> query);

// The target as it may stand in a Location header: bytes outside printable ASCII (CR, LF,
// other controls, UTF-8 of fixed texts) are percent-encoded, so a header never breaks and a
// non-ASCII path still reaches its route.
std::string SafeLocation(std::string_view target);
// 303 See Other to the target (made safe as above).
void SeeOther(const server::Request& r, server::Response& w, std::string_view target);

}  // namespace pos::screen
