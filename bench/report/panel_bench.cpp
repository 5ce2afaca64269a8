// The sales panel with 1,000,000 completed sales of 1 to 4 lines inside its 30-day window: what
// the page reads (product tab, bars tab, indicators, branch and terminal lists, a page of the
// per-line and per-sale groupings) and each download, built or streamed as the screens do. The
// sales are seeded in bulk without the summaries, which the upgrade then fills from them as it does
// for an older file. Prints the seeding and filling times, each figure and the peak resident memory
// of the process.
//
//   PANEL_BENCH_SALES=<n> overrides the number of sales.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/db/db.h"
#include "platform/db/migrate.h"
#include "platform/db/panel_summary.h"
#include "repository/sqlite/sales_report_store.h"
#include "service/report/bars_report.h"
#include "service/report/exports.h"
#include "service/report/indicators.h"
#include "service/report/product_report.h"
#include "service/report/row_pages.h"
#include "service/report/workbook.h"

namespace {

using namespace pos;

const report::SalesScope kScope{"2024-06-01", "2024-06-30", "", ""};

int64_t Sales() {
  const char* n = std::getenv("PANEL_BENCH_SALES");
  return n != nullptr ? std::atoll(n) : 1000000;
}

double PeakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The resident memory now (the peak above never comes down).
double ResidentMegabytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

[[noreturn]] void Die(const Error& e) {
  std::fprintf(stderr, "seeding failed: %s\n", e.Message().c_str());
  abort();
}

struct Data {
  std::filesystem::path dir;
  db::TxDB tx;
  db::MtDB mt;

