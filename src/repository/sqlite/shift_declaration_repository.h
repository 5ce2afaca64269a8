#pragma once
// Cash declarations made when a shift closes (table shift_payment_declarations): one row per
// shift and payment method.
#include <string>
#include <vector>

#include "domain/repositories.h"
#include "platform/db/db.h"

namespace pos::sqlite {

class ShiftPaymentDeclarationRepository final : public domain::ShiftPaymentDeclarationRepository {
 public:
  explicit ShiftPaymentDeclarationRepository(db::TxDB db) : db_(std::move(db)) {}

  // The shift's declarations ordered by method code.
  Result<std::vector<domain::ShiftPaymentDeclaration>> GetByShift(
      const std::string& shift_id) override;
  // In one transaction, for `shift_id` (the records' own shift ids are not read): a new method
  // inserts the record; a method the shift already has keeps its row's id and creation time and
  // takes the new amounts and update time. Any failure leaves none of the batch stored.
  Status UpsertBatch(const std::string& shift_id,
                     const std::vector<domain::ShiftPaymentDeclaration>& declarations) override;
  // Same, on the caller's transaction (a savepoint keeps the batch whole).
  static Status UpsertBatch(db::Conn& c, const std::string& shift_id,
                            const std::vector<domain::ShiftPaymentDeclaration>& declarations);

 private:
  db::TxDB db_;
};

}  // namespace pos::sqlite
