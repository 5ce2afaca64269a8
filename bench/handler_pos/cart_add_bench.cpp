// Requests per second of adding a product to the cart (the cart panel answer), of the whole
// selling page (GET /pos) and of htmx from /static/ over loopback with 1 and 8 keep-alive
// connections, next to a trivial handler served by the same server and to the smallest
// libmicrohttpd program serving the trivial route's bytes. Every request carries what a
// browser sends (Accept-Encoding, HX-Request where htmx sends it, the session cookie). Compare
// them as ratios within one run; interleave the rounds on a shared machine:
//   handler_pos_bench --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "handler/till/pos/till.h"
#include "minimal_mhd.h"
#include "server/server.h"
#include "server/static_files.h"

namespace {

using pos::handler::testing::Till;

struct Served {
  std::string dir;
  std::string static_dir;
  bool has_htmx = false;
  std::unique_ptr<Till> till;
  std::unique_ptr<pos::server::Server> server;
  std::future<pos::Status> serving;
  int port = 0;
};

Served& Instance() {
  static Served* s = [] {
    auto* out = new Served();
    std::string tmpl = (std::filesystem::temp_directory_path() / "pos-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    out->dir = tmpl;
    pos::handler::testing::TillOptions options;
    options.cached_promotions = true;  // as the program holds them
    auto till = Till::Create(out->dir + "/till", options);
    if (!till) std::abort();
    out->till = std::move(*till);
    pos::domain::Category c;
    c.id = "cat";
    c.name = "Bebidas";
    c.is_active = true;
    pos::domain::Product p;
    p.id = "cafe";
    p.category_id = "cat";
    p.sku = "BEB-1";
    p.name = "Café Espresso";
    p.price = pos::money::Amount(150000);
    p.type = "simple";
    p.is_active = true;
    if (!out->till->categories->Create(c) || !out->till->products->Create(p) ||
        !out->till->OpenShift()) {
      std::abort();
    }
    auto router = out->till->router;
    auto ping = [](const pos::server::Request&, pos::server::Response& w) { w.body = "ok"; };
    if (!router->Handle("/bench/ping", ping) || !router->Handle("/bench/ping-inline", ping)) {
      std::abort();
    }
    // htmx as the program serves it: from the static folder, compressed once at start.
    out->static_dir = out->dir + "/static";
    std::filesystem::create_directories(out->static_dir + "/vendor");
    for (const char* from :
         {"/web/static/vendor/htmx.min.js", "/node_modules/htmx.org/dist/htmx.min.js"}) {
      std::error_code ec;
      if (std::filesystem::copy_file(std::string(POS_SOURCE_DIR) + from,
                                     out->static_dir + "/vendor/htmx.min.js", ec)) {
        out->has_htmx = true;
        break;
      }
    }
    if (!router->Handle("/static/", pos::server::FileServer(out->static_dir, "/static/", true))) {
      std::abort();
    }
    // As the program serves its static folders; the second trivial route is answered the same
    // way, on the thread that read it, so its figure next to the minimal program's is the cost of
    // the front alone, without the hand-off to a worker that every other route takes.
    pos::server::ServerOptions server_options;
    server_options.answer_inline = [](const pos::server::Request& r) {
      return pos::server::StaticFolderRequest(r) || r.path == "/bench/ping-inline";
    };
    out->server = std::make_unique<pos::server::Server>(
        [router](pos::server::Request& r, pos::server::Response& w) { router->Serve(r, w); },
        server_options);
    auto port = out->server->Listen("127.0.0.1", 0);
    if (!port) std::abort();
    out->port = *port;
    out->serving = std::async(std::launch::async, [out] { return out->server->Serve(); });
    return out;
  }();
  return *s;
}

// One keep-alive connection, opened again when the server closes it (as browsers and load
// tools do); reads each answer whole by its Content-Length.
class Client {
 public:
  explicit Client(int port) : port_(port) { Connect(); }
  ~Client() { ::close(fd_); }

  // The status code, or 0 when the exchange failed on a fresh connection too.
  int RoundTrip(const std::string& request) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      int status = Exchange(request);
      if (status != 0) return status;
      Connect();
    }
    return 0;
  }

 private:
  void Connect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  }
  int Exchange(const std::string& request) {
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      return 0;
    }
    buf_.clear();
    size_t header_end = std::string::npos;
    while ((header_end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!ReadMore()) return 0;
    }
    size_t length = 0;
    size_t cl = buf_.find("Content-Length: ");
    if (cl != std::string::npos && cl < header_end) length = std::stoul(buf_.substr(cl + 16));
    while (buf_.size() < header_end + 4 + length) {
      if (!ReadMore()) return 0;
    }
    int status = std::atoi(buf_.c_str() + 9);
    size_t close = buf_.find("Connection: close");
    if (close != std::string::npos && close < header_end) Connect();
    return status;
  }
  bool ReadMore() {
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  int port_;
  int fd_ = -1;
  std::string buf_;
};

// What every request of a browser on the till carries.
constexpr char kBrowser[] =
    "Host: 127.0.0.1\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, br\r\n"
    "Accept-Language: es-CL,es;q=0.9\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/120 Safari/537.36\r\n"
    "Cookie: pos-session=bench\r\n";
// What htmx adds to its own requests.
constexpr char kHtmx[] = "HX-Request: true\r\nHX-Current-URL: http://127.0.0.1/pos\r\n";

void Run(benchmark::State& state, const std::string& request, int port = Instance().port) {
  Client client(port);
  for (auto _ : state) {
    if (int status = client.RoundTrip(request); status != 200) {
      state.SkipWithError(("request failed with status " + std::to_string(status)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

const std::string kPing = std::string("GET /bench/ping HTTP/1.1\r\n") + kBrowser + kHtmx + "\r\n";

void BM_TrivialHandler(benchmark::State& state) {
  Run(state, kPing);
}

// The same handler answered on the polling thread, as static files are.
void BM_TrivialInline(benchmark::State& state) {
  static const std::string request =
      std::string("GET /bench/ping-inline HTTP/1.1\r\n") + kBrowser + kHtmx + "\r\n";
  Run(state, request);
}

// The same request to a libmicrohttpd program that only answers it.
void BM_MinimalMHD(benchmark::State& state) {
  static pos::bench::MinimalMHD* minimal = new pos::bench::MinimalMHD();
  Run(state, kPing, minimal->port());
}

void BM_CartAdd(benchmark::State& state) {
  const std::string body = "product_id=cafe&quantity=1";
  Run(state, std::string("POST /pos/cart/add HTTP/1.1\r\n") + kBrowser + kHtmx +
                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body);
}

void BM_PosPage(benchmark::State& state) {
  Run(state, std::string("GET /pos HTTP/1.1\r\n") + kBrowser + "\r\n");
}

void BM_HtmxStatic(benchmark::State& state) {
  if (!Instance().has_htmx) {
    state.SkipWithError("htmx.min.js not found: run scripts/setup");
    return;
  }
  Run(state, std::string("GET /static/vendor/htmx.min.js HTTP/1.1\r\n") + kBrowser + "\r\n");
}

// Threads are the connections; items_per_second is the requests per second of all of them.
BENCHMARK(BM_TrivialHandler)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TrivialInline)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MinimalMHD)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CartAdd)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PosPage)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HtmxStatic)->Threads(8)->UseRealTime()->MinTime(2.0);

}  // namespace
