#pragma once
// Categories of the master-data database.
#include <string>
#include <vector>

#include "domain/repositories.h"
#include "platform/db/pool.h"

namespace pos::sqlite {

class CategoryRepository final : public domain::CategoryRepository {
 public:
  explicit CategoryRepository(db::MtDB db) : db_(std::move(db)) {}

  // An empty parent is stored as NULL.
  Status Create(const domain::Category& c) override;
  // Soft delete; the category's products are left as they are.
  Status Delete(const std::string& id) override;
  Result<std::vector<domain::Category>> GetAll() override;
  Result<domain::Category> GetByID(const std::string& id) override;
  Status Update(const domain::Category& c) override;

 private:
  db::MtDB db_;
};

}  // namespace pos::sqlite
