/*
 * Builds the short answers of the screens: refusals, plain errors and redirects. A redirect's
 * message is first escaped into the query by Target, and SeeOther then passes the whole address
 * through SafeLocation.
 */
#include "handler/common/screen/answers.h"

#include "base/text.h"

namespace pos::screen {

void MethodNotAllowed(server::Response& w, std::string_view allow, std::string_view text) {
  w.Set("Allow", std::string(allow));
  w.Error(text, 405);
}

bool RequirePost(const server::Request& r, server::Response& w, std::string_view text) {
  // After false the answer is already written, so the caller must simply return.
  if (r.method == "POST") return true;
  MethodNotAllowed(w, "POST", text);
  return false;
}

void PlainError(server::Response& w, int status, std::string_view text) {
  w.Error(text, status);
}

std::string Target(std::string_view path,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> query) {
  std::string out(path);
  // "/a?x=1" with m = "b c" becomes "/a?x=1&m=b+c".
  char sep = out.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [key, value] : query) {
    if (value.empty()) continue;
    out += sep;
    out += server::QueryEscape(key);
    out += '=';
    out += server::QueryEscape(value);
    sep = '&';
  }
  return out;
}

std::string SafeLocation(std::string_view target) {
  // "%" is kept, so what Target escaped is not escaped twice.
  return text::PercentEncode(target, [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

void SeeOther(const server::Request& r, server::Response& w, std::string_view target) {
  w.Redirect(r, SafeLocation(target), 303);
}

}  // namespace pos::screen
