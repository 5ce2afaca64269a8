#include "repository/sqlite/checkout_store.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "base/log.h"
#include "core/checkout/shift_gate.h"
#include "domain/records.h"
#include "repository/sqlite/charge_journal_store.h"
#include "repository/sqlite/outbox_repository.h"
#include "repository/sqlite/promotion_repository.h"
#include "repository/sqlite/sale_effects.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "repository/sqlite/shift_repository.h"

namespace pos::sqlite {

namespace {

constexpr std::string_view kUsageStep = "recording promotion usage";

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// A per-customer limit is checked inside the write transaction: no other sale can add a use
// between the count and the insert. The pricing steps refuse a promotion at its limit before any
// payment is asked; a limit reached since (another till's sale) no longer refuses a sale that may
// be paid already: the use is recorded and the log says so (`said`, logged once the sale is
// stored).
Status CheckCustomerLimit(db::Tx& tx, const checkout::PromotionUse& use,
                          const std::string& customer_id, const std::string& sale_id,
                          std::vector<std::string>& said) {
  if (use.usage_limit_per_customer <= 0) return Ok();
  auto used = tx.conn().QueryInt(
      "SELECT COUNT(*) FROM promotion_usages WHERE promotion_id = ? AND customer_id = ?",
      use.promotion_id, customer_id);
  if (!used) return Fail(kUsageStep, used.error());
  if (*used >= use.usage_limit_per_customer) {
    said.push_back(fmt::format(
        "[checkout] la promoción {} pasó su límite de usos por cliente con la venta {}: se cuenta "
        "el uso",
        Quoted(use.promotion_name), sale_id));
  }
  return Ok();
}

// Raises one promotion's counter inside the open master-data transaction. A limit reached by
// another sale since pricing is passed by one: the use is counted all the same, and logged
// (`said`). A promotion deleted since has nothing left to count.
Status Claim(db::Conn& mt, const checkout::PromotionUse& use, const std::string& sale_id,
             std::vector<std::string>& said) {
  auto counted = PromotionRepository::TryIncrementUsage(mt, use.promotion_id);
  if (!counted) return Fail(kUsageStep, counted.error());
  if (*counted) return Ok();
  auto exists = mt.QueryInt("SELECT COUNT(*) FROM promotions WHERE id = ?", use.promotion_id);
  if (!exists) return Fail(kUsageStep, exists.error());
  if (*exists == 0) return Ok();
  if (auto st = PromotionRepository::IncrementUsage(mt, use.promotion_id); !st) {
    return Fail(kUsageStep, st.error());
  }
  said.push_back(
      fmt::format("[checkout] la promoción {} pasó su límite de usos con la venta {}: se cuenta el "
                  "uso",
                  Quoted(use.promotion_name), sale_id));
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

// The sale's master-data commit is flushed like every other: the next sale's commit lets go of
// this sale's pending row, so a power cut must not take back what that row owed. The begin waits
// at most kSaleMasterDataWaitMs for another program's write lock: past that the sale is stored
// owing its counters and stock. The settings are the connection's, so they are put back before the
// connection returns to the pool.
CheckoutStore::SaleSettings::~SaleSettings() {
  if (conn_ != nullptr && !conn_->ExecScript(restore_)) {
    log::Printf("[checkout] no se pudo restablecer la configuración de la conexión");
  }
}

Result<db::Tx> CheckoutStore::BeginMasterData(db::Lease& mt, SaleSettings& settings) const {
  auto lease = mt_db_.Acquire();
  if (!lease) return std::unexpected(lease.error());
  mt = std::move(*lease);
  auto waits = mt->QueryInt("PRAGMA busy_timeout");
  if (waits && *waits > kSaleMasterDataWaitMs &&
      mt->ExecScript("PRAGMA busy_timeout = " + std::to_string(kSaleMasterDataWaitMs))) {
    settings.Arm(*mt, "PRAGMA busy_timeout = " + std::to_string(*waits));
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

  // A sale belongs to a shift open when it is stored: a close committed before this write
  // transaction began has counted its sales without this one.
  if (!sale.shift_id.empty()) {
    auto open = ShiftRepository::IsOpen(tx->conn(), sale.shift_id);
    if (!open) return Fail("creating sale", open.error());
    if (!*open) return Fail(checkout::ErrShiftClosed());
  }
  // Open until its rows are in: the panel's summaries then take the sale whole, in one pass.
  if (auto st = sales.CreateOpen(*tx, sale); !st) return Fail("creating sale", st.error());
  if (auto st = items.CreateBatch(*tx, sale.items); !st) {
    return Fail("creating sale items", st.error());
  }
  for (const domain::Payment& p : sale.payments) {
    if (auto st = payments.Create(*tx, p); !st) return Fail("creating payment", st.error());
  }
  // The card charges this sale pays are settled with it: a sale stored is a charge no longer
  // to be checked at the terminal, and a sale not stored leaves its charges unsettled.
  if (auto st = SettleCharges(tx->conn(), record.charge_ids, sale.id); !st) {
    return Fail("settling the sale's card charges", st.error());
  }
  if (!sale.promotions.empty()) {
    if (auto st = promos.SaveApplied(*tx, sale.promotions); !st) {
      return Fail("saving applied promotions", st.error());
    }
  }
  std::vector<std::string> said;  // logged once the sale is stored
  if (!sale.customer_id.empty()) {
    for (const checkout::PromotionUse& use : record.promotion_uses) {
      if (auto st = CheckCustomerLimit(*tx, use, sale.customer_id, sale.id, said); !st) return st;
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

  // Last before the commit: the counters are the one write another sale can race for. The
  // master data never refuses the sale (it may be paid already): when its write cannot be made,
  // the pending row keeps what the sale owes.
  db::Lease mt;
  SaleSettings settings;  // ends after the transaction, before the lease
  std::optional<db::Tx> mt_tx;
  if (counts || deduct) {
    auto begun = BeginMasterData(mt, settings);
    Status claimed = begun ? Ok() : Status(std::unexpected(begun.error()));
    if (begun) {
      mt_tx.emplace(std::move(*begun));
      for (const checkout::PromotionUse& use : record.promotion_uses) {
        claimed = Claim(*mt, use, sale.id, said);
        if (!claimed) break;
      }
    }
    if (!claimed) {
      if (mt_tx) (void)mt_tx->Rollback();
      mt_tx.reset();
      if (counts) {
        said.push_back(fmt::format(
            "Error: [checkout] la venta {} se guarda sin sus usos de promoción ni su descuento de "
            "stock, que se escribirán en cuanto se pueda: {}",
            sale.id, claimed.error().Message()));
      } else {
        said.push_back(fmt::format("[stock-hook] warning: stock deduction failed for sale {}: {}",
                                   sale.id, claimed.error().Message()));
      }
    }
  }
  if (auto st = tx->Commit(); !st) return Fail("committing sale", st.error());
  for (const std::string& line : said) log::Printf("{}", line);
  if (forgotten && !forget.empty()) {
    std::lock_guard lock(effects_mu_);
    std::erase_if(paid_, [&](const std::string& id) {
      return std::find(forget.begin(), forget.end(), id) != forget.end();
    });
  }
  // The sale is stored from here on: nothing below undoes it.
  if (!mt_tx) {
    if (counts || deduct) owed_.store(true);  // its pending row keeps what it owes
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
