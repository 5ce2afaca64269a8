#include "server/server.h"

// The HTTP front runs on libmicrohttpd: a few polling threads (epoll) read every connection, so
// idle keep-alive connections and clients still sending their headers hold no worker. A request
// whose head and body have arrived suspends its connection and runs on a worker pool; the
// answer resumes it. Requests the options name as answered from memory (static files) run on
// the polling thread itself: no hand-off to a worker and back. Event streams run their provider on
// a pool of their own and suspend the connection whenever nothing is buffered, so they never spin.
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/log.h"
#include "server/compress.h"
#include "server/host_check.h"
#include "server/page_guards.h"
#include "server/request_limits.h"
#include "server/worker_pool.h"

namespace pos::server {

namespace {

using Clock = std::chrono::steady_clock;

// Enough for 64 KiB of headers plus the read and write buffers of one connection.
constexpr size_t kConnectionMemory = 160 * 1024;
constexpr int kBacklog = 1024;
constexpr unsigned kPollingThreads = 4;
// A provider that writes faster than the client reads waits once this much is buffered.
constexpr size_t kStreamBuffer = 256 * 1024;
// Requests running this long are checked for a client that left.
constexpr auto kSlowRequest = std::chrono::milliseconds(500);

bool AsciiEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string SniffContentType(std::string_view body) {
  size_t i = body.find_first_not_of(" \t\r\n");
  if (i != std::string_view::npos && body[i] == '<') return "text/html; charset=utf-8";
  return "text/plain; charset=utf-8";
}

Result<std::pair<std::string, int>> SplitHostPort(std::string_view addr) {
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return Fail("missing port in address " + std::string(addr));
  std::string host(addr.substr(0, colon));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::string_view port_text = addr.substr(colon + 1);
  int port = 0;
  for (char c : port_text) {
    if (c < '0' || c > '9' || port > 65535)
      return Fail("invalid port in address " + std::string(addr));
    port = port * 10 + (c - '0');
  }
  if (port_text.empty() || port > 65535)
    return Fail("invalid port in address " + std::string(addr));
  return std::make_pair(host, port);
}

int LocalPort(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return -1;
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return -1;
}

std::string AddressText(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = {};
  if (!sa) return "";
  if (sa->sa_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a->sin_port));
  }
  if (sa->sa_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(a->sin6_port));
  }
  return "";
}

// The client closed its side (end of stream or reset); pipelined bytes count as present.
bool PeerClosed(int fd) {
  char byte;
  ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Room for every connection the server may hold, within the hard limit.
void RaiseOpenFileLimit(unsigned connections) {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
  rlim_t want = static_cast<rlim_t>(connections) + 512;
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < want) {
    rl.rlim_cur = rl.rlim_max == RLIM_INFINITY ? want : std::min(want, rl.rlim_max);
    setrlimit(RLIMIT_NOFILE, &rl);
  }
}

// What an event stream's provider and the connection share.
struct StreamState {
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu.
  std::string buffer;
  bool finished = false;   // the provider returned
  bool gone = false;       // the client left or the answer ended
  bool aborted = false;    // the provider broke off: no proper end after the buffer
  bool suspended = false;  // the connection waits for data; only then is `conn` resumed
  MHD_Connection* conn = nullptr;
  int fd = -1;
};

// Removes an upload's temporary file when the request ends.
struct TempFile {
  std::string path;
  int fd = -1;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

struct RequestState {
  std::string raw_uri;
  bool head_seen = false;
  bool refused = false;  // an answer was queued before the body was read
  Request req;
  size_t body_limit = 0;
  size_t body_bytes = 0;
  int pending_status = 0;        // a refusal decided while the body was arriving
  bool answer_oversize = false;  // the route answers a body over its limit itself
  size_t dropped = 0;            // body bytes read past the limit
  std::unique_ptr<TempFile> upload;
  MHD_Connection* conn = nullptr;
  int fd = -1;

  std::mutex mu;
  // Guarded by mu.
  bool running = false;  // a worker has it; the connection is suspended
  bool done = false;     // `result` is ready to be queued
  Response result;
  std::shared_ptr<StreamState> stream;
  Clock::time_point started{};
};

// One TCP connection, for the header deadline.
struct ConnState {
  int fd = -1;
  // Guarded by Impl::conns_mu.
  Clock::time_point waiting_since{};  // opened, or the previous answer ended
  bool in_request = false;            // headers complete, answer not yet ended
  bool cut = false;
  std::shared_ptr<RequestState> current;
};

class StreamSink : public StreamWriter {
 public:
  StreamSink(std::shared_ptr<StreamState> state, std::shared_ptr<CancelToken> stop)
      : state_(std::move(state)), stop_(std::move(stop)) {}

