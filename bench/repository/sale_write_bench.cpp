// Storing a complete sale (header, 3 lines, 1 payment, its outbox event) as the finalisation does,
// on a real file with the database's own durability settings (WAL, default synchronous mode).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/core.h>

#include "base/json.h"
#include "domain/json.h"
#include "platform/db/db.h"
#include "platform/db/migrate.h"
#include "repository/sqlite/outbox_repository.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "repository/sqlite/shift_repository.h"

namespace {

using namespace pos;

// A database of its own for one call of a benchmark function. The library may call the function
// several times with growing iteration counts, and each call numbers its sales from 1 again, so a
// Till kept between calls would meet the same ids twice.
struct Till {
  std::filesystem::path dir;
  db::TxDB db;

  Till() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sale-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    dir = tmpl;
    auto opened = db::OpenTxDB((dir / "pos-tx.db").string());
    if (!opened || !db::MigrateTx(*opened)) abort();
    db = *opened;
    // MakeSale puts this shift id on every sale, so the shift has to be stored before the first
    // one.
    domain::Shift shift;
    shift.id = "shift-1";
    shift.terminal_id = "term-1";
    shift.cashier_id = "cashier-1";
    shift.status = domain::kShiftStatusOpen;
    shift.opened_at = Time::Now();
    if (!sqlite::ShiftRepository(db).Create(shift)) abort();
  }
  ~Till() {
    // The database is closed before its folder goes. The error_code form of remove_all reports a
    // failure there instead of throwing out of a destructor.
    db.Close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The sale numbered n, with 3 lines (one with an add-on row) and 1 cash payment.
domain::Sale MakeSale(int64_t n) {
  const Time now = Time::Now();
  domain::Sale s;
  // Every other id is built from this one, so a new n gives a whole set of new ids: n = 7 gives
  // sale-00000007, sale-00000007-line-0 to -line-2, sale-00000007-pay and sale-00000007-event.
  s.id = fmt::format("sale-{:08}", n);
  s.terminal_id = "term-1";
  s.terminal_name = "Caja 1";
  s.branch_id = "branch-1";
  s.shift_id = "shift-1";
  s.cashier_id = "cashier-1";
  s.folio_number = n;
  // The amounts agree with the rows below: 3 lines of 250000 make 750000, their taxes of 39916
  // make 119748, and the payment of 1000000 less the total leaves the 250000 given as change.
  // Change them together.
  s.subtotal = s.total = money::Amount(750000);
  s.tax_total = money::Amount(119748);
  s.status = domain::kSaleStatusCompleted;
  s.created_at = s.updated_at = now;
  for (int i = 0; i < 3; ++i) {
    domain::SaleItem line;
    line.id = fmt::format("{}-line-{}", s.id, i);
    line.sale_id = s.id;
    line.product_id = fmt::format("prod-{}", i);
    line.product_name = fmt::format("Producto {}", i);
    line.sku = fmt::format("SKU{}", i);
    line.quantity = 1;
    line.unit_price = line.subtotal = line.total = money::Amount(250000);
    line.tax_rate = 1900;
    line.tax_amount = money::Amount(39916);
    line.sort_order = i;
    line.created_at = now;
    if (i == 0) {
      domain::SaleItemAddon bars;
      bars.id = line.id + "-bars";
      bars.addon_id = "base-bars";
      bars.name = "Barras base";
      bars.quantity = 1;
      bars.base_bar_units = 3;
      line.addons.push_back(bars);
    }
    s.items.push_back(line);
  }
  domain::Payment p;
  p.id = s.id + "-pay";
  p.sale_id = s.id;
  p.method = domain::kPaymentMethodCash;
  p.amount = money::Amount(1000000);
  p.change_given = money::Amount(250000);
  p.created_at = now;
  s.payments.push_back(p);
  return s;
}

// The payload is the complete sale as JSON, lines and payment included, so the size of the event
// row grows with the sale.
domain::OutboxEvent MakeEvent(const domain::Sale& s) {
  domain::OutboxEvent e;
  e.id = s.id + "-event";
  e.aggregate_id = s.id;
  e.event_type = domain::kEventSaleCompleted;
  e.payload = json::Write(domain::ToJSON(s));
  e.created_at = Time::Now();
  return e;
}

// Everything in one transaction: one commit (one log flush) per sale.
void BM_SaleInOneTransaction(benchmark::State& state) {
  Till till;
  sqlite::SaleRepository sales(till.db);
  sqlite::SaleItemRepository items(till.db);
  sqlite::PaymentRepository payments(till.db);
  sqlite::OutboxRepository outbox(till.db);
  int64_t n = 0;
  for (auto _ : state) {
    // Building the sale and writing its JSON happen with the clock stopped; only the database work
    // below is measured.
    state.PauseTiming();
    domain::Sale s = MakeSale(++n);
    domain::OutboxEvent e = MakeEvent(s);
    state.ResumeTiming();
    // Taking the connection is part of the measured time. The transaction is declared after the
    // lease, so it is destroyed first, while the connection is still held.
    auto lease = till.db.Acquire();
    if (!lease) abort();
    auto tx = (*lease)->Begin();
    // The chain stops at the first failure, and Commit is reached only when all four writes
    // succeeded. The header goes first because the lines and the payment carry its id.
    if (!tx || !sales.Create(*tx, s) || !items.CreateBatch(*tx, s.items) ||
        !payments.Create(*tx, s.payments[0]) || !outbox.Create(*tx, e) || !tx->Commit()) {
      state.SkipWithError("writing the sale failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
  // kIsRate divides the count by the elapsed time, which is wall time here because of UseRealTime:
  // 500 sales in 2 seconds show as 250.
  state.counters["sales_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// A commit may wait for the disk, and waiting uses no CPU time, so the wall clock is the one that
// shows its cost.
BENCHMARK(BM_SaleInOneTransaction)->Unit(benchmark::kMillisecond)->UseRealTime();

// For comparison: each write commits on its own (header, line batch, payment, event).
void BM_SaleInSeparateWrites(benchmark::State& state) {
  Till till;
  sqlite::SaleRepository sales(till.db);
  sqlite::SaleItemRepository items(till.db);
  sqlite::PaymentRepository payments(till.db);
  sqlite::OutboxRepository outbox(till.db);
  int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    domain::Sale s = MakeSale(++n);
    domain::OutboxEvent e = MakeEvent(s);
    state.ResumeTiming();
    // The overloads without a transaction are used, so a failure part way leaves the earlier
    // writes of that sale stored.
    if (!sales.Create(s) || !items.CreateBatch(s.items) || !payments.Create(s.payments[0]) ||
        !outbox.Create(e)) {
      state.SkipWithError("writing the sale failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["sales_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SaleInSeparateWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
