/*
 * Runs HTTP exchanges over libcurl. Each call builds its own easy handle, and a Transfer on the
 * call's stack carries state between the curl callbacks and the code that judges the outcome once
 * the transfer ends. Plain calls gather the body, or feed it to a sink, under a size cap; streams
 * pass status and data to the caller's callbacks. The calls that follow redirects repeat these
 * single exchanges hop by hop, with a check before each. Between calls a client keeps its options
 * and, if asked for, a cookie store that its transfers share.
 */
#include "platform/httpclient/httpclient.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <mutex>
#include <stdexcept>

#include "base/log.h"
#include "platform/httpclient/url.h"

namespace pos::httpclient {
namespace {

// Header names compare without regard to case. Just A to Z are folded, whatever the locale; other
// bytes must match exactly.
bool AsciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Returns a view into the text it was given, so the result is valid for as long as that text is.
// Line ends are cut from the back only.
std::string_view TrimHeaderText(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// A list of request headers freed on every way out.
class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list_); }
  // curl copies the line. A failed append returns null and leaves the old list intact, so list_ is
  // replaced after the test and the destructor can still free what was there.
  void Add(const std::string& line) {
    curl_slist* next = curl_slist_append(list_, line.c_str());
    if (next == nullptr) throw std::bad_alloc();
    list_ = next;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// What the callbacks of one transfer share with the caller.
struct Transfer {
  // Null means the transfer cannot be cancelled.
  const CancelToken* cancel = nullptr;
  // Plain exchange.
  std::string* body = nullptr;
  const std::function<bool(std::string_view)>* sink = nullptr;  // instead of `body`
  // Bytes kept, not bytes arrived: OnBody holds it at or below max_body.
  size_t received = 0;
  size_t max_body = 0;
  bool cut_at_cap = false;
  // Set in both modes when the body passes the cap; cut_at_cap then decides whether Do reports
  // success or an error.
  bool too_large = false;
  bool sink_failed = false;
  // Headers of the latest answer (a redirect or a 1xx starts a new set).
  Headers headers;
  // Stream.
  const StreamCallbacks* callbacks = nullptr;
  // Keeps on_status to one call per stream, and later tells a stream that stalled from one that
  // was not answered.
  bool status_sent = false;
  bool stopped = false;  // a callback asked to stop: not an error
  CURL* easy = nullptr;
};

// curl calls this once per complete header line. The status line starts a new set, the blank line
// closes it, and the lines between are collected. Returning anything but len makes curl give up
// the transfer.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    t->headers.clear();
    return len;
  }
  std::string_view bare = TrimHeaderText(line);
  if (bare.empty()) {
    // End of one answer's headers; a 1xx or a followed redirect may still come before the
    // final one, so only an answer of 200 or more reaches the stream's caller.
    if (t->callbacks != nullptr && !t->status_sent) {
      // curl writes the code through a pointer to long, so an int here would be overrun on
      // platforms where long is wider.
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      // Streams do not let curl follow redirects, so a 3xx gets through here too;
      // StreamFollowingRedirects depends on seeing it.
      if (code >= 200) {
        t->status_sent = true;
        if (t->callbacks->on_status &&
            !t->callbacks->on_status(static_cast<int>(code), t->headers)) {
          // curl will report this abort as a write error, so the flag is what lets Stream return
          // Ok.
          t->stopped = true;
          return 0;
        }
      }
    }
    return len;
  }
  const size_t colon = bare.find(':');
  if (colon != std::string_view::npos) {
    t->headers.push_back(Header{std::string(TrimHeaderText(bare.substr(0, colon))),
                                std::string(TrimHeaderText(bare.substr(colon + 1)))});
  }
  return len;
}