  bool Write(std::string_view chunk) override {
    std::unique_lock lock(state_->mu);
    while (state_->buffer.size() > kStreamBuffer && !state_->gone && !stop_->Cancelled()) {
      state_->cv.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (state_->gone || stop_->Cancelled()) return false;
    state_->buffer.append(chunk);
    if (state_->suspended) {
      state_->suspended = false;
      MHD_resume_connection(state_->conn);
    }
    return true;
  }
  void Abort() override {
    std::lock_guard lock(state_->mu);
    state_->aborted = true;
  }
  bool Alive() override {
    if (stop_->Cancelled()) return false;
    std::lock_guard lock(state_->mu);
    return !state_->gone;
  }
  bool Wait(std::chrono::milliseconds d) override {
    auto until = Clock::now() + d;
    std::unique_lock lock(state_->mu);
    while (!state_->gone && !stop_->Cancelled()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return true;
      // Slices: the server's stop token has no way to wake this wait.
      state_->cv.wait_for(lock, std::min(left, std::chrono::milliseconds(100)));
    }
    return false;
  }

 private:
  std::shared_ptr<StreamState> state_;
  std::shared_ptr<CancelToken> stop_;
};

}  // namespace

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Entry entry;
  ServerOptions options;
  std::shared_ptr<CancelToken> stop = std::make_shared<CancelToken>();
  std::unique_ptr<HostAllowList> hosts;
  std::unique_ptr<WorkerPool> handlers;
  std::unique_ptr<WorkerPool> streams;

  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu.
  int listen_fd = -1;
  int port = 0;
  MHD_Daemon* daemon = nullptr;
  bool serving = false;
  bool shutting_down = false;
  int active = 0;  // requests between their request line and the end of their answer
  std::map<uint64_t, std::shared_ptr<RequestState>> running;  // on a worker
  std::map<uint64_t, std::shared_ptr<StreamState>> open_streams;
  uint64_t next_id = 0;

  std::mutex conns_mu;
  std::set<ConnState*> conns;  // guarded by conns_mu

  std::thread watcher;
  bool watcher_stop = false;  // guarded by mu

  ~Impl() {
    if (listen_fd >= 0) ::close(listen_fd);
  }

  // --- libmicrohttpd callbacks (polling threads) ---
  static void* OnRequestLine(void* cls, const char* uri, MHD_Connection* conn);
  static MHD_Result OnAccess(void* cls, MHD_Connection* conn, const char* url, const char* method,
                             const char* version, const char* upload_data, size_t* upload_data_size,
                             void** con_cls);
  static void OnCompleted(void* cls, MHD_Connection* conn, void** con_cls,
                          MHD_RequestTerminationCode toe);
  static void OnConnection(void* cls, MHD_Connection* conn, void** socket_context,
                           MHD_ConnectionNotificationCode toe);

  MHD_Result FirstCall(RequestState& st, MHD_Connection* conn, const char* method);
  MHD_Result Refuse(RequestState& st, int status, std::string_view text,
                    std::string_view allow = "");
  MHD_Result Queue(RequestState& st, Response& w);
  bool AppendBody(RequestState& st, const char* data, size_t n);

  // --- workers ---
  void Run(std::shared_ptr<RequestState> st, bool resumes = true);
  void RunStream(uint64_t id, std::shared_ptr<StreamState> stream, StreamProvider provider);

