/*
 * Converts between HTTP text and the Request and Response objects that handlers use. Body parsing
 * picks a reader from the method and Content-Type and fills form and files, from memory or from a
 * body saved on disk; until it has run, the form lookups find only query values. Lookups give an
 * empty result for a missing key and leave the request unchanged. On the way out, Response
 * collects headers plus a text body, a file span or a stream, and the date, cookie and escaping
 * helpers produce text for those headers.
 */
#include "server/http.h"

#include <fmt/core.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/text.h"

namespace pos::server {

namespace {

// ASCII only, so header names compare the same in every locale; 'A' (65) becomes 'a' (97) and
// bytes above 127 stay as they are.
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

}  // namespace

std::string_view TrimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

namespace {

// An absent key and an empty value both give an empty string; callers that must tell them apart
// ask HasHeader or HasQuery.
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
  return text::AsciiLower(TrimOWS(content_type.substr(0, semi)));
}

// Walks the parameters after the first ";" one at a time, so a ";" inside a quoted value does not
// end it: in form-data; name="a;b"; filename=x the name is a;b. The first parameter with a
// matching name wins, and a missing one gives an empty string.
std::string HeaderParam(std::string_view value, std::string_view param) {
  size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    i++;  // past ';'
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) i++;
    size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) return {};
    std::string_view name = TrimOWS(value.substr(i, eq - i));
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
      v = std::string(TrimOWS(value.substr(i, semi == std::string_view::npos ? semi : semi - i)));
      i = semi;
    }
    if (AsciiEqualFold(name, param)) return v;
  }
  return {};
}

// The head of one multipart part: its field, file name and type.
struct PartHead {
  std::string field;
  std::string filename;
  std::string content_type;
};

// The headers may come in either order, so Content-Disposition is kept until the lines are read
// and only then split into field and file name. Missing headers leave their fields empty.
PartHead ReadPartHead(std::string_view head) {
  std::string disposition;
  PartHead out;
  size_t line_start = 0;
  while (line_start <= head.size()) {
    size_t line_end = head.find("\r\n", line_start);
    std::string_view line =
        head.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos
                                                                   : line_end - line_start);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view name = TrimOWS(line.substr(0, colon));
      std::string_view value = TrimOWS(line.substr(colon + 1));
      if (AsciiEqualFold(name, "Content-Disposition")) disposition = value;
      if (AsciiEqualFold(name, "Content-Type")) out.content_type = value;
    }
    if (line_end == std::string_view::npos) break;
    line_start = line_end + 2;
  }
  out.field = HeaderParam(disposition, "name");
  out.filename = HeaderParam(disposition, "filename");
  return out;
}

// Parses a body held in memory by stepping from one delimiter to the next. True only when the
// closing delimiter is reached; on false, the parts read before the break are already in the
// request.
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
    // The line break before a delimiter belongs to the delimiter, so both are searched for
    // together and the break stays out of the content.
    size_t next = body.find("\r\n" + delim, content_start);
    if (next == std::string_view::npos) return false;
    std::string_view content = body.substr(content_start, next - content_start);

    PartHead part = ReadPartHead(head);
    if (!part.field.empty()) {
      // A file input left empty is sent with an empty file name, so it becomes an empty form value
      // and not a file.
      if (!part.filename.empty()) {
        r.files.push_back(
            FormFile{part.field, part.filename, part.content_type, std::string(content), {}});
      } else {
        r.form.emplace(part.field, std::string(content));
      }
    }
    // Past the line break and the delimiter: with boundary X, a break found at 54 puts pos at 54 +
    // 2 + 3 = 59.
    pos = next + 2 + delim.size();
  }
}

