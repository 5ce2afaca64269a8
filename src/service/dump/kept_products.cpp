/*
 * Carries products across a catalogue import in two temporary tables. One of the two Hold
 * functions copies rows out of main, the caller then replaces the catalogue, and
 * PutBackProductsWithHistory compares the copies with the new rows by id and inserts the missing
 * ones. SoldProductIDs supplies the sold ids as a set because sale lines are read through a
 * different handle than the master connection. The names put back feed KeptProductsNote.
 */
#include "service/dump/kept_products.h"

#include <fmt/core.h>

#include <string_view>
#include <utility>

#include "base/text.h"

namespace pos::dump {

namespace {

constexpr size_t kNamesShown = 5;

// Also run before each hold, so that tables left on the connection by an import that stopped
// halfway do not make CREATE fail. The temp prefix keeps it off any table of main.
Status DropHeld(db::Conn& mt) {
  return mt.ExecScript(
      "DROP TABLE IF EXISTS temp.kept_products; DROP TABLE IF EXISTS temp.kept_categories; "
      "DROP TABLE IF EXISTS temp.sold_products");
}

}  // namespace

Result<std::set<std::string>> SoldProductIDs(const db::TxDB& tx) {
  std::set<std::string> out;
  if (!tx) return out;
  auto read = tx.WithConn([&](db::Conn& c) {
    return c.QueryEach("SELECT DISTINCT product_id FROM sale_items", [&](db::Row& r) {
      out.insert(r.TextOrEmpty(0));
      return r.Status();
    });
  });
  // A failed read must not pass for an empty set, or sold products would look free to delete.
  if (!read) return Fail("leyendo los productos vendidos", read.error());
  return out;
}

Status HoldProductsWithHistory(db::Conn& mt, const std::set<std::string>& sold) {
  if (auto s = DropHeld(mt); !s) return s;
  if (auto s = mt.ExecScript("CREATE TEMP TABLE sold_products (id TEXT PRIMARY KEY)"); !s) return s;
  for (const std::string& id : sold) {
    if (auto s = mt.Exec("INSERT OR IGNORE INTO temp.sold_products (id) VALUES (?)", id); !s)
      return s;
  }
  // The categories are picked from kept_products, so that table has to be created first. The
  // copies keep the column order of main, which the SELECT * inserts of the put-back rely on.
  if (auto s = mt.ExecScript(
          "CREATE TEMP TABLE kept_products AS SELECT * FROM main.products WHERE id IN (SELECT "
          "product_id FROM main.stock_history) OR id IN (SELECT id FROM temp.sold_products); "
          "CREATE TEMP TABLE kept_categories AS SELECT * FROM main.categories WHERE id IN "
          "(SELECT category_id FROM temp.kept_products)");
      !s)
    return s;
  return Ok();
}

Status HoldEveryProduct(db::Conn& mt) {
  if (auto s = DropHeld(mt); !s) return s;
  return mt.ExecScript(
      "CREATE TEMP TABLE kept_products AS SELECT * FROM main.products; CREATE TEMP TABLE "
      "kept_categories AS SELECT * FROM main.categories");
}

Result<std::vector<std::string>> PutBackProductsWithHistory(db::Conn& mt, const Time& now,
                                                            const std::set<std::string>* history) {
  struct Left {
    std::string id, name, category_id;
  };
  // The whole list is read before the loop starts inserting into main.products, the table this
  // query compares against.
  auto left = mt.QueryList(
      "SELECT id, name, category_id FROM temp.kept_products WHERE id NOT IN (SELECT id FROM "
      "main.products) ORDER BY name, id",
      [](db::Row& r) {
        return Left{r.TextOrEmpty(0), r.TextOrEmpty(1), r.TextOrEmpty(2)};
      });
  if (!left) return std::unexpected(left.error());
  std::vector<std::string> names;
  for (const Left& product : *left) {
    if (history != nullptr && !history->contains(product.id)) continue;
    auto category =
        mt.QueryInt("SELECT COUNT(*) FROM main.categories WHERE id = ?", product.category_id);
    if (!category) return std::unexpected(category.error());
    // Counted anew for each product: the first one of a missing category brings it back, and the
    // next one finds it there. A category the import did bring is left as it came.
    if (*category == 0) {
      if (auto s =
              mt.Exec("INSERT INTO main.categories SELECT * FROM temp.kept_categories WHERE id = ?",
                      product.category_id);
          !s)
        return std::unexpected(s.error());
      if (auto s = mt.Exec("UPDATE main.categories SET is_active = 0, updated_at = ? WHERE id = ?",
                           now, product.category_id);
          !s)
        return std::unexpected(s.error());
    }
    // The category is in place by now, as the product points at it. The row is copied whole and
    // then only is_active and updated_at change.
    if (auto s = mt.Exec("INSERT INTO main.products SELECT * FROM temp.kept_products WHERE id = ?",
                         product.id);
        !s)
      return std::unexpected(s.error());
    if (auto s = mt.Exec("UPDATE main.products SET is_active = 0, updated_at = ? WHERE id = ?", now,
                         product.id);
        !s)
      return std::unexpected(s.error());
    names.push_back(product.name);
  }
  if (auto s = DropHeld(mt); !s) return std::unexpected(s.error());
  return names;
}

std::string KeptProductsNote(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::vector<std::string> shown;
  for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    shown.push_back(text::Quote(names[i]));
  }
  std::string list = text::Join(shown, ", ");
  // With 7 names, five are quoted and " y 2 más" follows.
  if (names.size() > kNamesShown) list += fmt::format(" y {} más", names.size() - kNamesShown);
  if (names.size() == 1) {
    return " 1 producto con ventas o historial de stock quedó desactivado en vez de eliminarse: " +
           list + ".";
  }
  return fmt::format(
      " {} productos con ventas o historial de stock quedaron desactivados en vez de "
      "eliminarse: {}.",
      names.size(), list);
}

}  // namespace pos::dump