  void Watch();
  bool Drained(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
  // Stops the library once nothing is active (it must not hold a suspended connection).
  void StopDaemon(std::unique_lock<std::mutex>& lock);
  // Once the library is stopped: no worker is still ending when the process exits.
  void JoinWorkers(Clock::time_point deadline);
};

void* Server::Impl::OnRequestLine(void* cls, const char* uri, MHD_Connection* conn) {
  auto* impl = static_cast<Impl*>(cls);
  auto st = std::make_shared<RequestState>();
  st->raw_uri = uri ? uri : "/";
  st->conn = conn;
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(conn, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  if (info && info->socket_context) {
    std::lock_guard lock(impl->conns_mu);
    static_cast<ConnState*>(info->socket_context)->current = st;
  }
  return st.get();
}

void Server::Impl::OnConnection(void* cls, MHD_Connection* conn, void** socket_context,
                                MHD_ConnectionNotificationCode toe) {
  auto* impl = static_cast<Impl*>(cls);
  if (toe == MHD_CONNECTION_NOTIFY_STARTED) {
    auto* cs = new ConnState();
    if (const auto* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CONNECTION_FD)) {
      cs->fd = info->connect_fd;
    }
    cs->waiting_since = Clock::now();
    *socket_context = cs;
    std::lock_guard lock(impl->conns_mu);
    impl->conns.insert(cs);
    return;
  }
  auto* cs = static_cast<ConnState*>(*socket_context);
  if (!cs) return;
  std::shared_ptr<RequestState> left;
  {
    std::lock_guard lock(impl->conns_mu);
    impl->conns.erase(cs);
    left = std::move(cs->current);
  }
  delete cs;
  *socket_context = nullptr;
}

void Server::Impl::OnCompleted(void* cls, MHD_Connection* conn, void** con_cls,
                               MHD_RequestTerminationCode) {
  auto* impl = static_cast<Impl*>(cls);
  auto* st = static_cast<RequestState*>(*con_cls);
  if (!st) return;
  std::shared_ptr<StreamState> stream;
  {
    std::lock_guard lock(st->mu);
    stream = st->stream;
  }
  if (stream) {
    std::lock_guard lock(stream->mu);
    stream->gone = true;
    stream->cv.notify_all();
  }
  std::shared_ptr<RequestState> keep;  // the request's last owner: it dies after this
  if (const auto* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
      info && info->socket_context) {
    auto* cs = static_cast<ConnState*>(info->socket_context);
    std::lock_guard lock(impl->conns_mu);
    cs->in_request = false;
    cs->waiting_since = Clock::now();
    if (cs->current.get() == st) keep = std::move(cs->current);
  }
  *con_cls = nullptr;
  if (!st->head_seen) return;
  std::lock_guard lock(impl->mu);
  impl->active--;
  // Only a shutdown waits for the count; waking the serving and watching threads on every
  // answer would cost two needless thread switches per request.
  if (impl->shutting_down) impl->cv.notify_all();
}

MHD_Result Server::Impl::OnAccess(void* cls, MHD_Connection* conn, const char*, const char* method,
                                  const char*, const char* upload_data, size_t* upload_data_size,
                                  void** con_cls) {
  auto* impl = static_cast<Impl*>(cls);
  auto* st = static_cast<RequestState*>(*con_cls);
  if (!st) return MHD_NO;
  if (!st->head_seen) {
    st->head_seen = true;
    // Counted from here on: the library reports the end of every request it has shown us,
    // but not of one whose head never came.
    {
      std::lock_guard lock(impl->mu);
      impl->active++;
    }
    if (const auto* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        info && info->socket_context) {
      std::lock_guard lock(impl->conns_mu);
      static_cast<ConnState*>(info->socket_context)->in_request = true;
    }
    return impl->FirstCall(*st, conn, method);
  }
  if (*upload_data_size > 0) {
    size_t n = *upload_data_size;
    *upload_data_size = 0;
    if (st->refused) return MHD_YES;
    // The library answers only once the body is in: a body that outgrows the limit is read
    // on and dropped, and a client that keeps sending far beyond it is cut off. A route that
    // answers an oversize body in its own page (its sender admitted before the body) reads to
    // the end, however long: a chunked upload gets the answer one with a length gets.
    if (st->pending_status) {
      st->dropped += n;
      if (st->answer_oversize) return MHD_YES;
      return st->dropped > st->body_limit ? MHD_NO : MHD_YES;
    }
    if (st->body_bytes + n > st->body_limit) {
      st->pending_status = 413;
      st->req.body.clear();
      st->req.body.shrink_to_fit();
      st->upload.reset();
      return MHD_YES;
    }
    if (!impl->AppendBody(*st, upload_data, n)) {
      st->pending_status = 500;
      st->upload.reset();
    }
    return MHD_YES;
  }
  if (st->refused) return MHD_YES;
  if (st->pending_status == 413 && st->answer_oversize) {
    st->pending_status = 0;
    st->req.body_too_large = true;
    st->req.body_file.clear();
  }
  if (st->pending_status == 413) return impl->Refuse(*st, 413, "Solicitud demasiado grande");
  if (st->pending_status) return impl->Refuse(*st, 500, "Error interno del servidor");
  std::shared_ptr<RequestState> self;
  {
    std::unique_lock lock(st->mu);
    if (st->done) {
      st->done = false;
      Response w = std::move(st->result);
      lock.unlock();
      return impl->Queue(*st, w);
    }
    if (st->running) return MHD_YES;
    st->running = true;
  }
  if (const auto* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
      info && info->socket_context) {
    std::lock_guard lock(impl->conns_mu);
    self = static_cast<ConnState*>(info->socket_context)->current;
  }
  if (!self || self.get() != st) return MHD_NO;
  if (impl->options.answer_inline && impl->options.answer_inline(st->req)) {
    impl->Run(self, false);
    std::unique_lock lock(st->mu);
    st->done = false;
    Response w = std::move(st->result);
    lock.unlock();
    return impl->Queue(*st, w);
  }
  MHD_suspend_connection(conn);
  impl->handlers->Post([weak = impl->weak_from_this(), self] {
    if (auto impl = weak.lock()) impl->Run(self);
  });
  return MHD_YES;
}

MHD_Result Server::Impl::FirstCall(RequestState& st, MHD_Connection* conn, const char* method) {
  Request& r = st.req;
  r.method = method ? method : "GET";
  // HEAD is GET without a body (libmicrohttpd leaves the body out): a handler never sees HEAD,
  // so a route that only takes POST never runs for it.
  if (r.method == "HEAD") r.method = "GET";
  std::string_view uri = st.raw_uri;
  size_t q = uri.find('?');
  std::string_view raw_path = uri.substr(0, q);
  if (q != std::string_view::npos) r.raw_query = std::string(uri.substr(q + 1));
  auto decoded = Unescape(raw_path, false);
  r.path = decoded ? std::move(*decoded) : std::string(raw_path);
  if (r.path.empty()) r.path = "/";
  ParseURLEncoded(r.raw_query, r.query);
  MHD_get_connection_values(
      conn, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
        static_cast<Headers*>(cls)->emplace(key ? key : "", value ? value : "");
        return MHD_YES;
      },
      &r.headers);
  if (const auto* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
    r.remote_addr = AddressText(info->client_addr);
  }
  if (const auto* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CONNECTION_FD)) {
    st.fd = info->connect_fd;
  }

  if (st.raw_uri.size() > kMaxHeaderLine) return Refuse(st, 414, "URI demasiado larga");
  if (int status = CheckHeaderLimits(r.headers)) {
    return Refuse(st, status, "Encabezados demasiado grandes");
  }
  if (hosts && !hosts->Allows(r.Header("Host"))) {
    return Refuse(st, 421, "Host no permitido");
  }
  if (r.method == "OPTIONS") {
    // Answered here: no handler acts on a preflight, and no CORS header lets another site in.
    return Refuse(st, 204, "", "GET, HEAD, POST, OPTIONS");
  }
  DeclaredLength declared = ContentLengthOf(r.headers);
  if (declared.status) return Refuse(st, declared.status, "Content-Length no válido");
  // Only methods that carry a body can reach an upload route's larger limit; the others skip
  // the second route match.
  const bool may_carry_body = r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
  size_t upload_limit =
      options.body_limit && may_carry_body ? options.body_limit(r.method, r.path) : 0;
  st.body_limit = upload_limit > 0 ? upload_limit : options.max_body_bytes;
  st.answer_oversize =
      upload_limit > 0 && options.answers_oversize && options.answers_oversize(r.method, r.path);
  if (declared.length && *declared.length > st.body_limit) {
    if (st.answer_oversize) {
      // Answered now, before the body: its own page says why, the body is never read.
      r.body_too_large = true;
      r.cancel = std::make_shared<CancelToken>();
      Response w;
      entry(r, w);
      st.refused = true;
      return Queue(st, w);
    }
    return Refuse(st, 413, "Solicitud demasiado grande");
  }
  if (upload_limit > 0 && options.admit_upload) {
    Response refusal;
    if (!options.admit_upload(r, refusal)) {
      st.refused = true;
      return Queue(st, refusal);
    }
  }
  if (upload_limit > 0 && declared.length.value_or(1) > 0) {
    auto file = std::make_unique<TempFile>();
    std::string path = (std::filesystem::temp_directory_path() / "pos-upload-XXXXXX").string();
    file->fd = mkstemp(path.data());
    if (file->fd < 0) {
      log::Printf("http: no temporary file for an upload: {}", std::strerror(errno));
      return Refuse(st, 500, "Error interno del servidor");
    }
    file->path = path;
    r.body_file = path;
    st.upload = std::move(file);
  } else if (declared.length) {
    r.body.reserve(static_cast<size_t>(*declared.length));
  }
  return MHD_YES;
}

