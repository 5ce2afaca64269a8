#include "repository/sqlite/checkout_store.h"

#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "domain/records.h"
#include "repository/sqlite/outbox_repository.h"
#include "repository/sqlite/promotion_repository.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "repository/sqlite/stock_repository.h"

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

  // Last before the commit: the counters are the one write another sale can race for.
  const bool deduct = options_.deduct_stock && !record.stock_uses.empty();
  const bool counts = !record.promotion_uses.empty();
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
  if (!mt_tx) return Ok();

  // The sale is stored from here on: nothing below undoes it.
  if (deduct) DeductStock(*mt, record);
  if (auto st = mt_tx->Commit(); !st) {
    log::Printf(
        "Error: [checkout] la venta {} quedó guardada sin sus usos de promoción ni su descuento "
        "de stock: {}",
        sale.id, st.error().Message());
    return Ok();
  }
  if (counts && options_.promotions_counted) options_.promotions_counted();
  return Ok();
}

void CheckoutStore::DeductStock(db::Conn& mt, const checkout::SaleRecord& record) const {
  const Time now = Time::Now();
  std::vector<StockChange> changes;
  changes.reserve(record.stock_uses.size());
  for (const checkout::StockUse& use : record.stock_uses) {
    StockChange change;
    change.product_id = use.product_id;
    change.quantity = -use.quantity;
    change.type = std::string(domain::kStockMovementSale);
    change.reference_type = std::string(domain::kReferenceTypeSale);
    change.reference_id = record.sale.id;
    change.notes = use.notes;
    change.at = now;
    changes.push_back(std::move(change));
  }
  auto applied = StockRepository::ApplyChanges(mt, changes);
  for (size_t i = 0; i < applied.size(); ++i) {
    if (applied[i]) continue;
    const checkout::StockUse& use = record.stock_uses[i];
    // One line per product left as it was; the others are taken off all the same.
    log::Printf("[stock-hook] warning: stock deduction failed for sale {}: {} of {}: {}",
                record.sale.id, use.quantity, use.product_id, applied[i].error().Message());
  }
}

}  // namespace pos::sqlite
