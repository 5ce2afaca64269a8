#include "repository/sqlite/checkout_store.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "domain/records.h"
#include "repository/sqlite/outbox_repository.h"
#include "repository/sqlite/promotion_repository.h"
#include "repository/sqlite/sale_effects.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"

namespace pos::sqlite {

namespace {

constexpr std::string_view kUsageStep = "recording promotion usage";

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// A per-customer limit is checked inside the write transaction: no other sale can add a use
// between the count and the insert.
Status CheckCustomerLimit(db::Tx& tx, const checkout::PromotionUse& use,
                          const std::string& customer_id) {
  if (use.usage_limit_per_customer <= 0) return Ok();
  auto used = tx.conn().QueryInt(
      "SELECT COUNT(*) FROM promotion_usages WHERE promotion_id = ? AND customer_id = ?",
      use.promotion_id, customer_id);
  if (!used) return Fail(kUsageStep, used.error());
  if (*used >= use.usage_limit_per_customer) {
    return Fail(std::string(kUsageStep) + ": la promoción " + Quoted(use.promotion_name) +
                " ya alcanzó su límite de usos por cliente");
  }
  return Ok();
}

// Raises one promotion's counter inside the open master-data transaction.
Status Claim(db::Conn& mt, const checkout::PromotionUse& use) {
  auto counted = PromotionRepository::TryIncrementUsage(mt, use.promotion_id);
  if (!counted) return Fail(kUsageStep, counted.error());
  // Not counted: the limit was reached by another sale, or the promotion is gone (a deleted
  // promotion has nothing left to count and never holds the sale back).
  if (!*counted && use.usage_limit > 0) {
    return Fail(std::string(kUsageStep) + ": la promoción " + Quoted(use.promotion_name) +
                " alcanzó su límite de usos");
  }
  return Ok();
}

// The lines and the stock of a large sale are each written under a savepoint, which keeps a
// copy of every page it changes: in memory, not in a temporary file written page by page. May
// not change inside a transaction.
void KeepSavedPagesInMemory(db::Conn& c, CheckoutStore::SaleSettings& settings) {
  auto store = c.QueryInt("PRAGMA temp_store");
  if (store && *store != 2 && c.ExecScript("PRAGMA temp_store = MEMORY")) {
    settings.Arm(c, "PRAGMA temp_store = " + std::to_string(*store));
  }
}

}  // namespace

// The sale's master-data commit is not flushed to disk: the sale's own commit is, and it is the
// record of what was sold. A process crash loses neither (the log is in the system's cache); a
// power cut may take back the last counters and stock taken off, never a sale. The next flushed
// commit of the file, or its checkpoint, makes them durable too. The setting is the
// connection's, so it is put back before the connection returns to the pool.
CheckoutStore::SaleSettings::~SaleSettings() {
  if (conn_ != nullptr && !conn_->ExecScript(restore_)) {
    log::Printf("[checkout] no se pudo restablecer la configuración de la conexión");
  }
}

Result<db::Tx> CheckoutStore::BeginMasterData(db::Lease& mt, SaleSettings& settings) const {
  auto lease = mt_db_.Acquire();
  if (!lease) return std::unexpected(lease.error());
  mt = std::move(*lease);
  // May not change inside a transaction: set before it begins.
  auto level = mt->QueryInt("PRAGMA synchronous");
  if (level && *level > 1 && mt->ExecScript("PRAGMA synchronous = NORMAL")) {
    settings.Arm(*mt, "PRAGMA synchronous = " + std::to_string(*level));
  }
  KeepSavedPagesInMemory(*mt, settings);
  return mt->Begin();
}

Status CheckoutStore::StoreSale(const checkout::SaleRecord& record) {
  const domain::Sale& sale = record.sale;
  SaleRepository sales(tx_db_);
  SaleItemRepository items(tx_db_);
  PaymentRepository payments(tx_db_);
  PromotionRepository promos(mt_db_, tx_db_);
  OutboxRepository outbox(tx_db_);

  auto lease = tx_db_.Acquire();
  if (!lease) return Fail("creating sale", lease.error());
  SaleSettings tx_settings;  // ends after the transaction, before the lease
  KeepSavedPagesInMemory(**lease, tx_settings);
  auto tx = (*lease)->Begin();
  if (!tx) return Fail("creating sale", tx.error());

  // Open until its rows are in: the panel's summaries then take the sale whole, in one pass.
  if (auto st = sales.CreateOpen(*tx, sale); !st) return Fail("creating sale", st.error());
  if (auto st = items.CreateBatch(*tx, sale.items); !st) {
    return Fail("creating sale items", st.error());
  }
  for (const domain::Payment& p : sale.payments) {
    if (auto st = payments.Create(*tx, p); !st) return Fail("creating payment", st.error());
  }
  if (!sale.promotions.empty()) {
    if (auto st = promos.SaveApplied(*tx, sale.promotions); !st) {
      return Fail("saving applied promotions", st.error());
    }
  }
  if (!sale.customer_id.empty()) {
    for (const checkout::PromotionUse& use : record.promotion_uses) {
      if (auto st = CheckCustomerLimit(*tx, use, sale.customer_id); !st) return st;
      if (auto st = promos.InsertCustomerUsage(*tx, use.promotion_id, sale.customer_id, sale.id);
          !st) {
        return Fail(kUsageStep, st.error());
      }
    }
  }
  for (const domain::OutboxEvent& e : record.events) {
    if (auto st = outbox.Create(*tx, e); !st) return Fail("creating outbox event", st.error());
  }
  if (auto st = sales.SetStatus(*tx, sale.id, sale.status); !st) {
    return Fail("creating sale", st.error());
  }
  // What the sale owes the master data, so that nothing can lose it; and the pending rows of
  // the sales paid since, let go in this same commit.
  const bool deduct = options_.deduct_stock && !record.stock_uses.empty();
  const bool counts = !record.promotion_uses.empty();
  if (auto st = RecordOwedEffects(tx->conn(), record, deduct); !st) {
    return Fail("recording the sale's stock and promotion uses", st.error());
  }
  std::vector<std::string> forget;
  {
    std::lock_guard lock(effects_mu_);
    forget = paid_;
  }
  // Only bookkeeping: a failure leaves them for the next sale or the next start.
  const bool forgotten = static_cast<bool>(ForgetPaidEffects(tx->conn(), forget));

  // Last before the commit: the counters are the one write another sale can race for.
  db::Lease mt;
  SaleSettings settings;  // ends after the transaction, before the lease
  std::optional<db::Tx> mt_tx;
  if (counts || deduct) {
    auto begun = BeginMasterData(mt, settings);
    if (begun) {
      mt_tx.emplace(std::move(*begun));
    } else if (counts) {
      return Fail(kUsageStep, begun.error());
    } else {  // the stock alone never holds a sale back
      log::Printf("[stock-hook] warning: stock deduction failed for sale {}: {}", sale.id,
                  begun.error().Message());
    }
    for (const checkout::PromotionUse& use : record.promotion_uses) {
      if (auto st = Claim(*mt, use); !st) return st;
    }
  }
  if (auto st = tx->Commit(); !st) return Fail("committing sale", st.error());
  if (forgotten && !forget.empty()) {
    std::lock_guard lock(effects_mu_);
    std::erase_if(paid_, [&](const std::string& id) {
      return std::find(forget.begin(), forget.end(), id) != forget.end();
    });
  }
  // The sale is stored from here on: nothing below undoes it.
  if (!mt_tx) {
    if (deduct) owed_.store(true);  // its pending row keeps the stock it owes
    return Ok();
  }
  if (!PayMasterData(mt, *mt_tx, record, deduct)) {
    owed_.store(true);
    return Ok();
  }
  if (counts && options_.promotions_counted) options_.promotions_counted();
  // The master data takes writes again: what earlier sales were kept from writing goes now.
  if (owed_.exchange(false)) (void)SettleOwed(false);
  return Ok();
}

bool CheckoutStore::PayMasterData(db::Lease& mt, db::Tx& mt_tx, const checkout::SaleRecord& record,
                                  bool deduct) {
  const domain::Sale& sale = record.sale;
  Status paid = Ok();
  if (deduct) {
    auto taken = TakeStockForSale(*mt, sale.id, record.stock_uses);
    if (!taken) paid = std::unexpected(taken.error());
  }
  if (paid) paid = RecordPaidEffects(*mt, sale.id);
  if (paid) paid = mt_tx.Commit();
  if (!paid) {
    (void)mt_tx.Rollback();
    log::Printf(
        "Error: [checkout] la venta {} quedó guardada sin sus usos de promoción ni su descuento "
        "de stock, que se escribirán en cuanto se pueda: {}",
        sale.id, paid.error().Message());
    return false;
  }
  std::lock_guard lock(effects_mu_);
  paid_.push_back(sale.id);
  return true;
}

Status CheckoutStore::SettleOwed(bool at_start) {
  auto report = SettleOwedEffects(tx_db_, mt_db_, at_start);
  if (!report) {
    owed_.store(true);
    log::Printf(
        "Error: [checkout] no se pudieron escribir los usos de promoción y el stock pendientes "
        "de ventas guardadas: {}",
        report.error().Message());
    return std::unexpected(report.error());
  }
  if (report->paid > 0 && options_.promotions_counted) options_.promotions_counted();
  return Ok();
}

}  // namespace pos::sqlite