bool Server::Impl::AppendBody(RequestState& st, const char* data, size_t n) {
  st.body_bytes += n;
  if (!st.upload) {
    st.req.body.append(data, n);
    return true;
  }
  while (n > 0) {
    ssize_t w = ::write(st.upload->fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      log::Printf("http: writing an upload: {}", std::strerror(errno));
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

MHD_Result Server::Impl::Refuse(RequestState& st, int status, std::string_view text,
                                std::string_view allow) {
  st.refused = true;
  Response w;
  if (status == 204) {
    w.status = 204;
  } else {
    w.Error(text, status);
  }
  if (!allow.empty()) w.Set("Allow", std::string(allow));
  return Queue(st, w);
}

MHD_Result Server::Impl::Queue(RequestState& st, Response& w) {
  MHD_Response* resp = nullptr;
  std::shared_ptr<StreamState> stream;
  {
    std::lock_guard lock(st.mu);
    stream = st.stream;
  }
  std::string content_type = w.Header("Content-Type");
  if (stream) {
    auto* holder = new std::shared_ptr<StreamState>(stream);
    resp = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, 16 * 1024,
        [](void* cls, uint64_t, char* buf, size_t max) -> ssize_t {
          auto& s = **static_cast<std::shared_ptr<StreamState>*>(cls);
          std::lock_guard lock(s.mu);
          if (!s.buffer.empty()) {
            size_t n = std::min(max, s.buffer.size());
            std::memcpy(buf, s.buffer.data(), n);
            s.buffer.erase(0, n);
            s.cv.notify_all();
            return static_cast<ssize_t>(n);
          }
          if (s.gone || s.aborted) return MHD_CONTENT_READER_END_WITH_ERROR;
          if (s.finished) return MHD_CONTENT_READER_END_OF_STREAM;
          // Nothing to send yet: the provider's next write resumes the connection.
          s.suspended = true;
          MHD_suspend_connection(s.conn);
          return 0;
        },
        holder, [](void* cls) { delete static_cast<std::shared_ptr<StreamState>*>(cls); });
  } else if (const auto& file = w.File()) {
    // The library reads the span from its own copy of the descriptor and closes that one.
    int fd = ::dup(file->Fd());
    if (fd < 0) return MHD_NO;
    resp = MHD_create_response_from_fd_at_offset64(file->Length(), fd, file->Offset());
    if (!resp) ::close(fd);
  } else if (w.status == 304) {
    // The library writes a Content-Length on every answer it frames; on a 304 it may only be
    // the full answer's, which the handler tells, and no body is sent either way.
    uint64_t full = 0;
    std::string length = w.Header("Content-Length");
    bool known = !length.empty() && length.size() <= 18 &&
                 length.find_first_not_of("0123456789") == std::string::npos;
    if (known) full = std::stoull(length);
    resp = MHD_create_response_from_callback(
        known ? full : MHD_SIZE_UNKNOWN, 1024,
        [](void*, uint64_t, char*, size_t) -> ssize_t { return MHD_CONTENT_READER_END_OF_STREAM; },
        nullptr, nullptr);
    // Without it the answer goes out in the 1.0 form, which needs no length, and closes.
    if (resp && !known) MHD_set_response_options(resp, MHD_RF_HTTP_1_0_SERVER, MHD_RO_END);
  } else {
    if (content_type.empty() && !w.body.empty()) content_type = SniffContentType(w.body);
    auto* body = new std::string(std::move(w.body));
    resp = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void* cls) { delete static_cast<std::string*>(cls); }, body);
    if (!resp) delete body;
  }
  if (!resp) return MHD_NO;
  AddPageGuards(w, content_type);
  for (const auto& [k, v] : w.headers) {
    if (AsciiEqual(k, "Content-Type") || AsciiEqual(k, "Content-Length") ||
        AsciiEqual(k, "Transfer-Encoding")) {
      continue;
    }
    // Keep-alive is the default; only "close" means something to the library.
    if (AsciiEqual(k, "Connection") && !AsciiEqual(v, "close")) continue;
    MHD_add_response_header(resp, k.c_str(), v.c_str());
  }
  if (!content_type.empty()) MHD_add_response_header(resp, "Content-Type", content_type.c_str());
  bool closing;
  {
    std::lock_guard lock(mu);
    closing = shutting_down;
  }
  if (closing) MHD_add_response_header(resp, "Connection", "close");
  MHD_Result rc = MHD_queue_response(st.conn, static_cast<unsigned>(w.status), resp);
  MHD_destroy_response(resp);
  return rc;
}