// Values with a space or comma are wrapped in quotes, which Request::Cookie takes off again.
// Quotes inside the value were dropped before, so the wrapping pair is the only one.
std::string SanitizeCookieValue(std::string_view v) {
  std::string out;
  for (unsigned char c : v) {
    // Bytes a cookie value may hold; others are dropped, as browsers would refuse them.
    if (c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\') out += static_cast<char>(c);
  }
  if (out.find_first_of(" ,") != std::string::npos) return "\"" + out + "\"";
  return out;
}

// The names of HTTP dates, in English whatever the locale (strftime's follow it).
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// 0 for January ... 11, or -1.
int MonthIndex(std::string_view name) {
  for (int i = 0; i < 12; i++) {
    if (kMonths[i] == name) return i;
  }
  return -1;
}

}  // namespace

// Builds the fixed-length form of HTTP dates in GMT: 784111777 gives Sun, 06 Nov 1994 08:49:37
// GMT. tm_wday counts from Sunday, which sets the order of kDays.
std::string HTTPDate(int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT", kDays[tm.tm_wday], tm.tm_mday,
                     kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Tries the three HTTP date forms in turn, as in "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday,
// 06-Nov-94 08:49:37 GMT" and "Sun Nov 6 08:49:37 1994". Text that fits none of them gives
// nullopt.
std::optional<int64_t> ParseHTTPDate(std::string_view text) {
  const std::string s(text::TrimSpace(text));
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  char month[4] = {};
  // sscanf reads digits and the %3[...] names the same in every locale.
  auto whole = [&](int n) { return n == 6 && used == static_cast<int>(s.size()); };
  // A count of six only says that the numbers and the month were read; used is set by %n at the
  // very end, so comparing it with the length also proves that GMT matched and nothing follows.
  bool matched = whole(std::sscanf(s.c_str(), "%*3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d GMT%n",
                                   &day, month, &year, &hour, &minute, &second, &used));
  if (!matched) {
    used = 0;
    matched = whole(std::sscanf(s.c_str(), "%*[A-Za-z], %2d-%3[A-Za-z]-%2d %2d:%2d:%2d GMT%n", &day,
                                month, &year, &hour, &minute, &second, &used));
    // Two-digit years: the nearer century.
    if (matched) year += year < 70 ? 2000 : 1900;
  }
  if (!matched) {
    used = 0;
    matched = whole(std::sscanf(s.c_str(), "%*3[A-Za-z] %3[A-Za-z] %2d %2d:%2d:%2d %4d%n", month,
                                &day, &hour, &minute, &second, &year, &used));
  }
  if (!matched) return std::nullopt;
  const int mon = MonthIndex(month);
  if (mon < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1900) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  const std::time_t t = timegm(&tm);
  // A day the month does not have ("31 Feb") comes back normalised: not a date.
  if (tm.tm_mday != day || tm.tm_mon != mon) return std::nullopt;
  return static_cast<int64_t>(t);
}

FileSpan::~FileSpan() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> FileSpan::Read() const {
  std::string out(static_cast<size_t>(length_), '\0');
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset_ + got));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ends before the span does, so the read fails as a whole instead of
    // giving a short body.
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  return out;
}

// Orders names without regard to ASCII case, so Host and HOST are one key for find and
// equal_range. Bytes compare as unsigned, and a name that is a prefix of another sorts first, as
// Set before Set-Cookie.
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

