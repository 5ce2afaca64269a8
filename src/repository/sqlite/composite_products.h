#pragma once
// The products that name a base or an add-on category (composite_base_cat_id,
// composite_addon_cat_id): an assistant makes each of them. The checkout's cup check asks for
// every line of the cart whether its product is one, under the cart's lock, so the answers come
// from a copy held in memory while the catalogue is unchanged (catalog_copy.h). Thread-safe.
#include <map>
#include <string>
#include <utility>

#include "base/error.h"
#include "platform/db/pool.h"
#include "repository/sqlite/catalog_copy.h"

namespace pos::sqlite {

class CompositeProducts {
 public:
  explicit CompositeProducts(db::MtDB db) : db_(std::move(db)) {}

  // The product's base and add-on categories as stored; both empty for a product that names
  // none, and for one that does not exist.
  Result<std::pair<std::string, std::string>> CategoriesOf(const std::string& product_id);

 private:
  using ByID = std::map<std::string, std::pair<std::string, std::string>, std::less<>>;
  db::MtDB db_;
  CatalogCopy<ByID> copy_;
};

}  // namespace pos::sqlite