// On a worker, or on the polling thread for an answer from memory (`resumes` false).
void Server::Impl::Run(std::shared_ptr<RequestState> st, bool resumes) {
  Request& r = st->req;
  if (!st->upload) ParseBody(r);
  r.cancel = std::make_shared<CancelToken>();
  uint64_t id;
  {
    std::lock_guard lock(mu);
    id = ++next_id;
    if (shutting_down) r.cancel->Cancel();
    running.emplace(id, st);
  }
  {
    std::lock_guard lock(st->mu);
    st->started = Clock::now();
  }

  Response w;
  try {
    entry(r, w);
  } catch (const std::exception& e) {
    log::Printf("http: panic serving {} {}: {}", r.method, r.path, e.what());
    w = Response();
    w.Error("Error interno del servidor", 500);
  } catch (...) {
    log::Printf("http: panic serving {} {}", r.method, r.path);
    w = Response();
    w.Error("Error interno del servidor", 500);
  }
  {
    std::lock_guard lock(mu);
    running.erase(id);
  }

  std::shared_ptr<StreamState> stream;
  StreamProvider provider;
  if (w.IsStream()) {
    stream = std::make_shared<StreamState>();
    stream->conn = st->conn;
    stream->fd = st->fd;
    provider = w.Provider();
  } else if (!w.body.empty() && w.body.size() >= kCompressFrom &&
             !w.headers.contains("Content-Encoding") &&
             // A span counts bytes of the uncompressed body.
             !w.headers.contains("Content-Range") &&
             CompressibleType(w.Header("Content-Type").empty() ? SniffContentType(w.body)
                                                               : w.Header("Content-Type")) &&
             AcceptsGzip(r.Header("Accept-Encoding"))) {
    if (w.Header("Content-Type").empty()) w.Set("Content-Type", SniffContentType(w.body));
    if (auto packed = Gzip(w.body)) {
      w.body = std::move(*packed);
      w.Set("Content-Encoding", "gzip");
    }
    w.Add("Vary", "Accept-Encoding");
  }
  {
    std::lock_guard lock(st->mu);
    st->result = std::move(w);
    st->stream = stream;
    st->done = true;
    st->running = false;
    if (resumes) MHD_resume_connection(st->conn);
  }
  if (stream) {
    uint64_t sid;
    {
      std::lock_guard lock(mu);
      sid = ++next_id;
      open_streams.emplace(sid, stream);
    }
    streams->Post([weak = weak_from_this(), sid, stream, provider] {
      if (auto impl = weak.lock()) impl->RunStream(sid, stream, provider);
    });
  }
}

