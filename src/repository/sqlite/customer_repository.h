#pragma once
// Customers of the master-data database.
#include <string>
#include <vector>

#include "domain/repositories.h"
#include "platform/db/pool.h"

namespace pos::sqlite {

class CustomerRepository final : public domain::CustomerRepository {
 public:
  explicit CustomerRepository(db::MtDB db) : db_(std::move(db)) {}

  Status Create(const domain::Customer& c) override;
  // Hard delete: sales elsewhere keep the customer's id and name.
  Status Delete(const std::string& id) override;
  Result<std::vector<domain::Customer>> GetAll() override;
  Result<domain::Customer> GetByID(const std::string& id) override;
  // The text goes between two "%" unescaped: "%" and "_" typed by the user act as wildcards.
  Result<std::vector<domain::Customer>> Search(const std::string& text) override;
  Status Update(const domain::Customer& c) override;

 private:
  db::MtDB db_;
};

}  // namespace pos::sqlite
