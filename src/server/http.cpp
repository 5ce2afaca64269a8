#include "server/http.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "base/text.h"

namespace pos::server {

namespace {

char AsciiLowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool AsciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (AsciiLowerChar(a[i]) != AsciiLowerChar(b[i])) return false;
  }
  return true;
}

std::string_view TrimAscii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

template <class Map>
std::string First(const Map& m, std::string_view key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

const char* StatusText(int code) {
  switch (code) {
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    default:
      return "Redirect";
  }
}

std::string HTMLEscape(std::string_view s) {
  return text::HTMLEscape(s);
}

// The media type of a Content-Type value, lower-cased, and one of its parameters.
std::string MediaType(std::string_view content_type) {
  auto semi = content_type.find(';');
  return text::AsciiLower(TrimAscii(content_type.substr(0, semi)));
}

std::string HeaderParam(std::string_view value, std::string_view param) {
  size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    i++;  // past ';'
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) i++;
    size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) return {};
    std::string_view name = TrimAscii(value.substr(i, eq - i));
    i = eq + 1;
    std::string v;
    if (i < value.size() && value[i] == '"') {
      for (i++; i < value.size() && value[i] != '"'; i++) {
        if (value[i] == '\\' && i + 1 < value.size()) i++;
        v += value[i];
      }
      i = value.find(';', i);
    } else {
      size_t semi = value.find(';', i);
      v = std::string(TrimAscii(value.substr(i, semi == std::string_view::npos ? semi : semi - i)));
      i = semi;
    }
    if (AsciiEqualFold(name, param)) return v;
  }
  return {};
}

bool ParseMultipart(std::string_view body, std::string_view boundary, Request& r) {
  if (boundary.empty()) return false;
  const std::string delim = "--" + std::string(boundary);
  size_t pos = body.find(delim);
  if (pos == std::string_view::npos) return false;
  pos += delim.size();
  while (true) {
    if (body.substr(pos, 2) == "--") return true;  // closing delimiter
    if (body.substr(pos, 2) != "\r\n") return false;
    pos += 2;
    size_t head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string_view::npos) return false;
    std::string_view head = body.substr(pos, head_end - pos);
    size_t content_start = head_end + 4;
    size_t next = body.find("\r\n" + delim, content_start);
    if (next == std::string_view::npos) return false;
    std::string_view content = body.substr(content_start, next - content_start);

    std::string disposition, content_type;
    size_t line_start = 0;
    while (line_start <= head.size()) {
      size_t line_end = head.find("\r\n", line_start);
      std::string_view line =
          head.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos
                                                                     : line_end - line_start);
      size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string_view name = TrimAscii(line.substr(0, colon));
        std::string_view value = TrimAscii(line.substr(colon + 1));
        if (AsciiEqualFold(name, "Content-Disposition")) disposition = value;
        if (AsciiEqualFold(name, "Content-Type")) content_type = value;
      }
      if (line_end == std::string_view::npos) break;
      line_start = line_end + 2;
    }
    std::string field = HeaderParam(disposition, "name");
    std::string filename = HeaderParam(disposition, "filename");
    if (!field.empty()) {
      if (!filename.empty()) {
        r.files.push_back(FormFile{field, filename, content_type, std::string(content)});
      } else {
        r.form.emplace(field, std::string(content));
      }
    }
    pos = next + 2 + delim.size();
  }
}