void Server::Impl::RunStream(uint64_t id, std::shared_ptr<StreamState> stream,
                             StreamProvider provider) {
  StreamSink sink(stream, stop);
  try {
    provider(sink);
  } catch (const std::exception& e) {
    log::Printf("http: panic in a stream: {}", e.what());
  } catch (...) {
    log::Print("http: panic in a stream");
  }
  {
    std::lock_guard lock(stream->mu);
    stream->finished = true;
    if (stream->suspended) {
      stream->suspended = false;
      MHD_resume_connection(stream->conn);
    }
  }
  std::lock_guard lock(mu);
  open_streams.erase(id);
  if (shutting_down) cv.notify_all();
}

// Enforces the header deadline and notices clients that left while their request runs: the
// library does not watch a suspended connection.
void Server::Impl::Watch() {
  auto tick = std::clamp(options.header_read_timeout / 4, std::chrono::milliseconds(20),
                         std::chrono::milliseconds(250));
  std::unique_lock lock(mu);
  while (!watcher_stop) {
    cv.wait_for(lock, tick);
    if (watcher_stop) break;
    auto now = Clock::now();
    std::vector<std::shared_ptr<RequestState>> slow;
    for (const auto& [id, st] : running) {
      if (!st->req.cancel->Cancelled()) slow.push_back(st);
    }
    std::vector<std::shared_ptr<StreamState>> waiting;
    for (const auto& [id, s] : open_streams) waiting.push_back(s);
    lock.unlock();

    {
      std::lock_guard cl(conns_mu);
      for (ConnState* cs : conns) {
        if (!cs->in_request && !cs->cut && cs->fd >= 0 &&
            now - cs->waiting_since > options.header_read_timeout) {
          // The polling thread sees the end of stream and closes the connection.
          ::shutdown(cs->fd, SHUT_RDWR);
          cs->cut = true;
        }
      }
    }
    for (const auto& st : slow) {
      std::lock_guard sl(st->mu);
      // Only while the worker holds it is the connection suspended, so its socket stays open.
      if (st->running && now - st->started >= kSlowRequest && st->fd >= 0 && PeerClosed(st->fd)) {
        st->req.cancel->Cancel();
      }
    }
    for (const auto& s : waiting) {
      std::lock_guard sl(s->mu);
      if (s->suspended && !s->gone && s->fd >= 0 && PeerClosed(s->fd)) {
        s->gone = true;
        s->cv.notify_all();
      }
    }
    lock.lock();
  }
}

bool Server::Impl::Drained(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
  return cv.wait_until(lock, deadline, [&] { return active == 0 && open_streams.empty(); });
}

void Server::Impl::StopDaemon(std::unique_lock<std::mutex>& lock) {
  if (!daemon) return;
  MHD_Daemon* d = daemon;
  daemon = nullptr;
  // Its polling threads call back into code that takes `mu`.
  lock.unlock();
  MHD_stop_daemon(d);
  lock.lock();
}

