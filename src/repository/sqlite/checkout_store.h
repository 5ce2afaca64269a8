#pragma once
// The finished sale written on SQLite: every row of the transaction database (header, lines,
// add-on rows, payments, applied promotions, customer uses, outbox events) in one write
// transaction; the promotions' usage counters, which live in the master-data database, are
// raised while that transaction is still open and lowered again when it cannot be committed,
// so a sale that is not stored has counted no use.
#include "core/checkout/sale_store.h"
#include "platform/db/db.h"

namespace pos::sqlite {

class CheckoutStore final : public checkout::SaleStore {
 public:
  CheckoutStore(db::TxDB tx_db, db::MtDB mt_db)
      : tx_db_(std::move(tx_db)), mt_db_(std::move(mt_db)) {}

  Status StoreSale(const checkout::SaleRecord& record) override;

 private:
  db::TxDB tx_db_;
  db::MtDB mt_db_;
};

}  // namespace pos::sqlite
