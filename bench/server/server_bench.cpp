// Requests per second through the whole stack (socket, front chain, router, handler) on
// loopback, measured with wrk and 8 connections sending the browser's headers: a small rendered
// partial next to a trivial handler on the same server. The in-process cases show what the
// stack costs without sockets.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include "base/json.h"
#include "handler/common/view/view.h"
#include "server/server.h"

namespace pos {
namespace {

// The names in the braces have to match the keys of CartModel. The Items section is repeated for
// each element of that array, and inside it Total is the line's own total, not the cart's.
constexpr std::string_view kCartPartial = R"tmpl({{%AUTOESCAPE context="HTML"}}
<div id="cart" class="cart">
  <ul>
  {{#Items}}<li data-id="{{Id}}"><span>{{Name}}</span> <span>x{{Qty}}</span> <b>{{Total:x-money}}</b></li>
  {{/Items}}
  </ul>
  <div class="total">Total: {{Total:x-money}}</div>
  <a href="/pos/checkout?cart={{CartId:u}}" hx-get="/pos/checkout">Pagar</a>
</div>
)tmpl";

// Every lookup fails, so all requests run without a session, and the session cookie that wrk sends
// changes nothing.
class NoSessions : public server::SessionSource {
 public:
  Result<server::Session> SessionFromRequest(const server::Request&) const override {
    return Fail("http: named cookie not present");
  }
};

// The cart total is the sum of the lines: 120000 * (1 + 2 + 3 + 4 + 5) = 1800000. The angle
// brackets in the names give the HTML escaping real work to do.
json::Value CartModel() {
  json::Value items = json::Value::array();
  for (int i = 0; i < 5; i++) {
    items.push_back({{"Id", "item-" + std::to_string(i)},
                     {"Name", "Helado <doble> " + std::to_string(i)},
                     {"Qty", i + 1},
                     {"Total", 120000 * (i + 1)}});
  }
  return json::Value{{"Items", items}, {"Total", 1800000}, {"CartId", "default"}};
}

struct Stack {
  Stack() {
    auto built = view::TemplateSet::Build(
        std::vector<view::TemplateSource>{{"partials/cart.html", kCartPartial}});
    templates = *built;
    auto router = std::make_shared<server::Router>();
    // Built once and shared by all requests, so the partial's figures cover the rendering and not
    // the making of the model.
    auto model = std::make_shared<json::Value>(CartModel());
    (void)router->Handle("/bench/plain", [](const server::Request&, server::Response& w) {
      w.Set("Content-Type", "text/plain; charset=utf-8");
      w.body = "ok";
    });
    // A local copy of the pointer lets the handler own the templates by itself, without capturing
    // this.
    auto set = templates;
    (void)router->Handle("/bench/partial",
                         [set, model](const server::Request&, server::Response& w) {
                           view::RenderTemplate(w, *set, "partials/cart.html", *model);
                         });
    (void)router->Handle(
        "/", [](const server::Request& r, server::Response& w) { w.Redirect(r, "/pos", 302); });
    frontend = std::make_shared<server::Frontend>(router, std::make_shared<NoSessions>());
  }
  std::shared_ptr<const view::TemplateSet> templates;
  std::shared_ptr<server::Frontend> frontend;
};

void BM_InProcessPlain(benchmark::State& state) {
  Stack stack;
  for (auto _ : state) {
    // The request goes straight to the front chain and the response comes back by value; making
    // the request is part of the measured time.
    auto w = stack.frontend->Serve(server::NewRequest("GET", "/bench/plain"));
    benchmark::DoNotOptimize(w.body);
  }
}
BENCHMARK(BM_InProcessPlain);

void BM_InProcessPartial(benchmark::State& state) {
  Stack stack;
  for (auto _ : state) {
    auto w = stack.frontend->Serve(server::NewRequest("GET", "/bench/partial"));
    benchmark::DoNotOptimize(w.body);
  }
}
BENCHMARK(BM_InProcessPartial);

// Runs wrk against a real server on loopback; reports wrk's requests per second.
void RunWrk(benchmark::State& state, const std::string& path) {
  Stack stack;
  auto frontend = stack.frontend;
  server::ServerOptions options;  // the pools and limits of production
  server::Server srv([frontend](server::Request& r, server::Response& w) { frontend->Serve(r, w); },
                     options);
  // Port 0 lets the system choose a free port, and the result holds the one it chose.
  auto port = srv.Listen("127.0.0.1", 0);
  if (!port) {
    state.SkipWithError("listen failed");
    return;
  }
  // Serve blocks until the server stops, so it gets a thread of its own. That thread uses srv by
  // reference, so it has to end before this function returns.
  auto serving = std::async(std::launch::async, [&] { return srv.Serve(); });
  // A Serve that has already returned within 200 ms never got going, and its error is reported. A
  // timeout is the good case: the server is still running.
  if (serving.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready) {
    Status st = serving.get();
    state.SkipWithError(("serving failed: " + (st ? "" : st.error().Message())).c_str());
    return;
  }
  double rps = 0;
  for (auto _ : state) {
    std::string cmd =
        "wrk -t2 -c8 -d4s -H 'Accept-Encoding: gzip, deflate, br' -H 'HX-Request: true' "
        "-H 'Cookie: pos-session=bench' http://127.0.0.1:" +
        std::to_string(*port) + path + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
      state.SkipWithError("wrk not available");
      break;
    }
    char line[512];
    while (fgets(line, sizeof line, p)) {
      std::string s(line);
      // The prefix is 13 characters long, and stod skips the blanks after it: "Requests/sec:
      // 51234.56" gives 51234.56. Without such a line rps stays 0.
      if (s.rfind("Requests/sec:", 0) == 0) rps = std::stod(s.substr(13));
    }
    pclose(p);
  }
  // This counter is the result to read; the benchmark's own time is just the length of the wrk
  // run, about 4 seconds.
  state.counters["req_per_s"] = rps;
  (void)srv.Shutdown();
  // Waits for the serving thread to finish before srv and the stack are destroyed.
  serving.wait();
}

void BM_WrkPlain(benchmark::State& state) {
  RunWrk(state, "/bench/plain");
}
void BM_WrkPartial(benchmark::State& state) {
  RunWrk(state, "/bench/partial");
}
// One iteration is already a full wrk run, so the count is fixed instead of letting the library
// repeat it.
BENCHMARK(BM_WrkPlain)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WrkPartial)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace pos