  Data() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "panel-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    dir = tmpl;
    auto t = db::OpenTxDB((dir / "pos-tx.db").string());
    auto m = db::OpenMtDB((dir / "pos-mt.db").string());
    if (!t || !m || !db::MigrateTx(*t) || !db::MigrateMt(*m)) abort();
    tx = *t;
    mt = *m;
    const int64_t sales = Sales();
    const auto start = std::chrono::steady_clock::now();
    auto st = mt.WithConn([](db::Conn& c) {
      return c.ExecScript(R"(
        BEGIN;
        INSERT INTO categories (id, name) VALUES ('c0', 'Helados'), ('c1', 'Bebidas'),
          ('c2', 'Comida'), ('c3', 'Postres');
        WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199)
        INSERT INTO products (id, category_id, sku, name, price)
        SELECT 'p' || i, 'c' || (i % 4), 'SKU' || i,
               CASE WHEN i % 5 = 0 THEN 'Maxi ' ELSE 'Producto ' END || i, 1000 FROM n;
        COMMIT;)");
    });
    if (!st) Die(st.error());
    // Sale i has 1 + i % 4 lines; its products spread over 200 products, two tills, four
    // payment methods, a cart discount on one sale in five and a promotion on one in ten.
    const std::string n = std::to_string(sales - 1);
    // PANEL_BENCH_MIXED=1: every line's product drawn on its own, so nearly every sale holds a
    // product set of its own (the worst case for the per-category sale counts).
    const bool mixed = std::getenv("PANEL_BENCH_MIXED") != nullptr;
    const std::string product =
        mixed ? "(((i * 1103515245 + j * 12345 + i * j * 2654435761) >> 8) % 200)"
              : "((i * 37 + j * 101) % 200)";
    st = tx.WithConn([&](db::Conn& c) -> Status {
      // The summaries and their triggers away while the sales are seeded in bulk.
      if (auto dropped = db::DropPanelSummaries(c); !dropped) return dropped;
      return c.ExecScript(
          "BEGIN;\n"
          "INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('sh', 'T1', 'k');\n"
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
          n +
          ")\n"
          "INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number, subtotal, "
          "discount_total, total, status, created_at, branch_id, branch_name, terminal_name)\n"
          "SELECT 's' || i, 'T' || (i % 2), 'sh', 'k' || (i % 3), i, 4000, "
          "CASE WHEN i % 5 = 0 THEN 100 ELSE 0 END, 4000, 'completed', "
          "date('2024-06-01', '+' || (i % 30) || ' days') || ' ' || "
          "printf('%02d:%02d:%02d', 9 + i % 12, i % 60, i % 59), 'B' || (i % 2), "
          "'Local ' || (i % 2), 'Caja ' || (i % 2) FROM n;\n"
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
          n +
          "), k(j) AS (VALUES (0), (1), (2), (3))\n"
          "INSERT INTO sale_items (id, sale_id, product_id, product_name, sku, quantity, "
          "unit_price, subtotal, total, sort_order, cart_discount_share)\n"
          "SELECT 's' || i || '-' || j, 's' || i, 'p' || " +
          product + ", CASE WHEN " + product + " % 5 = 0 THEN 'Maxi ' ELSE 'Producto ' END || " +
          product + ", 'SKU' || " + product +
          ", 1 + (i + j) % 3, "
          "1000, 1000 * (1 + (i + j) % 3), 1000 * (1 + (i + j) % 3), j, "
          "CASE WHEN j = 0 AND i % 5 = 0 THEN 100 ELSE 0 END FROM n, k WHERE j <= i % 4;\n"
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
          n +
          ")\n"
          "INSERT INTO payments (id, sale_id, method, amount, change_given)\n"
          "SELECT 'p' || i, 's' || i, CASE i % 4 WHEN 0 THEN 'cash' WHEN 1 THEN 'debit' "
          "WHEN 2 THEN 'credit' ELSE 'transfer' END, 5000, 1000 FROM n;\n"
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 10 FROM n WHERE i + 10 <= " +
          n +
          ")\n"
          "INSERT INTO applied_promotions (id, sale_id, promotion_id, promotion_name, "
          "discount_amount) SELECT 'ap' || i, 's' || i, 'pr', 'Promo 2x1', 100 FROM n;\n"
          "COMMIT;");
    });
    if (!st) Die(st.error());
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The summaries built from the stored sales, as the upgrade of an older file builds them.
    const auto fill = std::chrono::steady_clock::now();
    if (auto m = db::MigrateTx(tx); !m) Die(m.error());
    std::chrono::duration<double> filled = std::chrono::steady_clock::now() - fill;
    std::fprintf(stderr, "seeded %lld sales in %.1f s, summaries filled in %.1f s\n",
                 static_cast<long long>(sales), took.count(), filled.count());
  }
  ~Data() {
    tx.Close();
    mt.Close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Data& Shared() {
  static Data data;
  return data;
}

const Time kNow = Time::Now();

// What the page's handler reads for one request.
void BM_PanelPage(benchmark::State& state) {
  sqlite::SalesReportStore store(Shared().tx, Shared().mt);
  for (auto _ : state) {
    auto rep = report::LoadProductReport(store, "product", kScope);
    auto bars = report::LoadBarsReport(store, kScope);
    auto ind = report::LoadSalesIndicators(store, kScope);
    auto branches = store.Branches();
    auto terminals = store.Terminals();
    benchmark::DoNotOptimize(rep);
    benchmark::DoNotOptimize(bars);
    benchmark::DoNotOptimize(ind);
    benchmark::DoNotOptimize(branches);
    benchmark::DoNotOptimize(terminals);
  }
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_PanelPage)->Unit(benchmark::kMillisecond)->Iterations(5);

// One page of the per-line or per-sale grouping as the page's handler reads it: the first, the
// last, the one before the last (reached from the last's first row), and one from a row in the
// middle of the period.
void BM_RowPage(benchmark::State& state, const char* group, const char* where) {
  sqlite::SalesReportStore store(Shared().tx, Shared().mt);
  const std::string at = where;
  report::PageAsk ask;
  if (at == "last" || at == "before_last") ask.from = report::PageAsk::From::kLast;
  if (at == "before_last") {
    ask = {report::PageAsk::From::kBefore, report::LoadRowPage(store, group, kScope, ask).first, 0};
  }
  if (at == "middle") {
    ask = {report::PageAsk::From::kAfter, {"2024-06-15 15:00:00", 0, "", 0, 0}, 0};
  }
  size_t rows = 0;
  for (auto _ : state) {
    auto page = report::LoadRowPage(store, group, kScope, ask);
    rows = page.report.rows.size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK_CAPTURE(BM_RowPage, detail_first, "detail", "first")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_RowPage, detail_middle, "detail", "middle")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_RowPage, detail_before_last, "detail", "before_last")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_RowPage, detail_last, "detail", "last")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_RowPage, sale_first, "sale", "first")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_RowPage, sale_middle, "sale", "middle")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_RowPage, sale_before_last, "sale", "before_last")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_RowPage, sale_last, "sale", "last")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A per-line or per-sale download streamed as the handler sends it, to a sink that only
