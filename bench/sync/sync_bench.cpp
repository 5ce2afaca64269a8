// The central server's intake under load: 50 simulated tills post sale envelopes at once to a
// real "/sync" on loopback (HTTP, key check, JSON, dedupe, one transaction per sale with its
// receipt row), next to 50 threads writing the same rows straight into the same kind of file.
// The last line printed is the ratio of the two rates.
//   sync_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "base/json.h"
#include "handler/centre/sync/sync_handler.h"
#include "platform/db/db.h"
#include "platform/db/migrate.h"
#include "platform/httpclient/httpclient.h"
#include "server/server.h"
#include "sync/sync_receiver.h"

namespace {

using namespace pos;

// One round is 50 * 20 = 1000 sales.
constexpr int kTills = 50;
constexpr int kSalesPerTill = 20;
// Used both as the centre's configured key and as the X-API-Key header of each request, so the two
// always match.
constexpr char kKey[] = "clave-de-banco";

// Shared by all threads, rounds and both benchmarks and never reset, so no sale or event id comes
// up twice in a run and no envelope is a duplicate of an earlier one.
std::atomic<int64_t> next_sale{0};
// Sales per second of the latest BM_RawInserts run; 0 means there is none yet, and Report then
// leaves out the ratio.
double raw_rate = 0;

// A fresh migrated transaction database in its own folder.
struct Centre {
  std::filesystem::path dir;
  db::TxDB db;
  Centre() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sync-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    dir = tmpl;
    auto opened = db::OpenTxDB((dir / "pos-tx.db").string());
    if (!opened || !db::MigrateTx(*opened)) abort();
    db = *opened;
  }
  ~Centre() {
    // The database is closed before its folder goes. With an error_code, remove_all reports a
    // failure instead of throwing out of the destructor.
    db.Close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// A sale of two lines (one with an add-on) paid in cash, as a till sends it.
std::string Envelope(int64_t n, int till) {
  // All ids come from n: for n = 7 the sale is sale-7, its lines sale-7-l0 and sale-7-l1, the
  // add-on sale-7-a0, the payment sale-7-p0 and the event ev-7. BM_RawInserts builds the same ids,
  // so both benchmarks store alike rows.
  const std::string sale = "sale-" + std::to_string(n);
  // Two lines of 225000 make the total of 450000, and 500000 in cash leaves 50000 change.
  // BM_RawInserts has the same amounts written into its SQL, so a change here belongs there too.
  json::Value s = {{"id", sale},
                   {"terminal_id", fmt::format("t-{}", till)},
                   {"shift_id", fmt::format("shift-{}", till)},
                   {"cashier_id", "cashier-1"},
                   {"folio_number", n},
                   {"subtotal", 450000},
                   {"tax_total", 71849},
                   {"discount_total", 0},
                   {"total", 450000},
                   {"status", "completed"},
                   {"created_at", "2026-12-16T12:00:00-03:00"},
                   {"updated_at", "2026-12-16T12:00:00-03:00"}};
  json::Value items = json::Value::array();
  for (int i = 0; i < 2; ++i) {
    json::Value line = {{"id", sale + "-l" + std::to_string(i)},
                        {"product_id", "prod-003"},
                        {"product_name", "Jugo Natural"},
                        {"quantity", 1},
                        {"unit_price", 225000},
                        {"tax_rate", 1900},
                        {"tax_amount", 35924},
                        {"subtotal", 225000},
                        {"total", 225000},
                        {"sort_order", i},
                        {"created_at", "2026-12-16T12:00:00-03:00"}};
    if (i == 0) {
      line["addons"] = json::Value::array({{{"id", sale + "-a0"},
                                            {"addon_id", "addon-1"},
                                            {"name", "Extra"},
                                            {"price", 0},
                                            {"quantity", 1}}});
    }
    items.push_back(line);
  }
  s["items"] = items;
  // The explicit array() makes this a list that holds one object, the shape that items and addons
  // have as well.
  s["payments"] = json::Value::array({{{"id", sale + "-p0"},
                                       {"method", "cash"},
                                       {"amount", 500000},
                                       {"change_given", 50000},
                                       {"created_at", "2026-12-16T12:00:00-03:00"}}});
  json::Value env = {{"event_id", "ev-" + std::to_string(n)},
                     {"event_type", "sale_completed"},
                     {"sale", s},
                     {"company_id", "co-1"},
                     {"branch_id", "br-1"},
                     {"branch_name", "Centro"},
                     {"terminal_id", fmt::format("t-{}", till)},
                     {"terminal_name", "Caja"},
                     {"local_code", "L1"},
                     {"created_at", "2026-12-16T12:00:00-03:00"}};
  return json::Write(env);
}

// Runs `per_sale(till, n)` kSalesPerTill times on each of kTills threads; the seconds taken.
template <class Fn>
double Round(Fn per_sale) {
  // The time runs from before the first thread is started until the last one is joined, so the
  // slowest till decides it, and starting the threads is included.
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> tills;
  for (int t = 0; t < kTills; ++t) {
    // t is copied because the loop moves on while the thread runs. The rest is captured by
    // reference, which holds because all threads are joined before the function returns. They all
    // call the same per_sale at once, so it has to stand concurrent calls.
    tills.emplace_back([&, t] {
      for (int i = 0; i < kSalesPerTill; ++i) per_sale(t, next_sale.fetch_add(1));
    });
  }
  for (auto& th : tills) th.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(benchmark::State& state, double seconds_total, bool compare) {
  // The caller adds up the seconds of its rounds, so setup outside Round does not count: 3
  // iterations are 3000 sales, and in 2 seconds that is 1500 per second.
  double rate = static_cast<double>(state.iterations()) * kTills * kSalesPerTill / seconds_total;
  state.SetItemsProcessed(state.iterations() * kTills * kSalesPerTill);
  state.counters["sales_per_s"] = rate;
  // The raw run passes false, as it is the base of the comparison; the envelope run needs a raw
  // rate above 0 to divide by.
  if (compare && raw_rate > 0) {
    state.counters["vs_raw"] = rate / raw_rate;
    std::printf("envelopes/s %.0f, raw inserts/s %.0f, ratio %.2f\n", rate, raw_rate,
                rate / raw_rate);
  }
}

// The same rows straight into the tables, one transaction per sale, foreign keys off as the
// receiver has them (the tills' shifts are not on the centre).
void BM_RawInserts(benchmark::State& state) {
  Centre centre;
  double total = 0;
  for (auto _ : state) {
    total += Round([&](int till, int64_t n) {
      const std::string sale = "sale-" + std::to_string(n);
      // Each sale takes its own lease and keeps it to the end of the call, so the 50 threads
      // compete for the database as separate writers.
      auto lease = centre.db.Acquire();
      if (!lease) abort();
      db::Conn& c = **lease;
      (void)c.Exec("PRAGMA foreign_keys = OFF");
      auto tx = c.Begin();
      if (!tx) abort();
      bool ok =
          c.Exec(
               "INSERT INTO sales (id, terminal_id, terminal_name, branch_id, branch_name, "
               "company_id, local_code, shift_id, cashier_id, customer_id, customer_name, "
               "folio_number, subtotal, tax_total, discount_total, total, status, notes, "
               "created_at, updated_at, synced_at) VALUES (?, ?, 'Caja', 'br-1', 'Centro', "
               "'co-1', 'L1', ?, 'cashier-1', '', '', ?, 450000, 71849, 0, 450000, 'completed', "
               "'', ?, ?, ?)",
               sale, fmt::format("t-{}", till), fmt::format("shift-{}", till), n,
               "2026-12-16 12:00:00 -0300 -03", "2026-12-16 12:00:00 -0300 -03",
               "2026-12-16 15:00:01 +0000 UTC")
              .has_value();
      // From here on each statement runs only if all before it succeeded, so ok tells at the end
      // whether the whole sale was written.
      for (int i = 0; ok && i < 2; ++i) {
        ok = c.Exec(
                  "INSERT INTO sale_items (id, sale_id, product_id, product_name, sku, barcode, "
                  "quantity, unit_price, discount, tax_rate, tax_amount, subtotal, total, notes, "
                  "sort_order, created_at) VALUES (?, ?, 'prod-003', 'Jugo Natural', '', '', 1, "
                  "225000, 0, 1900, 35924, 225000, 225000, '', ?, ?)",
                  sale + "-l" + std::to_string(i), sale, i, "2026-12-16 12:00:00 -0300 -03")
                 .has_value();
      }
      // Only line l0 gets an add-on, as in Envelope.
      ok = ok && c.Exec(
                      "INSERT INTO sale_item_addons (id, sale_item_id, addon_id, name, price, "
                      "quantity, base_bar_units) VALUES (?, ?, 'addon-1', 'Extra', 0, 1, 0)",
                      sale + "-a0", sale + "-l0")
                     .has_value();
      ok = ok && c.Exec(
                      "INSERT INTO payments (id, sale_id, method, amount, reference, "
                      "change_given, created_at) VALUES (?, ?, 'cash', 500000, '', 50000, ?)",
                      sale + "-p0", sale, "2026-12-16 12:00:00 -0300 -03")
                     .has_value();
      // The receipt row is written in the same transaction as the sale, so a raw sale carries that
      // cost too.
      ok = ok && c.Exec(
                      "INSERT INTO sync_received (event_id, sale_id, event_type, branch_id, "
                      "terminal_id, received_at) VALUES (?, ?, 'sale_completed', 'br-1', ?, ?)",
                      "ev-" + std::to_string(n), sale, fmt::format("t-{}", till),
                      "2026-12-16 15:00:01 +0000 UTC")
                     .has_value();
      if (!ok || !tx->Commit()) abort();
      (void)c.Exec("PRAGMA foreign_keys = ON");
    });
  }
  Report(state, total, false);
  // Report has just set this counter, so the order of the two calls matters. With repetitions the
  // last raw run is the one kept.
  raw_rate = state.counters["sales_per_s"];
}

// Envelopes through the real route: each till posts on a connection of its own per sale, as the
// push does.
void BM_Envelopes(benchmark::State& state) {
  Centre centre;
  // The handler gets its configuration through a function that hands out this shared object, so it
  // is filled in before any request arrives.
  auto cfg = std::make_shared<config::Config>();
  cfg->cloud.enabled = true;
  cfg->cloud.api_key = kKey;
  auto handler = std::make_shared<handler::SyncHandler>(
      [cfg] { return std::shared_ptr<const config::Config>(cfg); },
      std::make_shared<sync::SyncReceiver>(centre.db));
  auto router = std::make_shared<server::Router>();
  if (!handler->RegisterRoutes(*router)) abort();
  server::ServerOptions options;  // the pools and limits of production
  // The server asks the router for the body limit by method and path, so a route's own upload
  // limit applies.
  options.body_limit = [router](std::string_view m, std::string_view p) {
    return router->UploadLimit(m, p);
  };
  server::Server srv([router](server::Request& r, server::Response& w) { router->Serve(r, w); },
                     options);
  auto port = srv.Listen("127.0.0.1", 0);
  if (!port) {
    state.SkipWithError("listen failed");
    return;
  }
  // Serve blocks, so it runs on its own thread, which uses srv by reference until it is stopped
  // below.
  auto serving = std::async(std::launch::async, [&] { return srv.Serve(); });
  const std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/sync";
  httpclient::Client client;
  // Atomic because all till threads count into it.
  std::atomic<int> refused{0};
  double total = 0;
  for (auto _ : state) {
    // The timed part includes building the envelope's JSON and the client's side of HTTP, and both
    // sides share one machine, so the rate is that of the whole exchange and not of the receiver
    // alone.
    total += Round([&](int till, int64_t n) {
      httpclient::Request req;
      req.method = "POST";
      req.url = url;
      // The terminal header names the same till as the terminal_id in the body.
      req.headers = {{"Content-Type", "application/json"},
                     {"X-API-Key", kKey},
                     {"X-Terminal-ID", fmt::format("t-{}", till)}};
      req.body = Envelope(n, till);
      auto res = client.Do(req);
      // A call that got no reply counts the same as one answered with another status than 200.
      if (!res || res->status != 200) ++refused;
    });
  }
  // Checked after the rounds, when their threads are joined. It does not return, so the server is
  // still shut down below.
  if (refused > 0) state.SkipWithError("some envelopes were refused");
  Report(state, total, true);
  (void)srv.Shutdown();
  // The serving thread has to be finished before srv, the router and the database are destroyed.
  serving.wait();
}

// The raw inserts are registered first because benchmarks run in that order by default and the
// envelopes need raw_rate. Running BM_Envelopes alone through a filter prints no ratio. The work
// happens on other threads, whose CPU time the main thread's clock does not count, hence the real
// time.
BENCHMARK(BM_RawInserts)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Envelopes)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
