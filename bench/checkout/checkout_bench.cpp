// One sale end to end on database files, as the till runs it: the three pricing steps on the
// promotion engine, a manual payment, the folio (one durable file write) and the sale with its
// lines, add-on rows, payment, applied promotions, usage and outbox event in one transaction.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/files.h"
#include "base/log.h"
#include "config/store.h"
#include "core/checkout/ports.h"
#include "folio/store.h"
#include "platform/db/db.h"
#include "platform/db/migrate.h"
#include "repository/sqlite/checkout_store.h"
#include "repository/sqlite/promotion_repository.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "service/promo/pricing.h"
#include "service/sale/checkout_orchestrator.h"
#include "service/sale/manual_processor.h"
#include "service/sale/sale_service.h"

namespace {

using namespace pos;
using money::Amount;

// Turns a failed Status into an exception, so a setup step that fails ends the run at once and no
// figure is taken from a half-built till.
void Check(const Status& s) {
  if (!s) throw std::runtime_error(s.error().Message());
}

// Owns everything one benchmark needs: a folder of its own, both database files in it and the
// orchestrator wired on top. Each benchmark builds a new one, so sales stored by one never slow or
// change the other.
struct Till {
  std::string dir;
  db::TxDB tx;
  db::MtDB mt;
  std::shared_ptr<service::CheckoutOrchestrator> checkout;

  // `promotions` active promotions, each on a product the cart does not hold except the first
  // (when `one_applies`), which gives 10 % on the cart with a usage limit to count.
  Till(int promotions, bool one_applies) {
    // mkdtemp overwrites the six X in place with a unique suffix, so the path has to sit in a
    // writable string and is copied to `dir` only after the call succeeded.
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "pos-checkout-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = tmpl;
    auto t = db::OpenTxDB(dir + "/pos-tx.db");
    auto m = db::OpenMtDB(dir + "/pos-mt.db");
    if (!t || !m) throw std::runtime_error("open");
    tx = *t;
    mt = *m;
    Check(db::MigrateMt(mt));
    Check(db::MigrateTx(tx));
    // The row behind the "s1" and "c1" that ThreeLineSale puts in its command; the ids must stay
    // the same in both places.
    Check(tx.Exec("INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('s1', 'T1', 'c1')"));

    auto promos = std::make_shared<sqlite::PromotionRepository>(mt, tx);
    for (int i = 0; i < promotions; ++i) {
      domain::Promotion p;
      p.id = "promo-" + std::to_string(i);
      p.name = "Promo " + std::to_string(i);
      p.type = std::string(domain::kPromotionPercentage);
      p.value = 10;
      p.is_active = true;
      // Only promo-0 can go without a product list, which leaves it open to the whole cart. The
      // limit of 1000000000 makes its use something to count while staying out of reach of a run.
      if (i == 0 && one_applies) {
        p.usage_limit = 1000000000;
      } else {
        // The cart holds "p0" to "p2", so a list such as "other-7" matches none of its lines. With
        // `one_applies` false, promo-0 gets "other-0" and no promotion of the set fits.
        p.product_ids = "other-" + std::to_string(i);
      }
      Check(promos->Create(p));
    }
    auto engine = std::make_shared<service::PromotionEngine>(promos);

    // Each sale takes a number from this range, so it is wide enough, 1 to 1000000000, for a run
    // not to use it up. The file must be written before Store::Open reads it.
    folio::CAF range;
    range.folio_inicial = 1;
    range.folio_final = 1000000000;
    Check(files::WriteAtomic(dir + "/caf.json", folio::EncodeCAF(range)));
    auto folios = folio::Store::Open(dir + "/caf.json");
    if (!folios) throw std::runtime_error(folios.error().Message());

    config::Config cfg;
    cfg.terminal = {"T1", "Caja 1"};
    auto sales = std::make_shared<service::SaleService>(
        std::make_shared<sqlite::CheckoutStore>(tx, mt),
        std::make_shared<sqlite::SaleRepository>(tx),
        std::make_shared<sqlite::SaleItemRepository>(tx),
        std::make_shared<sqlite::PaymentRepository>(tx), *folios,
        std::make_shared<config::ConfigStore>(cfg, ""));
    sales->SetPromotionEngine(engine);
    // Listed in order: the cart is normalized, then a typed code is looked at, then the automatic
    // promotions. Both promotion steps and the sale service share one engine, and so one
    // repository.
    std::vector<std::shared_ptr<checkout::PricingExtension>> steps = {
        std::make_shared<service::NormalizeCartPricing>(),
        std::make_shared<service::PromoCodePricingExtension>(engine),
        std::make_shared<service::AutoPromotionPricingExtension>(engine)};
    // The sale service is passed twice because it fills two of the orchestrator's roles. The list
    // of hooks is empty, so nothing that runs after a sale adds to the figure.
    checkout = std::make_shared<service::CheckoutOrchestrator>(
        sales, sales, std::move(steps), std::make_shared<service::ManualPaymentProcessor>(),
        std::vector<std::shared_ptr<checkout::PostCheckoutHook>>{});
  }
  // The orchestrator goes first because the services under it were built on these database
  // handles; the files are closed next and the folder is deleted last.
  ~Till() {
    checkout.reset();
    tx.Close();
    mt.Close();
    std::filesystem::remove_all(dir);
  }
};

// Lines of 1 x 1000, 2 x 1500 and 3 x 2000 pesos make 10000, and the add-on on the first brings it
// to 10200. The 20000 in cash covers that with or without the 10 % promotion.
checkout::Command ThreeLineSale() {
  checkout::Command cmd;
  cmd.session_id = "default";
  cmd.shift_id = "s1";
  cmd.cashier_id = "c1";
  // The cart must be given a value before the loop reaches through `cmd.cart->` to add lines.
  cmd.cart = checkout::Cart{};
  for (int i = 0; i < 3; ++i) {
    checkout::CartItem it;
    it.product_id = "p" + std::to_string(i);
    it.product_name = "Producto " + std::to_string(i);
    it.unit_price = Amount::FromPesos(1000 + 500 * i);
    it.quantity = 1 + i;
    it.tax_rate = 1900;
    if (i == 0) it.addons = {{"a1", "Chispas", Amount::FromPesos(200), 1}};
    cmd.cart->items.push_back(it);
  }
  cmd.payments = {{"cash", Amount::FromPesos(20000), ""}};
  return cmd;
}

// Sends the same command over and over; each pass stores one more sale, so the database grows
// during the run as a till's does.
void RunCheckouts(benchmark::State& state, Till& till) {
  const checkout::Command cmd = ThreeLineSale();
  for (auto _ : state) {
    auto r = till.checkout->Checkout(checkout::CancelToken::Never(), cmd);
    if (!r) {
      // SkipWithError only marks the run as failed and does not leave the loop, hence the break.
      state.SkipWithError(r.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(r->folio_number);
  }
  // kIsRate divides the count by the measured time, so 500 sales in 2 seconds are shown as 250.
  state.counters["sales_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CheckoutNoPromotion(benchmark::State& state) {
  Till till(20, false);
  RunCheckouts(state, till);
}
// Real time includes the waits for the disk, which CPU time would leave out.
BENCHMARK(BM_CheckoutNoPromotion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CheckoutWithCountedPromotion(benchmark::State& state) {
  Till till(20, true);
  RunCheckouts(state, till);
}
BENCHMARK(BM_CheckoutWithCountedPromotion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