// counts: the resident memory before and after shows it does not grow with the rows.
void BM_RowExport(benchmark::State& state, const char* group, bool json) {
  sqlite::SalesReportStore store(Shared().tx, Shared().mt);
  size_t bytes = 0;
  const double before = ResidentMegabytes();
  for (auto _ : state) {
    bytes = 0;
    auto count = [&](std::string_view chunk) {
      bytes += chunk.size();
      return true;
    };
    if (json) {
      auto sent = report::StreamProductReportJSON(store, group, kScope, kNow, count);
      if (!sent) state.SkipWithError(sent.error().Message().c_str());
    } else {
      auto sheet = report::BuildProductReportSheet(store, group, kScope, kNow);
      if (!sheet || !(*sheet)->SendTo(count)) state.SkipWithError("workbook failed");
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["rss_before_MB"] = before;
  state.counters["rss_after_MB"] = ResidentMegabytes();
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK_CAPTURE(BM_RowExport, detail_json, "detail", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_RowExport, sale_json, "sale", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_RowExport, detail_xlsx, "detail", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_RowExport, sale_xlsx, "sale", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The per-line rows alone as a download reads them, at several batch sizes: what each read of
// the database costs beside the rows.
void BM_RowBatches(benchmark::State& state) {
  sqlite::SalesReportStore store(Shared().tx, Shared().mt);
  const report::ReportTotals totals = store.RowTotals(true, kScope);
  int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    report::ForEachReportRow(
        store, "detail", kScope, totals,
        [&](const report::ReportRow&) {
          ++rows;
          return true;
        },
        state.range(0));
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RowBatches)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One product download: the grouping read and the file built.
void BM_ProductExport(benchmark::State& state, const char* group, bool json) {
  sqlite::SalesReportStore store(Shared().tx, Shared().mt);
  size_t bytes = 0;
  for (auto _ : state) {
    auto rep = report::LoadProductReport(store, group, kScope);
    if (json) {
      bytes = report::ProductReportJSON(group, kScope, rep, kNow).size();
    } else {
      auto book = report::ProductReportXlsx(group, kScope, rep, kNow);
      bytes = book ? book->size() : 0;
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK_CAPTURE(BM_ProductExport, product_json, "product", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ProductExport, product_xlsx, "product", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ProductExport, category_json, "category", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ProductExport, category_xlsx, "category", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ProductExport, day_json, "day", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ProductExport, day_xlsx, "day", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_BarsExport(benchmark::State& state, bool json) {
  sqlite::SalesReportStore store(Shared().tx, Shared().mt);
  size_t bytes = 0;
  for (auto _ : state) {
    auto rep = report::LoadBarsReport(store, kScope);
    if (json) {
      bytes = report::BarsReportJSON(kScope, rep, kNow).size();
    } else {
      auto book = report::BarsReportXlsx(kScope, rep, kNow);
      bytes = book ? book->size() : 0;
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK_CAPTURE(BM_BarsExport, json, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BarsExport, xlsx, false)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