// Stream data goes straight to the callback, with no cap. For plain calls, returning less than len
// ends the transfer, and the flags set on the way tell Do the reason.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (t->callbacks != nullptr) {
    if (t->callbacks->on_data && !t->callbacks->on_data(std::string_view(data, len))) {
      t->stopped = true;
      return 0;
    }
    return len;
  }
  // What is kept of this piece: all of it, or up to the cap when the answer is cut there.
  size_t keep = len;
  // With a cap of 10, 8 bytes kept and a piece of 5, cutting keeps 2 and then stops; without
  // cutting, the whole piece is dropped. A body of exactly 10 bytes passes, as the test is for
  // more than the cap.
  if (t->received + len > t->max_body) {
    t->too_large = true;
    if (!t->cut_at_cap) return 0;
    keep = t->max_body - t->received;
  }
  t->received += keep;
  if (t->sink != nullptr) {
    // keep is 0 when the cap was already reached exactly and more data comes; the sink is not
    // called with an empty piece.
    if (keep > 0 && !(*t->sink)(std::string_view(data, keep))) {
      t->sink_failed = true;
      return 0;
    }
  } else {
    t->body->append(data, keep);
  }
  // A piece kept in part returns 0, which stops the transfer at the cap.
  return keep == len ? len : 0;
}

// A non-zero return makes curl end with CURLE_ABORTED_BY_CALLBACK, which both calls turn into
// ErrCanceled. curl also calls this while no data moves, about once a second, so a cancel can take
// that long to be noticed.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (t->cancel != nullptr && t->cancel->Cancelled()) ? 1 : 0;
}

std::once_flag global_once;

}  // namespace

// If the initialisation throws, call_once does not count it as done and the next call tries again.
void GlobalInit() {
  std::call_once(global_once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw std::runtime_error("curl_global_init failed");
    }
  });
}

// The first match wins when a header is repeated. A missing header and one with an empty value
// both give an empty text.
std::string FindHeader(const Headers& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (AsciiEqualFold(h.name, name)) return h.value;
  }
  return {};
}

// This and the sentinels below are function-local statics: built once on first use, even with
// several threads, and alive until the program exits, so references to them can be kept.
const Error& ErrTimeout() {
  static const Error e("timeout");
  return e;
}
const Error& ErrCanceled() {
  static const Error e("context canceled");
  return e;
}
const Error& ErrBodyTooLarge() {
  static const Error e("response body too large");
  return e;
}
const Error& ErrStalled() {
  static const Error e("stream stalled");
  return e;
}
const Error& ErrBadURL() {
  static const Error e("bad url");
  return e;
}
const Error& ErrCouldNotConnect() {
  static const Error e("could not connect");
  return e;
}
const Error& ErrHostNotFound() {
  static const Error e("host not found");
  return e;
}
const Error& ErrTooManyRedirects() {
  static const Error e("demasiadas redirecciones");
  return e;
}

// The cookie store shared by the transfers of one client, guarded by one mutex.
struct Client::Shared {
  Options options;
  CURLSH* share = nullptr;
  std::mutex mu;

  // Without a cookie jar, share stays null and NewEasy leaves the cookie engine off.
  explicit Shared(Options o) : options(std::move(o)) {
    if (!options.cookie_jar) return;
    share = curl_share_init();
    if (share == nullptr) throw std::bad_alloc();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Unlock);
    // curl hands this address back to Lock and Unlock, so a Shared must stay where it was built.
    // Client holds it through a unique_ptr, which keeps the address the same when the Client is
    // moved.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  // curl refuses to clean up a share that a handle still uses. The handles live inside Do and
  // Stream, so no call may be running when the client is destroyed.
  ~Shared() {
    if (share != nullptr) curl_share_cleanup(share);
  }
  // The kind of data and the access mode are ignored, so two readers also wait for each other.
  static void Lock(CURL*, curl_lock_data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->mu.lock();
  }
  static void Unlock(CURL*, curl_lock_data, void* user) { static_cast<Shared*>(user)->mu.unlock(); }
};

