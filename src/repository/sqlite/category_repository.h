#pragma once
// Categories of the master-data database. GetByID answers from an in-memory copy of every
// category while the catalogue is unchanged (catalog_copy.h): the doors that add a product and
// the checkout ask it for each line, and the copy spares them a read each. Thread-safe.
#include <map>
#include <string>
#include <vector>

#include "domain/repositories.h"
#include "platform/db/pool.h"
#include "repository/sqlite/catalog_copy.h"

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
  using ByID = std::map<std::string, domain::Category, std::less<>>;

  db::MtDB db_;
  CatalogCopy<ByID> copy_;
};

}  // namespace pos::sqlite
