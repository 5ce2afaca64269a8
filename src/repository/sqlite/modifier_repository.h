#pragma once
// Modifier groups, their options and the add-ons of a product (read only).
#include <string>
#include <vector>

#include "domain/repositories.h"
#include "platform/db/pool.h"

namespace pos::sqlite {

class ModifierRepository final : public domain::ModifierRepository {
 public:
  explicit ModifierRepository(db::MtDB db) : db_(std::move(db)) {}

  // Active add-ons only.
  Result<std::vector<domain::Addon>> GetAddonsByProduct(const std::string& product_id) override;
  // Every group of the product (groups have no active flag).
  Result<std::vector<domain::ModifierGroup>> GetGroupsByProduct(
      const std::string& product_id) override;
  // Active options only.
  Result<std::vector<domain::ModifierOption>> GetOptionsByGroup(
      const std::string& group_id) override;

 private:
  db::MtDB db_;
};

}  // namespace pos::sqlite
