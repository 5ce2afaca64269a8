#include "repository/sqlite/checkout_store.h"

#include <string>
#include <vector>

#include "base/log.h"
#include "repository/sqlite/outbox_repository.h"
#include "repository/sqlite/promotion_repository.h"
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

// Usage counters raised for a sale that is then not stored are lowered again.
class CounterClaims {
 public:
  explicit CounterClaims(const db::MtDB& mt) : mt_(mt) {}
  CounterClaims(const CounterClaims&) = delete;
  CounterClaims& operator=(const CounterClaims&) = delete;
  ~CounterClaims() {
    if (!kept_) Release();
  }

  Status Claim(PromotionRepository& promos, const checkout::PromotionUse& use) {
    auto counted = promos.TryIncrementUsage(use.promotion_id);
    if (!counted) return Fail(kUsageStep, counted.error());
    if (*counted) {
      claimed_.push_back(use.promotion_id);
      return Ok();
    }
    // Not counted: the limit was reached by another sale, or the promotion is gone (a deleted
    // promotion has nothing left to count and never holds the sale back).
    if (use.usage_limit > 0) {
      return Fail(std::string(kUsageStep) + ": la promoción " + Quoted(use.promotion_name) +
                  " alcanzó su límite de usos");
    }
    return Ok();
  }
  void Keep() { kept_ = true; }

 private:
  void Release() {
    for (const std::string& id : claimed_) {
      auto st = mt_.Exec(
          "UPDATE promotions SET usage_count = usage_count - 1 WHERE id = ? AND usage_count > 0",
          id);
      if (!st) {
        log::Printf("Error: [checkout] no se pudo devolver el uso de la promoción {}: {}", id,
                    st.error().Message());
      }
    }
  }

  const db::MtDB& mt_;
  std::vector<std::string> claimed_;
  bool kept_ = false;
};

}  // namespace

Status CheckoutStore::StoreSale(const checkout::SaleRecord& record) {
  const domain::Sale& sale = record.sale;
  SaleRepository sales(tx_db_);
  SaleItemRepository items(tx_db_);
  PaymentRepository payments(tx_db_);
  PromotionRepository promos(mt_db_, tx_db_);
  OutboxRepository outbox(tx_db_);

  auto lease = tx_db_.Acquire();
  if (!lease) return Fail("creating sale", lease.error());
  auto tx = (*lease)->Begin();
  if (!tx) return Fail("creating sale", tx.error());

  if (auto st = sales.Create(*tx, sale); !st) return Fail("creating sale", st.error());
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

  // Last before the commit: the counters are the one write another sale can race for.
  CounterClaims claims(mt_db_);
  for (const checkout::PromotionUse& use : record.promotion_uses) {
    if (auto st = claims.Claim(promos, use); !st) return st;
  }
  if (auto st = tx->Commit(); !st) return Fail("committing sale", st.error());
  claims.Keep();
  return Ok();
}

}  // namespace pos::sqlite
