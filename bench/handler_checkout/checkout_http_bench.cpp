// A whole cash sale through HTTP (the posted payment form to the stored sale: pricing, folio,
// header, line, payment and its sale_completed event written in one transaction), and the sale
// as the browser makes it (three cart adds, then the payment), against the same rows written
// straight into SQLite in one transaction per sale, on the same file with the database's own
// settings (WAL, default synchronous mode). Every request carries the browser's headers.
//
// Disk flushes are counted in this process: fsync and fdatasync are defined below and forward
// to the C library, and every caller in the process (SQLite, the folio store's file writes)
// reaches them, as the executable's own definitions come first in symbol lookup. The count
// per sale is "flushes_per_sale" (WAL checkpoints add a fraction). A cross-check from outside:
//   strace -f -c -e trace=fsync,fdatasync build/rel/bench/handler_checkout/handler_checkout_bench
//       --benchmark_filter=CashSaleOverHTTP
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <httplib.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bench_till.h"

std::atomic<int64_t> g_flushes{0};

extern "C" int fsync(int fd) {
  using Fn = int (*)(int);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fsync"));
  g_flushes.fetch_add(1, std::memory_order_relaxed);
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  using Fn = int (*)(int);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fdatasync"));
  g_flushes.fetch_add(1, std::memory_order_relaxed);
  return real(fd);
}

namespace {

using pos::bench::BenchTill;

// Flushes made while it lives, per sale.
class FlushCount {
 public:
  FlushCount() : start_(g_flushes.load()) {}
  void Report(benchmark::State& state) const {
    if (state.iterations() == 0) return;
    state.counters["flushes_per_sale"] =
        static_cast<double>(g_flushes.load() - start_) / static_cast<double>(state.iterations());
  }

 private:
  int64_t start_;
};

BenchTill& Till() {
  static BenchTill till;
  return till;
}

// What the browser sends with each of htmx's requests (answers are inflated by the client).
void BrowserHeaders(httplib::Client& cli) {
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);
  cli.set_default_headers({{"Accept-Encoding", "gzip, deflate, br"},
                           {"HX-Request", "true"},
                           {"HX-Current-URL", "http://127.0.0.1/pos"},
                           {"Cookie", "pos-session=bench"}});
}

bool PostSale(httplib::Client& cli) {
  auto res = cli.Post("/bench/sale", BenchTill::kSaleBody, "application/x-www-form-urlencoded");
  return res && res->status == 200 && res->body.find("alert-success") != std::string::npos;
}

// Three adds and the payment, as the selling screen posts them.
bool BrowserSale(httplib::Client& cli) {
  for (int i = 0; i < 3; i++) {
    auto add = cli.Post("/pos/cart/add", BenchTill::kAddBody, "application/x-www-form-urlencoded");
    if (!add || add->status != 200) return false;
  }
  auto res = cli.Post("/pos/pay", BenchTill::kPayThreeBody, "application/x-www-form-urlencoded");
  return res && res->status == 200 && res->body.find("alert-success") != std::string::npos;
}

int64_t StoredSales(SQLite::Database& db) {
  return db.execAndGet("SELECT COUNT(*) FROM sales").getInt64();
}

