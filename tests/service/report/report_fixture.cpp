/*
 * Fills freshly opened databases with a small set of sales and builds the store under test on top
 * of them. The constructor loads master data, then sales, and throws on the first failure, so a
 * test does not start on half-loaded data. AddSale lets a test add further sales afterwards
 * through the same handle.
 */
#include "report_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pos::report::testing {

namespace {

// Throws because a GoogleTest ASSERT cannot be used in a constructor, where this runs.
void Exec(const db::Database& d, const std::string& sql) {
  auto st = d.WithConn([&](db::Conn& c) { return c.ExecScript(sql); });
  if (!st) throw std::runtime_error(st.error().Message());
}

}  // namespace

ReportFixture::ReportFixture() : dir_("pos-report") {
  // The databases live under dir_, which is declared before dbs_ and store_: it exists before they
  // are opened and is destroyed after them.
  auto dbs = pos::testing::OpenMigratedDatabases(dir_.path());
  if (!dbs) throw std::runtime_error(dbs.error().Message());
  dbs_ = std::move(*dbs);
  Exec(dbs_.mt, R"(
    INSERT INTO categories (id, name) VALUES ('c-hel', 'Helados'), ('c-beb', 'Bebidas'),
      ('c-empty', '');
    INSERT INTO products (id, category_id, sku, name, price) VALUES
      ('p-cone', 'c-hel', 'C1', 'Cono Original', 1000),
      ('p-maxi', 'c-hel', 'M1', 'Maxi Vaso', 1000),
      ('p-water', 'c-beb', 'A1', 'Agua', 600),
      ('p-paleta', 'c-empty', 'P1', 'Paleta', 500);
  )");
  // Each sale's total equals the sum of its line totals, for S1 2000 + 900 + 3000 = 5900, so
  // figures taken from sales and from lines agree. The UPDATE then turns P3 into a huge cash
  // payment with change that still nets to 1100. Changing an amount here means changing the
  // expected sums in the tests.
  Exec(dbs_.tx, R"(
    INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('sh1', 'T1', 'k1');
    INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number, subtotal,
                       discount_total, total, status, created_at, branch_id, branch_name,
                       terminal_name) VALUES
      ('S1', 'T1', 'sh1', 'k1', 1, 6000, 100, 5900, 'completed', '2024-05-05 09:15:00', 'B1', 'Centro', 'Caja 1'),
      ('S2', 'T2', 'sh1', 'k1', 2, 2200, 0, 2200, 'completed', '2024-05-08 18:40:00', 'B2', '', ''),
      ('S3', 'T1', 'sh1', 'k1', 3, 1100, 0, 1100, 'completed', '2024-05-08 23:59:00', 'B1', 'Centro', 'Caja 1'),
      ('S4', 'T1', 'sh1', 'k1', 4, 10000, 0, 10000, 'voided', '2024-05-08 12:00:00', 'B1', 'Centro', 'Caja 1'),
      ('S5', 'T2', 'sh1', 'k1', 5, 5000, 0, 5000, 'completed', '2024-05-09 10:00:00', 'B2', '', '');
    INSERT INTO sale_items (id, sale_id, product_id, product_name, sku, quantity, unit_price,
                            discount, subtotal, total, sort_order) VALUES
      ('L1', 'S1', 'p-cone', 'Cono Original', 'C1', 2, 1000, 0, 2000, 2000, 0),
      ('L2', 'S1', 'p-orphan', 'Huérfano <&>', '', 1, 1000, 100, 1000, 900, 1),
      ('L3', 'S1', 'p-maxi', 'Maxi Vaso', 'M1', 3, 1000, 0, 3000, 3000, 2),
      ('L4', 'S2', 'p-cone', 'Cono Original', 'C1', 1, 1000, 0, 1000, 1000, 0),
      ('L5', 'S2', 'p-water', 'Agua', 'A1', 2, 600, 0, 1200, 1200, 1),
      ('L6', 'S3', 'p-water', 'Agua', 'A1', 1, 600, 0, 600, 600, 0),
      ('L7', 'S3', 'p-paleta', 'Paleta', 'P1', 1, 500, 0, 500, 500, 1),
      ('L8', 'S4', 'p-cone', 'Cono Original', 'C1', 10, 1000, 0, 10000, 10000, 0),
      ('L9', 'S5', 'p-cone', 'Cono Original', 'C1', 5, 1000, 0, 5000, 5000, 0);
    INSERT INTO sale_item_addons (id, sale_item_id, addon_id, name, quantity, base_bar_units) VALUES
      ('A1', 'L4', 'ad1', 'Chocolate', 3, 3), ('A2', 'L4', 'ad2', 'Vainilla', 1, 1),
      ('A3', 'L8', 'ad1', 'Chocolate', 1, 2);
    INSERT INTO payments (id, sale_id, method, amount) VALUES
      ('P1', 'S1', 'cash', 5900), ('P2', 'S2', 'card', 2200), ('P3', 'S3', 'cash', 1100),
      ('P4', 'S4', 'cash', 10000);
    UPDATE payments SET amount = 100000000, change_given = 99998900 WHERE id = 'P3';
    INSERT INTO applied_promotions (id, sale_id, promotion_id, promotion_name, discount_amount)
      VALUES ('AP1', 'S1', 'pr1', 'Promo 2x1', 100), ('AP2', 'S4', 'pr1', 'Promo 2x1', 500);
  )");
  // Built last, once dbs_ holds the opened databases.
  store_ = std::make_unique<sqlite::SalesReportStore>(dbs_.tx, dbs_.mt);
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this function but not the
// calling test, which carries on.
void ReportFixture::AddSale(const std::string& id, const std::string& day, int folio,
                            const std::vector<std::pair<std::string, int>>& lines) {
  int64_t total = 0;
  // The sale goes in before its lines, so its total is worked out first: lines of 2 and 2 units at
  // 100 give 400.
  for (const auto& l : lines) total += l.second * 100;
  auto st = dbs_.tx.Exec(
      "INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number, total, status, "
      "created_at) VALUES (?, 'T1', 'sh1', 'k1', ?, ?, 'completed', ?)",
      id, folio, total, day + " 12:00:00");
  ASSERT_TRUE(st) << st.error().Message();
  // Numbers the lines so that ids stay distinct when a name repeats: sale "T1" gets "T1-0" and
  // "T1-1".
  int n = 0;
  for (const auto& [name, qty] : lines) {
    // The product id is "x-" plus the name. Unless the test adds a product with that id, the line
    // has no match in the master data.
    auto li = dbs_.tx.Exec(
        "INSERT INTO sale_items (id, sale_id, product_id, product_name, quantity, unit_price, "
        "subtotal, total) VALUES (?, ?, ?, ?, ?, 100, ?, ?)",
        id + "-" + std::to_string(n++), id, "x-" + name, name, qty, qty * 100, qty * 100);
    ASSERT_TRUE(li) << li.error().Message();
  }
}

}  // namespace pos::report::testing