void Server::Impl::JoinWorkers(Clock::time_point deadline) {
  const bool handlers_joined = handlers->Join(deadline);
  const bool streams_joined = streams->Join(deadline);
  if (!handlers_joined || !streams_joined) {
    log::Print("http: a worker was still running at the shutdown limit");
  }
}

bool StaticFolderRequest(const Request& r) {
  return r.method == "GET" && (r.path.starts_with("/static/") || r.path.starts_with("/tema/"));
}

Result<std::unique_ptr<Server>> Server::New(std::shared_ptr<module::Registry> registry,
                                            std::span<module::Module* const> app_modules,
                                            std::span<module::HTTPModule* const> http_modules,
                                            ServerOptions options) {
  if (!registry) return Fail("registry is nil");
  auto mux = std::make_shared<Router>();
  if (auto st = RegisterModules(*registry, app_modules); !st) return std::unexpected(st.error());
  if (auto st = RegisterHTTPModules(*mux, *registry, http_modules); !st) {
    return std::unexpected(st.error());
  }
  // Without the login service every guarded route would be open: refuse to start instead.
  auto sessions = registry->Resolve<SessionSource>();
  if (!sessions) return Fail("resolving auth service", sessions.error());
  auto frontend = std::make_shared<Frontend>(mux, *sessions);
  // The composed till always checks Host, and reads large bodies only where a route takes
  // uploads.
  options.check_host = true;
  options.body_limit = [mux](std::string_view method, std::string_view path) {
    return mux->UploadLimit(method, path);
  };
  options.admit_upload = [frontend](const Request& r, Response& w) {
    return frontend->Admit(r, w);
  };
  options.answers_oversize = [mux](std::string_view method, std::string_view path) {
    return mux->AnswersOversize(method, path);
  };
  options.answer_inline = StaticFolderRequest;
  auto server = std::make_unique<Server>(
      [frontend](Request& r, Response& w) { frontend->Serve(r, w); }, options);
  server->registry_ = std::move(registry);
  return server;
}

Server::Server(Entry entry, ServerOptions options) : impl_(std::make_shared<Impl>()) {
  impl_->entry = std::move(entry);
  impl_->options = options;
  int threads = options.threads > 0 ? options.threads : 48;
  impl_->handlers = std::make_unique<WorkerPool>(threads);
  impl_->streams = std::make_unique<WorkerPool>(threads);
}

Server::~Server() {
  std::unique_lock lock(impl_->mu);
  bool started = impl_->daemon != nullptr;
  lock.unlock();
  bool drained = true;
  if (started) {
    (void)Shutdown();
    lock.lock();
    // A handler past the shutdown limit still gets its answer out, within reason; one that
    // never returns keeps the library running (stopping it would free a suspended connection).
    drained = impl_->Drained(lock, Clock::now() + std::chrono::seconds(30));
    if (drained) impl_->StopDaemon(lock);
    lock.unlock();
  }
  // Drained, the workers are only leaving the tasks that answered.
  impl_->JoinWorkers(drained ? Clock::now() + impl_->options.shutdown_limit : Clock::now());
  std::thread watcher;
  lock.lock();
  impl_->watcher_stop = true;
  impl_->cv.notify_all();
  watcher = std::move(impl_->watcher);
  lock.unlock();
  if (watcher.joinable()) watcher.join();
}

namespace {

// A listen that failed, in the owner's words: what is wrong with server.host or server.port and
// what to do. The C library's words go to the log.
Error ListenRefusal(std::string_view host, int port, int err, const char* cause) {
  log::Printf("[servidor] listen tcp {}:{}: {}", host, port, cause);
  std::string text;
  if (err == EADDRINUSE) {
    text = fmt::format(
        "El puerto {} ya está en uso: cierre el otro programa o cambie server.port "
        "en setup.json",
        port);
  } else if (err == EACCES) {
    text = fmt::format(
        "El puerto {} está reservado al administrador del sistema: use un puerto "
        "desde 1024 en server.port de setup.json",
        port);
  } else if (err == EADDRNOTAVAIL || err == 0) {
    text = fmt::format(
        "La dirección {} no es de este equipo: cambie server.host en setup.json "
        "(o déjelo vacío)",
        host);
  } else {
    text = fmt::format(
        "No se pudo abrir el puerto {} en {}: revise server.host y server.port en "
        "setup.json",
        port, host.empty() ? "todas las direcciones" : host);
  }
  return Error(std::move(text), ErrForOwner());
}

}  // namespace

