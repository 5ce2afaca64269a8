#pragma once
// The payment methods a shop offers (rows behind the process-wide payment-method catalogue).
#include <string>
#include <string_view>
#include <vector>

#include "domain/repositories.h"
#include "platform/db/pool.h"

namespace pos::sqlite {

class PaymentMethodRepository final : public domain::PaymentMethodRepository {
 public:
  explicit PaymentMethodRepository(db::MtDB db) : db_(std::move(db)) {}

  // Fields are stored as given (the terminal text too); the code is unique.
  Status Create(const domain::PaymentMethodInfo& m) override;
  // Hard delete.
  Status Delete(const std::string& id) override;
  Result<std::vector<domain::PaymentMethodInfo>> GetActive() override;
  Result<std::vector<domain::PaymentMethodInfo>> GetAll() override;
  // Exact, case-sensitive code.
  Result<domain::PaymentMethodInfo> GetByCode(const std::string& code) override;
  Result<domain::PaymentMethodInfo> GetByID(const std::string& id) override;
  // The code itself may change.
  Status Update(const domain::PaymentMethodInfo& m) override;

 private:
  Result<std::vector<domain::PaymentMethodInfo>> Query(std::string_view where);
  db::MtDB db_;
};

// The stored terminal text as a terminal kind: lower-cased and trimmed; "mercadopago" reads as
// "mpago" and "mercadopago_qr" as "mpago_qr"; any other text stays as lower-cased.
domain::PaymentTerminal NormalizePaymentTerminal(std::string_view stored);

}  // namespace pos::sqlite
