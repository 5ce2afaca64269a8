#pragma once
// The request and answer every handler sees. The HTTP library stays inside the server's own
// sources: handlers, modules and their tests only know these types, and tests call handlers in
// process (Router::Serve) without a socket.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"

namespace pos::server {

// The server's own answers, as a user may meet them: the text of a 405 for a route registered
// without a text of its own, and of a 404 for a path nothing serves.
inline constexpr std::string_view kMethodNotAllowedText = "Metodo no permitido";
inline constexpr std::string_view kNotFoundText = "Página no encontrada";

// Header names compare without regard to ASCII case.
struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;
// Query and form values: a key may repeat; values keep their order.
using Params = std::multimap<std::string, std::string, std::less<>>;

// One uploaded file of a multipart form.
struct FormFile {
  std::string field;
  std::string filename;
  std::string content_type;
  std::string content;
  // A part read from an upload's temporary file (ParseBodyFile) stays on disk instead of in
  // `content`: the path of its own temporary file, removed when the last copy goes.
  std::shared_ptr<const std::string> content_file;
};

class Request {
 public:
  std::string method = "GET";
  // Decoded path; the server dispatches and checks access on exactly this text.
  std::string path = "/";
  std::string raw_query;  // without the "?"
  Params query;
  // Fields of an urlencoded or multipart body (POST, PUT and PATCH only).
  Params form;
  std::vector<FormFile> files;
  // The body claimed to be a form but could not be read, or a value of the form or query held
  // a broken percent escape: handlers must not take it for an empty form, nor for one without
  // that value.
  bool form_unreadable = false;
  Headers headers;
  std::string body;
  // Routes that take uploads (Router::HandleUploads) get their body in this temporary file
  // instead of `body`; the server removes it once the answer is written.
  std::string body_file;
  // The body was over its route's limit and was not read (routes registered with
  // Router::HandleUploadsOrOversize get the request anyway, to answer in their own page).
  bool body_too_large = false;
  std::string remote_addr;  // "ip:port"
  // Wildcard segments of the matched pattern, by name; set by the router.
  std::map<std::string, std::string, std::less<>> path_values;
  // Cancelled when the server shuts down; slow waits (payment terminals) sleep through it.
  std::shared_ptr<CancelToken> cancel;

  // First value, or empty.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // The first cookie of that name in the Cookie headers.
  std::optional<std::string> Cookie(std::string_view name) const;
  // First value of the URL query key, or empty.
  std::string Query(std::string_view key) const;
  bool HasQuery(std::string_view key) const;
  // Body field first, then the URL query (as browsers' forms are read everywhere).
  std::string FormValue(std::string_view key) const;
  // Body field only.
  std::string PostFormValue(std::string_view key) const;
  // Every value of the key: body values, then query values.
  std::vector<std::string> FormValues(std::string_view key) const;
  bool HasFormValue(std::string_view key) const;
  // The first uploaded file of a field, or null.
  const FormFile* File(std::string_view field) const;
  // The text matched by the wildcard `{name}`, or empty.
  std::string PathValue(std::string_view name) const;
  // "HX-Request: true" (exact value).
  bool IsHTMX() const;
  // The token that tells slow work to stop; never null.
  const CancelToken& Done() const;
  // path plus "?query" when there is one.
  std::string RequestURI() const;
};

// A Set-Cookie value. max_age 0 leaves the attribute out; a negative max_age writes "Max-Age=0"
// (delete at once).
struct Cookie {
  enum class SameSite { kDefault, kLax, kStrict, kNone };
  std::string name{};
  std::string value{};
  std::string path{};
  std::string domain{};
  int64_t max_age = 0;
  std::optional<int64_t> expires_unix{};
  bool http_only = false;
  bool secure = false;
  SameSite same_site = SameSite::kDefault;

  // "name=value; Path=/; Max-Age=43200; HttpOnly; SameSite=Lax".
  std::string String() const;
};

// What a streaming provider writes to. The provider runs on a worker of its own and must
// return soon after Alive() turns false (client gone or server stopping).
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  // Sends one chunk at once; false when the client is gone.
  virtual bool Write(std::string_view chunk) = 0;
  virtual bool Alive() = 0;
  // Sleeps up to `d`, waking early when the stream must end; returns Alive().
  virtual bool Wait(std::chrono::milliseconds d) = 0;
  // Ends the answer as broken: what was written still goes out, then the connection is cut
  // instead of the answer being closed properly, so that a cut document never looks whole.
  virtual void Abort() {}
};
using StreamProvider = std::function<void(StreamWriter&)>;

