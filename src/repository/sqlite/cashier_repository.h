#pragma once
// Cashiers of the master-data database, with the PIN check.
#include <string>
#include <vector>

#include "domain/repositories.h"
#include "platform/db/pool.h"

namespace pos::sqlite {

class CashierRepository final : public domain::CashierRepository {
 public:
  explicit CashierRepository(db::MtDB db) : db_(std::move(db)) {}

  // An empty role is stored as "cajero".
  Status Create(const domain::Cashier& c) override;
  // Soft delete: the row stays with is_active 0.
  Status Delete(const std::string& id) override;
  Result<std::vector<domain::Cashier>> GetAll() override;
  Result<std::vector<domain::Cashier>> GetAllIncludingInactive() override;
  Result<domain::Cashier> GetByID(const std::string& id) override;
  // Compared with lower() on both sides (A-Z only); the name is used untrimmed.
  Result<domain::Cashier> GetByName(const std::string& name) override;
  // Name, PIN, role and active flag; branch and creation time stay.
  Status Update(const domain::Cashier& c) override;
  // ErrNoRows() for a missing or inactive cashier and for a wrong PIN alike. A PIN still stored
  // plain is replaced by its bcrypt hash after it matched.
  Result<domain::Cashier> ValidatePIN(const std::string& id, const std::string& pin) override;

 private:
  db::MtDB db_;
};

}  // namespace pos::sqlite
