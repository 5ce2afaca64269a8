// The per-product report over 1,000,000 sale lines (250,000 sales over a year, two branches,
// one sale in ten voided), through the report service, next to the sqlite3 shell running the
// same statement with the same bound values on the same file. The last entry prints the ratio.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/db/db.h"
#include "platform/db/migrate.h"
#include "repository/sqlite/sales_report_store.h"
#include "service/report/product_report.h"

namespace {

using namespace pos;

// Covers the same 366 days the seeding spreads sales over: i % 366 = 0 falls on 2024-01-01 and 365
// on 2024-12-31.
const report::SalesScope kScope{"2024-01-01", "2024-12-31", "", ""};

// Owns the temporary directory and both databases, and carries the average times from the two
// timed benchmarks to BM_Ratio.
struct Data {
  std::filesystem::path dir;
  db::TxDB tx;
  db::MtDB mt;
  double service_seconds = 0;
  double shell_seconds = 0;

  Data() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "report-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer.
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    dir = tmpl;
    auto t = db::OpenTxDB((dir / "pos-tx.db").string());
    auto m = db::OpenMtDB((dir / "pos-mt.db").string());
    if (!t || !m || !db::MigrateTx(*t) || !db::MigrateMt(*m)) abort();
    tx = *t;
    mt = *m;
    // Line i belongs to sale i / 4 (integer division), so 1,000,000 lines fill 250,000 sales with
    // four each. Line l1001 goes to sale s250, product p1, quantity 3, sort order 1; s250 is
    // voided because 250 % 10 is 0. The COMMIT matters beyond speed: the sqlite3 shell is a
    // separate process and sees only committed rows.
    auto st = tx.WithConn([](db::Conn& c) {
      return c.ExecScript(R"(
        BEGIN;
        INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('sh', 'T1', 'k');
        WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 249999)
        INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number, total, status,
                           created_at, branch_id)
        SELECT 's' || i, 'T' || (i % 4), 'sh', 'k', i, 4000,
               CASE WHEN i % 10 = 0 THEN 'voided' ELSE 'completed' END,
               date('2024-01-01', '+' || (i % 366) || ' days') || ' ' ||
                 printf('%02d:%02d:00', 9 + i % 12, i % 60),
               'B' || (i % 2)
        FROM n;
        WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999)
        INSERT INTO sale_items (id, sale_id, product_id, product_name, sku, quantity, unit_price,
                                subtotal, total, sort_order)
        SELECT 'l' || i, 's' || (i / 4), 'p' || (i % 200), 'Producto ' || (i % 200),
               'SKU' || (i % 200), 1 + i % 3, 1000, 1000, 1000, i % 4
        FROM n;
        COMMIT;)");
    });
    if (!st) abort();
  }
  ~Data() {
    // The databases are closed before their files are removed. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
    tx.Close();
    mt.Close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Data& Shared() {
  // Seeded on the first call and kept until the program exits. The benchmarks call this before
  // starting their clocks, so seeding is not in the figures.
  static Data data;
  return data;
}

void BM_ProductReportService(benchmark::State& state) {
  Data& d = Shared();
  sqlite::SalesReportStore store(d.tx, d.mt);
  auto start = std::chrono::steady_clock::now();
  int64_t runs = 0;
  for (auto _ : state) {
    auto rep = report::LoadProductReport(store, "product", kScope);
    benchmark::DoNotOptimize(rep);
    ++runs;
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // Average over the loop's own count, kept here because BM_Ratio cannot read another benchmark's
  // state.
  d.service_seconds = took.count() / static_cast<double>(runs);
}
BENCHMARK(BM_ProductReportService)->Unit(benchmark::kMillisecond)->Iterations(5);

// The sqlite3 shell, binding the same values with .parameter, output discarded. Includes the
// shell's start, which is small next to the query.
void BM_ProductReportSqliteShell(benchmark::State& state) {
  Data& d = Shared();
  std::string script = (d.dir / "query.sql").string();
  {
    // The inner block closes the stream, so the script is fully written before the shell reads it.
    std::ofstream out(script);
    auto args = kScope.Where("s").args;
    for (size_t i = 0; i < args.size(); ++i) {
      // SQLite numbers parameters from 1, hence i + 1. The shell strips the double quotes and
      // evaluates what is left as SQL; without the single quotes a date such as 2024-01-01 would
      // be worked out as a subtraction, giving 2022.
      out << ".parameter set ?" << (i + 1) << " \"'" << args[i] << "'\"\n";
    }
    out << sqlite::SalesReportStore::ByProductSql(kScope) << ";\n";
  }
  std::string cmd =
      "sqlite3 '" + (d.dir / "pos-tx.db").string() + "' < '" + script + "' > /dev/null";
  auto start = std::chrono::steady_clock::now();
  int64_t runs = 0;
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("sqlite3 failed");
      // Leaves shell_seconds at 0, which BM_Ratio then reports as a ratio of 0.
      return;
    }
    ++runs;
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  d.shell_seconds = took.count() / static_cast<double>(runs);
}
BENCHMARK(BM_ProductReportSqliteShell)->Unit(benchmark::kMillisecond)->Iterations(5);

// Measures nothing itself: the empty loop only satisfies the library. It must stay registered
// after the two timed benchmarks, whose averages it reads.
void BM_Ratio(benchmark::State& state) {
  for (auto _ : state) {
  }
  Data& d = Shared();
  double ratio = d.shell_seconds > 0 ? d.service_seconds / d.shell_seconds : 0;
  state.counters["service_over_sqlite3"] = ratio;
  std::fprintf(stderr, "product report: service %.1f ms, sqlite3 %.1f ms, ratio %.2f\n",
               d.service_seconds * 1000, d.shell_seconds * 1000, ratio);
}
BENCHMARK(BM_Ratio)->Iterations(1);

}  // namespace