// A span of an open file sent as an answer's body straight from disk (downloads), so that a
// large file is never held in memory. Owns the descriptor and closes it.
class FileSpan {
 public:
  FileSpan(int fd, uint64_t offset, uint64_t length) : fd_(fd), offset_(offset), length_(length) {}
  ~FileSpan();
  FileSpan(const FileSpan&) = delete;
  FileSpan& operator=(const FileSpan&) = delete;
  int Fd() const { return fd_; }
  uint64_t Offset() const { return offset_; }
  uint64_t Length() const { return length_; }
  // The span's bytes read back (tests and in-process callers); nullopt when reading fails.
  std::optional<std::string> Read() const;

 private:
  int fd_;
  uint64_t offset_;
  uint64_t length_;
};

class Response {
 public:
  int status = 200;
  Headers headers;
  std::string body;

  // Replaces every value of the header.
  void Set(std::string_view name, std::string value);
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);
  std::string Header(std::string_view name) const;
  // One Set-Cookie header per call.
  void SetCookie(const Cookie& c);
  void Write(std::string_view text) { body.append(text); }

  // Plain-text error answer: "text/plain; charset=utf-8", "X-Content-Type-Options: nosniff",
  // the text and a line feed.
  void Error(std::string_view text, int code);
  // Redirect to `url` (a path or an absolute URL) with `code` (301, 302, 303, ...); the body is
  // a short link for GET and HEAD.
  void Redirect(const Request& r, std::string_view url, int code);

  // Streaming answer (server-sent events): headers are sent at once, then the provider writes
  // chunks until it returns.
  void Stream(std::string content_type, StreamProvider provider);
  bool IsStream() const { return static_cast<bool>(stream_); }
  const StreamProvider& Provider() const { return stream_; }

  // The body is `file`'s span, sent from disk with its length; `body` stays empty.
  void SendFile(std::shared_ptr<const FileSpan> file);
  const std::shared_ptr<const FileSpan>& File() const { return file_; }

 private:
  StreamProvider stream_;
  std::shared_ptr<const FileSpan> file_;
};

using Handler = std::function<void(const Request&, Response&)>;

// Builders for tests and in-process calls. `target` is "/path?query" (percent-encoded as on the
// wire); the path is decoded as the server decodes it.
Request NewRequest(std::string method, std::string_view target);
// Same, with an urlencoded body (Content-Type set, form parsed).
Request NewFormRequest(std::string method, std::string_view target, std::string_view body);

// Collects a streaming answer's chunks in memory; the stream ends after `max_waits` calls of
// Wait (or at once when the provider stops by itself). A body sent from a file is read back.
std::string CollectStream(const Response& res, int max_waits = 1);

// Wire helpers shared by the server and the tests.
// Percent-decoding; "+" becomes a blank only when `plus_is_space`. Fails on a bad escape.
std::optional<std::string> Unescape(std::string_view s, bool plus_is_space);
// Without the blanks and tabs HTTP allows around header values and list items.
std::string_view TrimOWS(std::string_view s);
// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HTTPDate(int64_t unix_seconds);
// Unix seconds of an HTTP date in any of its three forms (the one above, "Sunday, 06-Nov-94
// 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994"); nullopt for anything else.
std::optional<int64_t> ParseHTTPDate(std::string_view text);
// Escapes a decoded path for a Location header ("/a b" -> "/a%20b").
std::string EscapePath(std::string_view path);
// Escapes a query value ("a b&c" -> "a+b%26c").
std::string QueryEscape(std::string_view s);
// Appends the pairs of an urlencoded text; bad pairs are skipped. False when one of them held a
// broken percent escape ("%zz").
bool ParseURLEncoded(std::string_view text, Params& out);
// Parses the body into form/files for urlencoded and multipart bodies; fails on a malformed
// multipart body, and then marks the request's form as unreadable. A broken percent escape in
// the urlencoded body or in the query marks it unreadable too (the pair is left out).
bool ParseBody(Request& r);
// The same for a body held elsewhere (an upload's temporary file read back): fills r.form and
// r.files from `body` as sent with r's Content-Type.
bool ParseBodyText(Request& r, std::string_view body);
// The same for an upload's temporary file, read in pieces: the fields go to r.form (a field
// above 1 MiB, or an urlencoded body above 8 MiB, makes the form unreadable) and each file part
// to a temporary file of its own next to `path` (FormFile::content_file), so no part is held in
// memory whatever its size.
bool ParseBodyFile(Request& r, const std::string& path);

}  // namespace pos::server
