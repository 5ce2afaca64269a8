// What compression costs a page: time to the first byte and to the whole answer of the selling
// page over loopback, with the Accept-Encoding a browser sends and without one; and the gzip
// levels themselves on that page. The page is the selling screen's template text (its real
// size and markup), served by a handler as the till serves it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "server/compress.h"
#include "server/server.h"

namespace pos {
namespace {

std::string PosPage() {
  std::ifstream in(std::string(POS_SOURCE_DIR) + "/templates/pos.html");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A page with a product grid: the template plus 300 product cards.
std::string LargePosPage() {
  std::string page = PosPage();
  std::string grid;
  for (int i = 0; i < 300; i++) {
    grid += "<button class=\"product-card\" hx-post=\"/pos/cart/add\" hx-vals='{\"id\":\"p-" +
            std::to_string(i) + "\"}' hx-target=\"#cart\"><span class=\"name\">Producto " +
            std::to_string(i) + " sabor surtido</span><span class=\"price\">$" +
            std::to_string(990 + i * 10) + "</span></button>\n";
  }
  size_t at = page.rfind("</body>");
  page.insert(at == std::string::npos ? page.size() : at, grid);
  return page;
}

struct PageServer {
  explicit PageServer(std::string page)
      : srv(
            [page = std::move(page)](server::Request&, server::Response& w) {
              w.Set("Content-Type", "text/html; charset=utf-8");
              w.body = page;
            },
            server::ServerOptions{}) {
    auto bound = srv.Listen("127.0.0.1", 0);
    port = bound ? *bound : 0;
    serving = std::async(std::launch::async, [this] { return srv.Serve(); });
  }
  ~PageServer() {
    (void)srv.Shutdown();
    serving.wait();
  }
  server::Server srv;
  int port = 0;
  std::future<Status> serving;
};

// One request on a fresh connection: seconds to the first byte and to the end.
std::pair<double, double> TimeRequest(int port, const std::string& request, size_t* bytes) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  auto start = std::chrono::steady_clock::now();
  (void)!write(fd, request.data(), request.size());
  double first = 0;
  size_t total = 0;
  char buf[65536];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    if (total == 0) {
      first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    total += static_cast<size_t>(n);
  }
  double end = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(fd);
  *bytes = total;
  return {first, end};
}

void RunTTFB(benchmark::State& state, const std::string& page, bool browser_accept) {
  PageServer s(page);
  // The browser's headers on both; only Accept-Encoding differs.
  std::string request = std::string("GET /pos HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
                        (browser_accept ? "Accept-Encoding: gzip, deflate, br\r\n" : "") +
                        "Cookie: pos-session=bench\r\nConnection: close\r\n\r\n";
  double first_sum = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    auto [first, end] = TimeRequest(s.port, request, &bytes);
    first_sum += first;
    state.SetIterationTime(end);
  }
  state.counters["ttfb_ms"] = 1000 * first_sum / static_cast<double>(state.iterations());
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.counters["page_bytes"] = static_cast<double>(page.size());
}

void BM_PosPageTTFB_Identity(benchmark::State& state) {
  RunTTFB(state, PosPage(), false);
}
void BM_PosPageTTFB_BrowserAccept(benchmark::State& state) {
  RunTTFB(state, PosPage(), true);
}
void BM_LargePosPageTTFB_Identity(benchmark::State& state) {
  RunTTFB(state, LargePosPage(), false);
}
void BM_LargePosPageTTFB_BrowserAccept(benchmark::State& state) {
  RunTTFB(state, LargePosPage(), true);
}
BENCHMARK(BM_PosPageTTFB_Identity)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosPageTTFB_BrowserAccept)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargePosPageTTFB_Identity)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargePosPageTTFB_BrowserAccept)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GzipPosPage(benchmark::State& state) {
  std::string page = LargePosPage();
  size_t out = 0;
  for (auto _ : state) {
    auto packed = server::Gzip(page, static_cast<int>(state.range(0)));
    out = packed ? packed->size() : 0;
    benchmark::DoNotOptimize(packed);
  }
  state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(page.size());
}
BENCHMARK(BM_GzipPosPage)->Arg(1)->Arg(5)->Arg(6)->Arg(9)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pos