// One sale per iteration made by `sale` on one kept-alive connection.
void RunSales(benchmark::State& state, bool (*sale)(httplib::Client&)) {
  httplib::Client cli("127.0.0.1", Till().port());
  BrowserHeaders(cli);
  int64_t failed = 0;
  if (!sale(cli)) failed++;  // connection and first-use costs stay out of the count
  FlushCount flushes;
  for (auto _ : state) {
    if (!sale(cli)) failed++;
  }
  flushes.Report(state);
  if (failed > 0) state.SkipWithError("a sale was not stored");
  state.counters["sales_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CashSaleOverHTTP(benchmark::State& state) {
  RunSales(state, PostSale);
}
BENCHMARK(BM_CashSaleOverHTTP)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BrowserSale(benchmark::State& state) {
  RunSales(state, BrowserSale);
}
BENCHMARK(BM_BrowserSale)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Paying a cart of range(0) lines of $1.000 (each a different product): the cart is filled
// through the bench's own route outside the timing, then the payment form is posted.
void BM_PayCart(benchmark::State& state) {
  httplib::Client cli("127.0.0.1", Till().port());
  BrowserHeaders(cli);
  const int64_t lines = state.range(0);
  const std::string fill = "/bench/cart?lines=" + std::to_string(lines);
  const std::string pay =
      "payment_method=cash&payment_amount=" + std::to_string(lines * 1000) + "&payment_reference=";
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto filled = cli.Post(fill, "", "application/x-www-form-urlencoded");
    state.ResumeTiming();
    if (!filled || filled->status != 200) {
      state.SkipWithError("the cart was not filled");
      break;
    }
    auto res = cli.Post("/pos/pay", pay, "application/x-www-form-urlencoded");
    if (!res || res->status != 200 || res->body.find("alert-success") == std::string::npos) {
      state.SkipWithError("the sale was not stored");
      break;
    }
    bytes = res->body.size();
  }
  state.counters["kb"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_PayCart)->Arg(1)->Arg(100)->Arg(500)->UseRealTime()->Unit(benchmark::kMillisecond);

// The checkout's cup check alone over a cart of N different products, none of them a cup: each
// line is asked what its category makes, as the payment of that cart asks it.
void BM_CupCheck(benchmark::State& state) {
  httplib::Client cli("127.0.0.1", Till().port());
  BrowserHeaders(cli);
  auto fill = cli.Post("/bench/cart?lines=" + std::to_string(state.range(0)), "",
                       "application/x-www-form-urlencoded");
  if (!fill || fill->status != 200) {
    state.SkipWithError("the cart was not filled");
    return;
  }
  for (auto _ : state) {
    if (auto st = Till().CheckCupsOfCart(); !st) {
      state.SkipWithError(st.error().Message().c_str());
      break;
    }
  }
}
BENCHMARK(BM_CupCheck)->Arg(500)->Unit(benchmark::kMicrosecond);

// One "POST /pos/cart/add" of the $1.000 product as the browser posts it, the door asking
// whether an assistant makes it first; the cart is put back to one line now and then, outside
// the timing, so the line stays within its units.
void BM_CartAdd(benchmark::State& state) {
  httplib::Client cli("127.0.0.1", Till().port());
  BrowserHeaders(cli);
  int64_t n = 0;
  for (auto _ : state) {
    if (++n % 1000 == 1) {
      state.PauseTiming();
      auto reset = cli.Post("/bench/cart?lines=1", "", "application/x-www-form-urlencoded");
      state.ResumeTiming();
      if (!reset || reset->status != 200) {
        state.SkipWithError("the cart was not reset");
        break;
      }
    }
    auto add = cli.Post("/pos/cart/add", BenchTill::kAddBody, "application/x-www-form-urlencoded");
    if (!add || add->status != 200) {
      state.SkipWithError("the product was not added");
      break;
    }
  }
}
BENCHMARK(BM_CartAdd)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Eight connections at once (wrk): the till has one cart, so a pay that arrives while another
// runs is refused ("Ya hay un cobro en curso") and the sales themselves go one at a time.
void BM_CashSalesWrk8Connections(benchmark::State& state) {
  if (std::system("command -v wrk >/dev/null 2>&1") != 0) {
    state.SkipWithError("wrk is not installed");
    return;
  }
  const std::string script =
      (std::filesystem::temp_directory_path() / "pay-bench-wrk.lua").string();
  {
    std::ofstream lua(script);
    lua << "wrk.method = \"POST\"\n"
        << "wrk.body = \"" << BenchTill::kSaleBody << "\"\n"
        << "wrk.headers[\"Content-Type\"] = \"application/x-www-form-urlencoded\"\n"
        << "wrk.headers[\"Accept-Encoding\"] = \"gzip, deflate, br\"\n"
        << "wrk.headers[\"HX-Request\"] = \"true\"\n"
        << "wrk.headers[\"Cookie\"] = \"pos-session=bench\"\n";
  }
  SQLite::Database db(Till().TxPath(), SQLite::OPEN_READONLY);
  const int seconds = 5;
  double requests_per_s = 0;
  int64_t sales = 0;
  for (auto _ : state) {
    int64_t before = StoredSales(db);
    std::string cmd = "wrk -t8 -c8 -d" + std::to_string(seconds) + "s -s " + script +
                      " http://127.0.0.1:" + std::to_string(Till().port()) + "/bench/sale";
    std::unique_ptr<FILE, int (*)(FILE*)> out(popen(cmd.c_str(), "r"), pclose);
    char line[512];
    while (out && fgets(line, sizeof line, out.get())) {
      double v = 0;
      if (std::sscanf(line, "Requests/sec: %lf", &v) == 1) requests_per_s = v;
    }
    out.reset();
    sales += StoredSales(db) - before;
  }
  std::remove(script.c_str());
  state.counters["sales_per_s"] =
      static_cast<double>(sales) / (seconds * static_cast<double>(state.iterations()));
  state.counters["requests_per_s"] = requests_per_s;
}
BENCHMARK(BM_CashSalesWrk8Connections)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// One stored row to copy: its columns and values.
struct Row {
  std::string table;
  std::vector<std::string> columns;
  std::vector<std::variant<std::nullptr_t, int64_t, double, std::string>> values;
};

std::vector<Row> ReadRows(SQLite::Database& db, const std::string& table,
                          const std::string& key_column, const std::string& key) {
  std::vector<Row> rows;
  SQLite::Statement q(db, "SELECT * FROM " + table + " WHERE " + key_column + " = ?");
  q.bind(1, key);
  while (q.executeStep()) {
    Row row;
    row.table = table;
    for (int i = 0; i < q.getColumnCount(); ++i) {
      row.columns.emplace_back(q.getColumnName(i));
      SQLite::Column c = q.getColumn(i);
      if (c.isNull()) {
        row.values.emplace_back(nullptr);
      } else if (c.isInteger()) {
        row.values.emplace_back(c.getInt64());
      } else if (c.isFloat()) {
        row.values.emplace_back(c.getDouble());
      } else {
        row.values.emplace_back(c.getString());
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::unique_ptr<SQLite::Statement> InsertFor(SQLite::Database& db, const Row& row) {
  std::string sql = "INSERT INTO " + row.table + " (";
  std::string marks;
  for (size_t i = 0; i < row.columns.size(); ++i) {
    sql += (i ? ", " : "") + row.columns[i];
    marks += i ? ", ?" : "?";
  }
  return std::make_unique<SQLite::Statement>(db, sql + ") VALUES (" + marks + ")");
}

void BindRow(SQLite::Statement& st, const Row& row, const std::string& sale_id, int64_t n) {
  st.reset();
  for (size_t i = 0; i < row.columns.size(); ++i) {
    const int at = static_cast<int>(i) + 1;
    const std::string& col = row.columns[i];
    if (col == "id") {
      st.bind(at, row.table == "sales" ? sale_id : row.table + "-" + std::to_string(n));
    } else if (col == "sale_id" || (row.table == "outbox_events" && col == "aggregate_id")) {
      st.bind(at, sale_id);
    } else if (row.table == "sales" && col == "folio_number") {
      st.bind(at, static_cast<int64_t>(10000000 + n));
    } else {
      std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) {
              st.bind(at);
            } else {
              st.bind(at, v);
            }
          },
          row.values[i]);
    }
  }
}

void BM_SameRowsDirectSQLite(benchmark::State& state) {
  // A sale made through the browser's path is the model of the rows.
  httplib::Client cli("127.0.0.1", Till().port());
  BrowserHeaders(cli);
  if (!BrowserSale(cli)) {
    state.SkipWithError("the model sale was not stored");
    return;
  }
  SQLite::Database db(Till().TxPath(), SQLite::OPEN_READWRITE, 5000);
  db.exec("PRAGMA foreign_keys = ON");
  const std::string model =
      db.execAndGet("SELECT id FROM sales ORDER BY rowid DESC LIMIT 1").getString();
  std::vector<Row> rows = ReadRows(db, "sales", "id", model);
  for (const char* table : {"sale_items", "payments"}) {
    for (auto& r : ReadRows(db, table, "sale_id", model)) rows.push_back(std::move(r));
  }
  for (auto& r : ReadRows(db, "outbox_events", "aggregate_id", model)) rows.push_back(std::move(r));
  std::vector<std::unique_ptr<SQLite::Statement>> inserts;
  for (const Row& r : rows) inserts.push_back(InsertFor(db, r));

  static int64_t n = 0;
  FlushCount flushes;
  for (auto _ : state) {
    ++n;
    const std::string sale_id = "direct-" + std::to_string(n);
    db.exec("BEGIN IMMEDIATE");
    for (size_t i = 0; i < rows.size(); ++i) {
      BindRow(*inserts[i], rows[i], sale_id, n * 16 + static_cast<int64_t>(i));
      inserts[i]->exec();
    }
    db.exec("COMMIT");
  }
  flushes.Report(state);
  state.counters["rows_per_sale"] = static_cast<double>(rows.size());
  state.counters["sales_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SameRowsDirectSQLite)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
