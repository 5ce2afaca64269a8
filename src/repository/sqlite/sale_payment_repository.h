#pragma once
// Payments of sales in the transaction database (table payments).
#include <string>
#include <vector>

#include "domain/repositories.h"
#include "platform/db/db.h"

namespace pos::sqlite {

class PaymentRepository final : public domain::PaymentRepository {
 public:
  explicit PaymentRepository(db::TxDB db) : db_(std::move(db)) {}

  Status Create(const domain::Payment& p) override;
  // The same inside the caller's transaction (see sale_tx.h).
  Status Create(db::Tx& tx, const domain::Payment& p);
  // The sale's payments by creation time, in the order stored.
  Result<std::vector<domain::Payment>> GetBySale(const std::string& sale_id) override;

 private:
  db::TxDB db_;
};

}  // namespace pos::sqlite