namespace {

// Options common to plain calls and streams.
Easy NewEasy(const Client::Options& options, CURLSH* share, Transfer& t, const std::string& url,
             std::chrono::milliseconds connect_timeout, char* errbuf) {
  // The handle keeps pointers to t and errbuf. Both callers declare them before the Easy, so they
  // are destroyed after it; keep that order.
  Easy easy(curl_easy_init());
  if (!easy) throw std::bad_alloc();
  CURL* h = easy.get();
  t.easy = h;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Threads are ours: no signals for name-resolution time limits.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Any other scheme ends in CURLE_UNSUPPORTED_PROTOCOL. The second option sets the same limit on
  // redirects that curl follows itself.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Zero or less leaves curl's own default limit for connecting.
  if (connect_timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  }
  if (!options.user_agent.empty()) {
    curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  }
  if (!options.verify_tls) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (share != nullptr) {
    curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  // curl calls the progress function only with this at 0; without it, cancelling would have no
  // effect.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  return easy;
}

void AddHeaders(HeaderList& list, const Headers& headers) {
  for (const auto& hd : headers) {
    // "Name:" alone would tell the library to drop its own header; "Name;" sends it empty.
    list.Add(hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value);
  }
}

// "10 s", "2,5 s", "250 ms": a time limit as people read it.
std::string Seconds(std::chrono::milliseconds limit) {
  // Tenths are cut, not rounded: 2500 gives "2,5 s" and 1250 gives "1,2 s". Whole seconds are
  // handled first so that 10000 reads "10 s" and not "10,0 s".
  const auto ms = limit.count();
  if (ms < 1000) return fmt::format("{} ms", ms);
  if (ms % 1000 == 0) return fmt::format("{} s", ms / 1000);
  return fmt::format("{},{} s", ms / 1000, (ms % 1000) / 100);
}

// Why an exchange failed, in the Spanish the callers show. The transfer library's own text
// names the exact cause of the rarer failures (a certificate, a protocol fault); it goes to the
// log only.
std::string Reason(CURLcode code, const char* errbuf, const std::string& where) {
  // The codes named here return fixed words and log nothing; the rest go on to the log below.
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return "no se pudo conectar (el servicio no está escuchando o no se alcanza)";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "no se encontró el servidor por su nombre";
    case CURLE_OPERATION_TIMEDOUT:
      return "sin respuesta a tiempo";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "la dirección no es válida (se esperaba http:// o https://)";
    case CURLE_GOT_NOTHING:
      return "el servidor cerró la conexión sin responder";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return "la conexión se cortó a mitad del intercambio";
    case CURLE_TOO_MANY_REDIRECTS:
      return "demasiadas redirecciones";
    default:
      break;
  }
  // curl does not fill the buffer for every failure. When it is empty, the general text for the
  // code is logged instead.
  std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(code);
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  log::Printf("[http] {}: {} (curl {})", where, detail, static_cast<int>(code));
  if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR ||
      code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_CACERT_BADFILE) {
    return "falló la conexión segura (certificado o TLS; el detalle está en el registro)";
  }
  return fmt::format("falló la conexión (código {}; el detalle está en el registro)",
                     static_cast<int>(code));
}

// A transfer that failed on the way: the message names the exchange, the cause says why (a
// sentinel where callers tell the kinds apart, otherwise the reason itself).
Error TransportError(CURLcode code, const char* errbuf, const std::string& where) {
  // Asked for once and used twice below, because Reason may write a log line and a second call
  // would repeat it.
  const std::string reason = Reason(code, errbuf, where);
  std::string message = fmt::format("{}: {}", where, reason);
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return Error(std::move(message), ErrCouldNotConnect());
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Error(std::move(message), ErrHostNotFound());
    default:
      // The reason alone becomes the cause, so that FailureWords can reach it without the address
      // in front.
      return Error(std::move(message), Error(reason));
  }
}

}  // namespace