Result<int> Server::Listen(std::string_view host, int port) {
  std::string h = host.empty() ? "0.0.0.0" : std::string(host);
  auto fail = [&](int err) {
    return std::unexpected(ListenRefusal(host, port, err, std::strerror(err)));
  };
  RaiseOpenFileLimit(impl_->options.max_connections);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* list = nullptr;
  if (int rc = getaddrinfo(h.c_str(), std::to_string(port).c_str(), &hints, &list); rc != 0) {
    return std::unexpected(ListenRefusal(host, port, 0, gai_strerror(rc)));
  }
  // IPv4 first: "localhost" then listens where every client of the shop tries first.
  std::vector<addrinfo*> candidates;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family == AF_INET) candidates.push_back(a);
  }
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family != AF_INET) candidates.push_back(a);
  }
  int fd = -1, err = EADDRNOTAVAIL;
  for (addrinfo* a : candidates) {
    if (fd >= 0) break;
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    // SO_REUSEADDR only: a second server on a port already serving must fail to start.
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, kBacklog) != 0) {
      err = errno;
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  if (fd < 0) return fail(err);
  int bound = LocalPort(fd);
  std::lock_guard lock(impl_->mu);
  if (impl_->listen_fd >= 0) ::close(impl_->listen_fd);
  impl_->listen_fd = fd;
  impl_->port = bound;
  if (impl_->options.check_host) impl_->hosts = std::make_unique<HostAllowList>(h);
  return bound;
}

Status Server::Serve() {
  std::unique_lock lock(impl_->mu);
  if (impl_->listen_fd < 0 && !impl_->daemon) return Fail("http: server not listening");
  if (impl_->shutting_down) return Fail("http: Server closed");
  if (impl_->serving) return Fail("http: server already serving");
  Impl* impl = impl_.get();
  const ServerOptions& o = impl_->options;
  unsigned idle = static_cast<unsigned>(std::max<int64_t>(1, o.idle_timeout.count()));
  impl_->daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr,
      nullptr, &Impl::OnAccess, impl, MHD_OPTION_LISTEN_SOCKET, impl_->listen_fd,
      MHD_OPTION_THREAD_POOL_SIZE, kPollingThreads, MHD_OPTION_CONNECTION_LIMIT, o.max_connections,
      MHD_OPTION_CONNECTION_TIMEOUT, idle, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
      MHD_OPTION_URI_LOG_CALLBACK, &Impl::OnRequestLine, impl, MHD_OPTION_NOTIFY_COMPLETED,
      &Impl::OnCompleted, impl, MHD_OPTION_NOTIFY_CONNECTION, &Impl::OnConnection, impl,
      MHD_OPTION_END);
  if (!impl_->daemon) {
    return Fail(Error(fmt::format("No se pudo empezar a atender en el puerto {}: vuelva a iniciar "
                                  "el programa",
                                  impl_->port),
                      ErrForOwner()));
  }
  impl_->listen_fd = -1;  // the library owns it now
  impl_->serving = true;
  std::shared_ptr<Impl> keep = impl_;
  impl_->watcher = std::thread([keep] { keep->Watch(); });
  impl_->cv.wait(lock, [&] { return impl_->shutting_down; });
  return Fail("http: Server closed");
}

Status Server::ListenAndServe(std::string_view addr) {
  auto hp = SplitHostPort(addr);
  if (!hp) return std::unexpected(hp.error());
  if (auto bound = Listen(hp->first, hp->second); !bound) return std::unexpected(bound.error());
  return Serve();
}

Status Server::Shutdown() {
  auto deadline = Clock::now() + impl_->options.shutdown_limit;
  std::unique_lock lock(impl_->mu);
  impl_->shutting_down = true;
  impl_->cv.notify_all();
  impl_->stop->Cancel();
  for (auto& [id, st] : impl_->running) st->req.cancel->Cancel();
  if (!impl_->daemon) return Ok();
  // No new connections; the kernel refuses them once the listening socket is closed.
  if (MHD_socket fd = MHD_quiesce_daemon(impl_->daemon); fd != MHD_INVALID_SOCKET) ::close(fd);
  // Idle connections go at once; those with a request in progress finish it first.
  {
    std::lock_guard cl(impl_->conns_mu);
    for (ConnState* cs : impl_->conns) {
      if (!cs->in_request && !cs->cut && cs->fd >= 0) {
        ::shutdown(cs->fd, SHUT_RDWR);
        cs->cut = true;
      }
    }
  }
  if (!impl_->Drained(lock, deadline)) return Fail("context deadline exceeded");
  impl_->StopDaemon(lock);
  lock.unlock();
  impl_->JoinWorkers(deadline);
  return Ok();
}

}  // namespace pos::server
