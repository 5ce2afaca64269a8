/*
 * Runs two deletes, one query and then one insert per product found, stopping at the first
 * failure, so the caller must roll back to undo the steps already done.
 */
#include "platform/db/catalog_repair.h"

#include <string>
#include <vector>

#include "base/id.h"
#include "base/time.h"

namespace pos::db {

Status RepairCatalogReferences(Conn& c) {
  if (auto s = c.Exec("DELETE FROM stock WHERE product_id NOT IN (SELECT id FROM products)"); !s)
    return Fail("quitando stock de productos eliminados", s.error());
  if (auto s = c.Exec(
          "DELETE FROM count_template_items WHERE product_id NOT IN (SELECT id FROM products)");
      !s)
    return Fail("quitando productos eliminados de las plantillas de conteo", s.error());
  // The ids are read into a list before the first insert, so the query is no longer reading stock
  // while the loop adds rows to it.
  auto missing = c.QueryList(
      "SELECT id FROM products WHERE id NOT IN (SELECT product_id FROM stock) ORDER BY id",
      [](Row& r) { return r.Text(0); });
  if (!missing) return Fail("buscando productos sin stock", missing.error());
  const Time now = Time::Now();
  for (const std::string& product_id : *missing) {
    if (auto s =
            c.Exec("INSERT INTO stock (id, product_id, stock_fisico, stock_logico, created_at, "
                   "updated_at) VALUES (?, ?, 0, 0, ?, ?)",
                   NewID(), product_id, now, now);
        !s)
      return Fail("creando stock de " + product_id, s.error());
  }
  return Ok();
}

}  // namespace pos::db