Client::Client() : Client(Options{}) {}
Client::Client(Options options) : shared_(std::make_unique<Shared>(std::move(options))) {
  GlobalInit();
}
// The destructor and moves are defined here because unique_ptr needs the complete Shared type to
// delete it.
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Result<Response> Client::Do(const Request& request) const {
  Response res;
  Transfer t;
  t.cancel = request.cancel;
  t.body = &res.body;
  // With a sink the body goes there and the response's own body stays empty.
  if (request.body_sink) t.sink = &request.body_sink;
  t.max_body = request.max_body_bytes;
  t.cut_at_cap = request.cut_at_cap;
  // Zeroed so that Reason can tell whether curl wrote a message.
  char errbuf[CURL_ERROR_SIZE] = {0};
  Easy easy =
      NewEasy(shared_->options, shared_->share, t, request.url, request.connect_timeout, errbuf);
  CURL* h = easy.get();

  HeaderList headers;
  AddHeaders(headers, request.headers);
  // No "Expect: 100-continue" pause before bodies.
  headers.Add("Expect:");
  // The library would label every body as a form; only the caller's type is sent.
  if (request.body && FindHeader(request.headers, "Content-Type").empty()) {
    headers.Add("Content-Type:");
  }
  // curl keeps the pointer and does not copy the list, so headers must live until the transfer is
  // over.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  // Setting HEAD merely as the method name would leave curl waiting for a body that does not come.
  if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || request.body) {
    // Changes the method word alone. A GET with a body needs it too, since setting POSTFIELDS
    // would otherwise make curl send a POST.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // The explicit size lets a body hold zero bytes, which curl would otherwise take as its end.
    // The data is not copied, so the request must outlive the transfer.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
  }
  if (request.timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  }
  if (request.follow_redirects) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  }

  const CURLcode code = curl_easy_perform(h);
  const std::string where = fmt::format("{} {}", request.method, request.url);
  // From here the order matters: stopping in OnBody reaches curl as a plain write error, so the
  // flags in t are read before the general test of the code.
  if (code == CURLE_ABORTED_BY_CALLBACK) return Fail(Error(ErrCanceled()));
  // Reaching the cap in cut mode is a success although curl reports an error; body_cut tells the
  // caller that the body is incomplete.
  if (t.too_large && t.cut_at_cap && !t.sink_failed) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    res.status = static_cast<int>(status);
    res.headers = std::move(t.headers);
    res.body_cut = true;
    return res;
  }
  if (t.too_large) {
    return Fail(Error(fmt::format("{}: la respuesta supera los {} bytes permitidos", where,
                                  request.max_body_bytes),
                      ErrBodyTooLarge()));
  }
  if (t.sink_failed) return Fail(fmt::format("{}: no se pudo guardar la respuesta", where));
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return Fail(Error(fmt::format("{}: sin respuesta en {}", where, Seconds(request.timeout)),
                      ErrTimeout()));
  }
  // Handled here because TransportError has no sentinel for a bad address.
  if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
    return Fail(Error(fmt::format("{}: {}", where, Reason(code, errbuf, where)), ErrBadURL()));
  }
  if (code != CURLE_OK) return Fail(TransportError(code, errbuf, where));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  res.status = static_cast<int>(status);
  res.headers = std::move(t.headers);
  return res;
}

// Blocks until the server ends the answer, a callback stops it, it is cancelled or it fails. No
// limit is set on the total time, since a stream may stay open for long.
Status Client::Stream(const StreamRequest& request, const StreamCallbacks& callbacks) const {
  Transfer t;
  t.cancel = request.cancel;
  t.callbacks = &callbacks;
  char errbuf[CURL_ERROR_SIZE] = {0};
  Easy easy =
      NewEasy(shared_->options, shared_->share, t, request.url, request.connect_timeout, errbuf);
  CURL* h = easy.get();

  HeaderList headers;
  AddHeaders(headers, request.headers);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // After 30 seconds of silence the system probes the peer every 10 seconds, so a dead connection
  // is noticed even when no data is due.
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 10L);
  // Staying below low_speed_bytes per second for this long ends the transfer with the same code as
  // a timeout.
  if (request.low_speed_time.count() > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
  }

  const CURLcode code = curl_easy_perform(h);
  // Tested first because a stop asked for by a callback also leaves an error in code.
  if (t.stopped) return Ok();
  if (code == CURLE_ABORTED_BY_CALLBACK) return Fail(Error(ErrCanceled()));
  const std::string where = fmt::format("GET {}", request.url);
  // The same curl code means two things: after the status was delivered the stream went quiet,
  // before it the server did not answer in time.
  if (code == CURLE_OPERATION_TIMEDOUT && t.status_sent) {
    return Fail(Error(fmt::format("{}: el flujo dejó de recibir datos", where), ErrStalled()));
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return Fail(Error(fmt::format("{}: {}", where, Reason(code, errbuf, where)), ErrTimeout()));
  }
  if (code != CURLE_OK) return Fail(TransportError(code, errbuf, where));
  if (!t.status_sent && callbacks.on_status) {
    // An answer without a final header block cannot happen over HTTP; report it anyway.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    callbacks.on_status(static_cast<int>(status), t.headers);
  }
  return Ok();
}

