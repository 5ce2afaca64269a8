#pragma once
// What the race tests of the database tools share: a till's catalogue (written by the reseed
// too) and readers of the sales a database holds.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/db/conn.h"
#include "service/admin/admin_fixture.h"

namespace pos::service::testing {

inline constexpr int64_t kOpeningStock = 1000000;

// The catalogue a till needs, written by the reseed too so sales after the wipe move stock.
inline Status SeedTill(const db::MtDB& mt) {
  if (auto st = SeedFixtureData(mt); !st) return st;
  return mt.WithConn([](db::Conn& c) {
    return c.ExecScript(
        "INSERT OR IGNORE INTO categories (id, name) VALUES ('cat', 'Helados');"
        "INSERT OR IGNORE INTO products (id, category_id, sku, name, price, is_active) "
        "VALUES ('p1', 'cat', 'P1', 'Cono', 100000, 1);"
        "INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, stock_logico) "
        "VALUES ('st-p1', 'p1', 1000000, 1000000);");
  });
}

inline std::set<std::string> SaleIDs(const db::Database& tx) {
  auto ids = tx.QueryList("SELECT id FROM sales", [](db::Row& r) { return r.Text(0); });
  EXPECT_TRUE(ids) << ids.error().Message();
  return ids ? std::set<std::string>(ids->begin(), ids->end()) : std::set<std::string>();
}

// Sales without their line, their payment or their event.
inline int64_t IncompleteSales(const db::Database& tx) {
  auto n = tx.QueryInt(
      "SELECT COUNT(*) FROM sales s WHERE (SELECT COUNT(*) FROM sale_items i WHERE i.sale_id = "
      "s.id) != 1 OR (SELECT COUNT(*) FROM payments p WHERE p.sale_id = s.id) != 1 OR NOT EXISTS "
      "(SELECT 1 FROM outbox_events e WHERE e.aggregate_id = s.id)");
  EXPECT_TRUE(n) << n.error().Message();
  return n.value_or(-1);
}

}  // namespace pos::service::testing