std::string SanitizeCookieValue(std::string_view v) {
  std::string out;
  for (unsigned char c : v) {
    // Bytes a cookie value may hold; others are dropped, as browsers would refuse them.
    if (c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\') out += static_cast<char>(c);
  }
  if (out.find_first_of(" ,") != std::string::npos) return "\"" + out + "\"";
  return out;
}

std::string HTTPDate(int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    char x = AsciiLowerChar(a[i]), y = AsciiLowerChar(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

std::string Request::Header(std::string_view name) const {
  return First(headers, name);
}
bool Request::HasHeader(std::string_view name) const {
  return headers.contains(name);
}

std::optional<std::string> Request::Cookie(std::string_view name) const {
  auto [lo, hi] = headers.equal_range("Cookie");
  for (auto it = lo; it != hi; ++it) {
    std::string_view line = it->second;
    while (!line.empty()) {
      size_t semi = line.find(';');
      std::string_view part = TrimAscii(line.substr(0, semi));
      line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
      size_t eq = part.find('=');
      if (eq == std::string_view::npos) continue;
      if (part.substr(0, eq) != name) continue;
      std::string_view value = part.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
  }
  return std::nullopt;
}

std::string Request::Query(std::string_view key) const {
  return First(query, key);
}
bool Request::HasQuery(std::string_view key) const {
  return query.contains(key);
}

std::string Request::FormValue(std::string_view key) const {
  auto it = form.find(key);
  if (it != form.end()) return it->second;
  return Query(key);
}

std::string Request::PostFormValue(std::string_view key) const {
  return First(form, key);
}

std::vector<std::string> Request::FormValues(std::string_view key) const {
  std::vector<std::string> out;
  auto [flo, fhi] = form.equal_range(key);
  for (auto it = flo; it != fhi; ++it) out.push_back(it->second);
  auto [qlo, qhi] = query.equal_range(key);
  for (auto it = qlo; it != qhi; ++it) out.push_back(it->second);
  return out;
}

bool Request::HasFormValue(std::string_view key) const {
  return form.contains(key) || query.contains(key);
}

const FormFile* Request::File(std::string_view field) const {
  for (const auto& f : files) {
    if (f.field == field) return &f;
  }
  return nullptr;
}

std::string Request::PathValue(std::string_view name) const {
  return First(path_values, name);
}

bool Request::IsHTMX() const {
  return Header("HX-Request") == "true";
}

const CancelToken& Request::Done() const {
  return cancel ? *cancel : CancelToken::Never();
}

std::string Request::RequestURI() const {
  std::string uri = EscapePath(path);
  if (!raw_query.empty()) uri += "?" + raw_query;
  return uri;
}

std::string Cookie::String() const {
  std::string out = name + "=" + SanitizeCookieValue(value);
  if (!path.empty()) out += "; Path=" + path;
  if (!domain.empty()) out += "; Domain=" + domain;
  if (expires_unix) out += "; Expires=" + HTTPDate(*expires_unix);
  if (max_age > 0) out += fmt::format("; Max-Age={}", max_age);
  if (max_age < 0) out += "; Max-Age=0";
  if (http_only) out += "; HttpOnly";
  if (secure) out += "; Secure";
  switch (same_site) {
    case SameSite::kLax:
      out += "; SameSite=Lax";
      break;
    case SameSite::kStrict:
      out += "; SameSite=Strict";
      break;
    case SameSite::kNone:
      out += "; SameSite=None";
      break;
    case SameSite::kDefault:
      break;
  }
  return out;
}

void Response::Set(std::string_view name, std::string value) {
  Del(name);
  headers.emplace(std::string(name), std::move(value));
}

void Response::Add(std::string_view name, std::string value) {
  headers.emplace(std::string(name), std::move(value));
}

void Response::Del(std::string_view name) {
  auto [lo, hi] = headers.equal_range(name);
  headers.erase(lo, hi);
}

std::string Response::Header(std::string_view name) const {
  return First(headers, name);
}

void Response::SetCookie(const Cookie& c) {
  Add("Set-Cookie", c.String());
}

void Response::Error(std::string_view text, int code) {
  Del("Content-Length");
  Set("Content-Type", "text/plain; charset=utf-8");
  Set("X-Content-Type-Options", "nosniff");
  status = code;
  body.assign(text);
  body += '\n';
  stream_ = nullptr;
}

void Response::Redirect(const Request& r, std::string_view url, int code) {
  Set("Location", std::string(url));
  status = code;
  if ((r.method == "GET" || r.method == "HEAD") && !headers.contains("Content-Type")) {
    Set("Content-Type", "text/html; charset=utf-8");
    body = fmt::format("<a href=\"{}\">{}</a>.\n\n", HTMLEscape(url), StatusText(code));
  }
}

void Response::Stream(std::string content_type, StreamProvider provider) {
  Set("Content-Type", std::move(content_type));
  stream_ = std::move(provider);
}

std::optional<std::string> Unescape(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapePath(std::string_view path) {
  return text::PercentEncode(path, [](unsigned char c) {
    return IsUnreserved(c) || c == '/' || c == ':' || c == '@' || c == '!' || c == '$' ||
           c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' ||
           c == ';' || c == '=';
  });
}

std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (IsUnreserved(c)) {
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

void ParseURLEncoded(std::string_view text, Params& out) {
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    auto key = Unescape(pair.substr(0, eq), true);
    auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                              : Unescape(pair.substr(eq + 1), true);
    if (!key || !value) continue;
    out.emplace(std::move(*key), std::move(*value));
  }
}

bool ParseBody(Request& r) {
  return ParseBodyText(r, r.body);
}

bool ParseBodyText(Request& r, std::string_view body) {
  if (r.method != "POST" && r.method != "PUT" && r.method != "PATCH") return true;
  std::string content_type = r.Header("Content-Type");
  std::string media = MediaType(content_type);
  if (media == "application/x-www-form-urlencoded") {
    ParseURLEncoded(body, r.form);
    return true;
  }
  if (media == "multipart/form-data") {
    bool ok = ParseMultipart(body, HeaderParam(content_type, "boundary"), r);
    r.form_unreadable = !ok;
    return ok;
  }
  return true;
}

Request NewRequest(std::string method, std::string_view target) {
  Request r;
  r.method = std::move(method);
  size_t q = target.find('?');
  std::string_view raw_path = target.substr(0, q);
  if (q != std::string_view::npos) r.raw_query = std::string(target.substr(q + 1));
  auto decoded = Unescape(raw_path, false);
  std::string path = decoded ? std::move(*decoded) : std::string(raw_path);
  if (!path.empty()) r.path = std::move(path);  // else the default "/" stays
  ParseURLEncoded(r.raw_query, r.query);
  r.remote_addr = "127.0.0.1:1234";
  r.headers.emplace("Host", "127.0.0.1");
  return r;
}

Request NewFormRequest(std::string method, std::string_view target, std::string_view body) {
  Request r = NewRequest(std::move(method), target);
  r.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
  r.body = std::string(body);
  ParseBody(r);
  return r;
}

namespace {

class BufferWriter : public StreamWriter {
 public:
  explicit BufferWriter(int max_waits) : max_waits_(max_waits) {}
  bool Write(std::string_view chunk) override {
    out.append(chunk);
    return true;
  }
  bool Alive() override { return waits_ < max_waits_; }
  bool Wait(std::chrono::milliseconds) override {
    waits_++;
    return Alive();
  }
  std::string out;

 private:
  int max_waits_;
  int waits_ = 0;
};

}  // namespace

std::string CollectStream(const Response& res, int max_waits) {
  if (!res.IsStream()) return res.body;
  BufferWriter w(max_waits);
  res.Provider()(w);
  return w.out;
}

}  // namespace pos::server
