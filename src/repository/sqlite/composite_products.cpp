/*
 * Looks a product up in a map that copy_ loads with one query over the products. Products whose
 * two category columns are both NULL or blank are left out, so they get the same empty pair as an
 * unknown id.
 */
#include "repository/sqlite/composite_products.h"

#include "platform/db/conn.h"

namespace pos::sqlite {

Result<std::pair<std::string, std::string>> CompositeProducts::CategoriesOf(
    const std::string& product_id) {
  auto rows = copy_.Get(db_, [this]() -> Result<ByID> {
    ByID out;
    auto read = db_.WithConn([&](db::Conn& c) {
      return c.QueryEach(
          "SELECT id, composite_base_cat_id, composite_addon_cat_id FROM products WHERE "
          "trim(composite_base_cat_id) <> '' OR trim(composite_addon_cat_id) <> ''",
          [&](db::Row& r) {
            // A product may name just one of the two categories, so the other can be NULL here and
            // is read as empty.
            out.emplace(r.TextOrEmpty(0), std::pair{r.TextOrEmpty(1), r.TextOrEmpty(2)});
            return r.Status();
          });
    });
    if (!read) return std::unexpected(read.error());
    return out;
  });
  if (!rows) return std::unexpected(rows.error());
  auto it = (*rows)->find(product_id);
  if (it == (*rows)->end()) return std::pair<std::string, std::string>{};
  return it->second;
}

}  // namespace pos::sqlite
