#pragma once
// The finished sale written on SQLite: every row of the transaction database (header, lines,
// add-on rows, payments, applied promotions, customer uses, outbox events) in one write
// transaction. The master-data side of the sale (the promotions' usage counters, then the stock
// taken off) is one write transaction of that database: the counters are raised while the
// sale's transaction is still open, so another sale cannot count past a limit, and they are
// committed only after the sale is, so a sale that is not stored has counted no use. A sale
// thus costs two commits, one per database, and one disk flush: the sale's. The master-data
// commit is made durable by the file's next flushed commit or checkpoint (see the .cpp).
//
// Locks are taken in one order (transaction database, then master data) by every sale.
#include <functional>
#include <string>

#include "core/checkout/sale_store.h"
#include "platform/db/db.h"

namespace pos::sqlite {

struct CheckoutStoreOptions {
  // Takes the record's stock uses off the stock with the counters. A product whose stock
  // cannot be changed is logged and skipped; the sale stands.
  bool deduct_stock = false;
  // Called after promotion counters were committed (the cached promotions are stale then).
  std::function<void()> promotions_counted;
};

class CheckoutStore final : public checkout::SaleStore {
 public:
  CheckoutStore(db::TxDB tx_db, db::MtDB mt_db, CheckoutStoreOptions options = {})
      : tx_db_(std::move(tx_db)), mt_db_(std::move(mt_db)), options_(std::move(options)) {}

  Status StoreSale(const checkout::SaleRecord& record) override;

  // Puts back, when it ends, the connection settings changed for one of the sale's
  // transactions.
  class SaleSettings {
   public:
    SaleSettings() = default;
    SaleSettings(const SaleSettings&) = delete;
    SaleSettings& operator=(const SaleSettings&) = delete;
    ~SaleSettings();
    // Adds one statement that puts a setting of `conn` back.
    void Arm(db::Conn& conn, const std::string& restore) {
      conn_ = &conn;
      restore_ += restore + ";";
    }

   private:
    db::Conn* conn_ = nullptr;
    std::string restore_;
  };

 private:
  Result<db::Tx> BeginMasterData(db::Lease& mt, SaleSettings& settings) const;
  void DeductStock(db::Conn& mt, const checkout::SaleRecord& record) const;

  db::TxDB tx_db_;
  db::MtDB mt_db_;
  CheckoutStoreOptions options_;
};

}  // namespace pos::sqlite
