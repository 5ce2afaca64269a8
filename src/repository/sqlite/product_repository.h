#pragma once
// Products of the master-data database, read with their category's colour.
#include <string>
#include <vector>

#include "domain/repositories.h"
#include "platform/db/pool.h"

namespace pos::sqlite {

class ProductRepository final : public domain::ProductRepository {
 public:
  explicit ProductRepository(db::MtDB db) : db_(std::move(db)) {}

  Status Create(const domain::Product& p) override;
  // Soft delete: the row stays with is_active 0.
  Status Delete(const std::string& id) override;
  Result<std::vector<domain::Product>> GetAll() override;
  Result<std::vector<domain::Product>> GetAllIncludingInactive() override;
  Result<domain::Product> GetByBarcode(const std::string& barcode) override;
  Result<domain::Product> GetByBarcodeIncludingInactive(const std::string& barcode) override;
  Result<std::vector<domain::Product>> GetByCategory(const std::string& category_id) override;
  Result<std::vector<domain::Product>> GetAllPage(int64_t offset, int64_t limit) override;
  Result<std::vector<domain::Product>> GetByCategoryPage(const std::string& category_id,
                                                         int64_t offset, int64_t limit) override;
  Result<domain::Product> GetByID(const std::string& id) override;
  // The text goes between two "%" unescaped: "%" and "_" typed by the user act as wildcards.
  Result<std::vector<domain::Product>> Search(const std::string& text) override;
  // Writes every column but created_at, with updated_at set to now.
  Status Update(const domain::Product& p) override;

 private:
  db::MtDB db_;
};

}  // namespace pos::sqlite