// Searches the Cookie header lines in turn and returns the first match; the name is
// case-sensitive, and pieces without "=" are skipped.
std::optional<std::string> Request::Cookie(std::string_view name) const {
  auto [lo, hi] = headers.equal_range("Cookie");
  for (auto it = lo; it != hi; ++it) {
    std::string_view line = it->second;
    while (!line.empty()) {
      size_t semi = line.find(';');
      std::string_view part = TrimOWS(line.substr(0, semi));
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

// A body value hides a query value of the same name, even when the body value is empty.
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

// The path is stored decoded, so it is escaped anew and may differ from the text that arrived:
// /a%7Eb comes back as /a~b. The query is appended in its raw form.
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
  // Zero leaves the attribute out, and a negative age is written as Max-Age=0, which makes
  // browsers delete the cookie at once.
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

// Keeps values already stored under the name, which Set-Cookie needs because each cookie travels
// in a header of its own.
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

// Turns whatever the handler prepared into a plain text error. Content-Length described the old
// body, and a stream or file left in place would still count as the answer, so they are dropped;
// other headers stay.
void Response::Error(std::string_view text, int code) {
  Del("Content-Length");
  Set("Content-Type", "text/plain; charset=utf-8");
  Set("X-Content-Type-Options", "nosniff");
  status = code;
  body.assign(text);
  body += '\n';
  stream_ = nullptr;
  file_ = nullptr;
}

void Response::Redirect(const Request& r, std::string_view url, int code) {
  Set("Location", std::string(url));
  status = code;
  if ((r.method == "GET" || r.method == "HEAD") && !headers.contains("Content-Type")) {
    Set("Content-Type", "text/html; charset=utf-8");
    body = fmt::format("<a href=\"{}\">{}</a>.\n\n", HTMLEscape(url), StatusText(code));
  }
}

void Response::SendFile(std::shared_ptr<const FileSpan> file) {
  body.clear();
  stream_ = nullptr;
  file_ = std::move(file);
}

void Response::Stream(std::string content_type, StreamProvider provider) {
  Set("Content-Type", std::move(content_type));
  stream_ = std::move(provider);
}

// Decodes %41 as 4 * 16 + 1 = 65, the letter A. A "%" without two hex digits after it makes the
// whole text unreadable. "+" means a space only in queries and forms, so paths are decoded with
// plus_is_space off.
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
      // High half of the byte first, then the low half: "/" is 0x2F and becomes %2F. The loop
      // variable is unsigned, so the shift cannot give a negative index.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Keeps going after a bad escape: a=1&b=%zz&c stores a as 1 and c as empty, leaves out b and
// returns false. Pairs holding a ";" are dropped without changing the result.
bool ParseURLEncoded(std::string_view text, Params& out) {
  bool readable = true;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    auto key = Unescape(pair.substr(0, eq), true);
    auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                              : Unescape(pair.substr(eq + 1), true);
    if (!key || !value) {
      readable = false;
      continue;
    }
    out.emplace(std::move(*key), std::move(*value));
  }
  return readable;
}

namespace {

// A value of the query that cannot be read makes a posted form unreadable as well: the form's
// values are read from both.
bool QueryReadable(const Request& r) {
  Params ignored;
  return ParseURLEncoded(r.raw_query, ignored);
}

}  // namespace

bool ParseBody(Request& r) {
  return ParseBodyText(r, r.body);
}

// The result and form_unreadable say different things. A broken multipart body returns false,
// while a bad escape in a URL-encoded body returns true and shows up only in form_unreadable.
// Other methods and media types leave the body unparsed and return true.
bool ParseBodyText(Request& r, std::string_view body) {
  if (r.method != "POST" && r.method != "PUT" && r.method != "PATCH") return true;
  std::string content_type = r.Header("Content-Type");
  std::string media = MediaType(content_type);
  if (media == "application/x-www-form-urlencoded") {
    r.form_unreadable = !ParseURLEncoded(body, r.form) || !QueryReadable(r);
    return true;
  }
  if (media == "multipart/form-data") {
    bool ok = ParseMultipart(body, HeaderParam(content_type, "boundary"), r);
    r.form_unreadable = !ok || !QueryReadable(r);
    return ok;
  }
  return true;
}

namespace {

// These bound what a body on disk may take up in memory: 1 MiB for a form value, 8 MiB for a
// URL-encoded body and 16 KiB for the headers of a part. Parts with a file name are copied to disk
// and have no limit here.
constexpr size_t kMaxFileField = size_t{1} << 20;
constexpr size_t kMaxFileURLEncoded = size_t{8} << 20;
constexpr size_t kMaxPartHead = size_t{16} << 10;
constexpr size_t kReadPiece = size_t{64} << 10;

// A file read in pieces, with what was read and not yet used.
class PieceReader {
 public:
  explicit PieceReader(const std::string& path) : in_(path, std::ios::binary) {}
  // Reading the last, short piece sets the fail bit along with eof, so that state must not count
  // as an error.
  bool Ok() const { return static_cast<bool>(in_) || in_.eof(); }
  // Reads one more piece; false at the end of the file.
  bool More() {
    // Used bytes are erased only once they make up half the buffer, which spares moving the rest
    // for each piece.
    if (pos_ > 0 && pos_ >= buf_.size() / 2) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    char piece[kReadPiece];
    in_.read(piece, sizeof piece);
    const auto n = static_cast<size_t>(in_.gcount());
    buf_.append(piece, n);
    return n > 0;
  }
  // The view is invalid after More, which may move or reallocate the buffer.
  std::string_view Rest() const { return std::string_view(buf_).substr(pos_); }
  void Skip(size_t n) { pos_ += n; }

 private:
  std::ifstream in_;
  std::string buf_;
  size_t pos_ = 0;
};

// Where one part's content goes.
class PartSink {
 public:
  virtual ~PartSink() = default;
  // May be called several times for one part, with consecutive bytes. False makes CopyUntil give
  // up, which ends the parse of the whole body.
  virtual bool Write(std::string_view bytes) = 0;
};

class FieldSink : public PartSink {
 public:
  bool Write(std::string_view bytes) override {
    if (text.size() + bytes.size() > kMaxFileField) return false;
    text.append(bytes);
    return true;
  }
  std::string text;
};

class FileSink : public PartSink {
 public:
  // A constructor cannot return an error, so a failure shows as a null file pointer, which
  // ParseMultipartFile checks before copying.
  explicit FileSink(const std::string& dir) {
    auto made = files::NewTempFile(dir, "pos-part-");
    if (!made) return;
    fd_ = ::open((*made)->c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ >= 0) file = std::move(*made);
  }
  ~FileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Write(std::string_view bytes) override {
    while (fd_ >= 0 && !bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return fd_ >= 0;
  }
  // Clears fd_ first so that the destructor does not close the descriptor again. The result
  // matters because some file systems report a failed write only on close.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) == 0;
  }
  std::shared_ptr<const std::string> file;  // removed with the last copy of the request

 private:
  int fd_ = -1;
};

class NullSink : public PartSink {
 public:
  bool Write(std::string_view) override { return true; }
};

// Finds `mark` from the reader's position on, reading more as needed; what comes before it goes
// to `sink` (when given) and the reader ends up past the mark. False when the file ends first.
bool CopyUntil(PieceReader& in, std::string_view mark, PartSink* sink, size_t limit = 0) {
  size_t passed = 0;
  while (true) {
    std::string_view rest = in.Rest();
    size_t at = rest.find(mark);
    if (at != std::string_view::npos) {
      if (sink && !sink->Write(rest.substr(0, at))) return false;
      // A limit of 0 means none. The sink has its bytes by now, so after a false result it may
      // hold part of the content.
      if (limit && passed + at > limit) return false;
      in.Skip(at + mark.size());
      return true;
    }
    // Keep what could be the start of the mark.
    size_t safe = rest.size() >= mark.size() ? rest.size() - mark.size() + 1 : 0;
    // With a 5-byte mark and 10 unread bytes, 10 - 5 + 1 = 6 go to the sink and 4 stay, since a
    // mark cut by the end of the buffer can have at most 4 of its bytes here.
    if (sink && !sink->Write(rest.substr(0, safe))) return false;
    passed += safe;
    if (limit && passed > limit) return false;
    in.Skip(safe);
    if (!in.More()) return false;
  }
}

// Makes sure at least `n` unread bytes are there.
bool Need(PieceReader& in, size_t n) {
  while (in.Rest().size() < n) {
    if (!in.More()) return false;
  }
  return true;
}

// Follows the same steps as ParseMultipart, but keeps only a window of the body in memory and
// writes file parts to temporary files beside it. Even an unnamed part must be consumed up to its
// next delimiter, because the loop expects to start right after one.
bool ParseMultipartFile(Request& r, const std::string& path, std::string_view boundary) {
  if (boundary.empty()) return false;
  PieceReader in(path);
  if (!in.Ok()) return false;
  const std::string delim = "--" + std::string(boundary);
  const std::string next_delim = "\r\n" + delim;
  NullSink preamble;
  if (!CopyUntil(in, delim, &preamble)) return false;
  while (true) {
    // The delimiter may end exactly where the buffered bytes do, so the two bytes that follow are
    // fetched before they are looked at.
    if (!Need(in, 2)) return false;
    if (in.Rest().substr(0, 2) == "--") return true;  // closing delimiter
    if (in.Rest().substr(0, 2) != "\r\n") return false;
    in.Skip(2);
    FieldSink head;
    if (!CopyUntil(in, "\r\n\r\n", &head, kMaxPartHead)) return false;
    PartHead part = ReadPartHead(head.text);
    if (part.field.empty()) {
      NullSink skip;
      if (!CopyUntil(in, next_delim, &skip)) return false;
    } else if (part.filename.empty()) {
      FieldSink value;
      if (!CopyUntil(in, next_delim, &value)) return false;
      r.form.emplace(part.field, std::move(value.text));
    } else {
      FileSink file(files::Dir(path));
      // Closed before it is listed, so a part whose bytes could not all be written fails the parse
      // instead of reaching a handler.
      if (!file.file || !CopyUntil(in, next_delim, &file) || !file.Close()) return false;
      r.files.push_back(FormFile{part.field, part.filename, part.content_type, {}, file.file});
    }
  }
}

}  // namespace

// Unlike in ParseBodyText, a URL-encoded body can fail here: one over 8 MiB, or one that cannot be
// read, returns false. The size is checked before reading, so a huge file is not loaded.
bool ParseBodyFile(Request& r, const std::string& path) {
  if (r.method != "POST" && r.method != "PUT" && r.method != "PATCH") return true;
  std::string content_type = r.Header("Content-Type");
  std::string media = MediaType(content_type);
  if (media == "application/x-www-form-urlencoded") {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    auto body = !ec && size <= kMaxFileURLEncoded ? files::Read(path)
                                                  : Result<std::string>(Fail("too large"));
    if (!body) {
      r.form_unreadable = true;
      return false;
    }
    r.form_unreadable = !ParseURLEncoded(*body, r.form) || !QueryReadable(r);
    return true;
  }
  if (media == "multipart/form-data") {
    bool ok = ParseMultipartFile(r, path, HeaderParam(content_type, "boundary"));
    r.form_unreadable = !ok || !QueryReadable(r);
    return ok;
  }
  return true;
}

// Builds a request that appears to come from this machine. A path with a bad escape is kept
// undecoded, and "+" stays a plus in the path but becomes a space in the query.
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
  // Must come before ParseBody, which chooses its reader by this header; with a method other than
  // POST, PUT or PATCH the form still stays empty.
  r.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
  r.body = std::string(body);
  ParseBody(r);
  return r;
}

namespace {

// Collects a stream in memory and ends it by counting waits, without sleeping. With max_waits 2
// the first Wait returns true and the second false, as if the client had gone.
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

// A file answer comes first, then a plain body, and only then is the provider run. A file that
// cannot be read gives an empty string. A provider that asks neither Alive nor Wait has to end by
// itself.
std::string CollectStream(const Response& res, int max_waits) {
  if (res.File()) return res.File()->Read().value_or("");
  if (!res.IsStream()) return res.body;
  BufferWriter w(max_waits);
  res.Provider()(w);
  return w.out;
}

}  // namespace pos::server