namespace {

// The loop both followed calls share: `exchange` performs one hop and gives the Location its
// redirect names, or an empty text when its answer is the final one.
template <class Req>
Status FollowHops(Req request, const std::function<Status(const Hop&, Req&)>& check,
                  int max_redirects,
                  const std::function<Result<std::string>(const Req&)>& exchange) {
  // Hop 0 is the request itself. With max_redirects at 3, hops 0 to 3 are sent, and a redirect
  // from hop 3 fails here before any check or exchange.
  for (int number = 0;; ++number) {
    if (number > max_redirects) return Fail(Error(ErrTooManyRedirects()));
    Req hop = request;  // what the hook adds stays on this hop
    if (check) {
      // Runs before anything is sent on this hop. It may change the hop's copy, or refuse it, and
      // its error is then returned unchanged.
      if (auto st = check(Hop{number, request.url}, hop); !st) return st;
    }
    auto location = exchange(hop);
    if (!location) return std::unexpected(location.error());
    if (location->empty()) return Ok();
    // A relative Location is resolved against the address before the hook's changes. Only the
    // address moves on: the caller's other settings are sent again on the next hop.
    request.url = ResolveReference(request.url, *location);
  }
}

}  // namespace

Result<Response> Client::GetFollowingRedirects(Request request, const HopCheck& check,
                                               int max_redirects) const {
  // curl must not follow by itself, or the check would miss the hops in between.
  request.follow_redirects = false;
  Response final_answer;
  auto st = FollowHops<Request>(std::move(request), check, max_redirects,
                                [&](const Request& hop) -> Result<std::string> {
                                  auto res = Do(hop);
                                  if (!res) return std::unexpected(res.error());
                                  std::string location = res->Header("Location");
                                  // A redirect status without a Location has nowhere to go, so it
                                  // counts as the final answer.
                                  if (IsRedirect(res->status) && !location.empty()) return location;
                                  final_answer = std::move(*res);
                                  return std::string();
                                });
  if (!st) return std::unexpected(st.error());
  return final_answer;
}

Status Client::StreamFollowingRedirects(StreamRequest request, const StreamCallbacks& callbacks,
                                        const StreamHopCheck& check, int max_redirects) const {
  return FollowHops<StreamRequest>(
      std::move(request), check, max_redirects,
      [&](const StreamRequest& hop) -> Result<std::string> {
        std::string location;
        StreamCallbacks hop_callbacks;
        hop_callbacks.on_status = [&](int status, const Headers& headers) {
          if (IsRedirect(status)) location = FindHeader(headers, "Location");
          // Returning false ends this hop at its headers, so the redirect's body does not reach
          // on_data. Stream reports that stop as Ok, and the Location sends the loop on.
          if (!location.empty()) return false;  // followed: the caller never sees it
          // If the caller stops here, Stream also returns Ok, but location is empty and the loop
          // ends. A missing on_status means carry on.
          return callbacks.on_status ? callbacks.on_status(status, headers) : true;
        };
        hop_callbacks.on_data = callbacks.on_data;
        if (auto st = Stream(hop, hop_callbacks); !st) return std::unexpected(st.error());
        return location;
      });
}

}  // namespace pos::httpclient
