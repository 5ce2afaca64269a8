// The rows of a sale line on a receipt: the product's own part and its priced add-ons make the
// line's total, for any quantity.
#include "domain/receipt_lines.h"

#include <gtest/gtest.h>

namespace pos::domain {
namespace {

money::Amount Pesos(int64_t p) {
  return money::Amount(p * 100);
}

SaleItemAddon Addon(int64_t price, int64_t quantity) {
  SaleItemAddon a;
  a.name = "x";
  a.price = Pesos(price);
  a.quantity = quantity;
  return a;
}

TEST(ReceiptLines, TheRowsOfALineMakeItsTotal) {
  struct Case {
    const char* name;
    int64_t quantity, unit, total;
    std::vector<SaleItemAddon> addons;
    int64_t own_unit, own_total;
    std::vector<int64_t> addon_totals;
    bool apart;
  };
  const Case cases[] = {
      {"a cup with two paid add-ons",
       1,
       4400,
       4400,
       {Addon(0, 1), Addon(500, 1), Addon(400, 1)},
       3500,
       3500,
       {0, 500, 400},
       true},
      {"two cups",
       2,
       4400,
       8800,
       {Addon(0, 2), Addon(500, 2), Addon(400, 2)},
       3500,
       7000,
       {0, 1000, 800},
       true},
      {"no priced add-ons", 3, 1200, 3600, {Addon(0, 3)}, 1200, 3600, {0}, true},
      {"no add-ons", 1, 1200, 1200, {}, 1200, 1200, {}, true},
      {"an add-on of quantity 0 counts once",
       1,
       1400,
       1400,
       {Addon(400, 0)},
       1000,
       1000,
       {400},
       true},
      // A discount add-on stays inside the product's row, which the line's total already holds.
      {"a negative add-on", 1, 900, 900, {Addon(-100, 1)}, 900, 900, {0}, true},
      // Add-ons that were not folded into the line's price: the line as stored, and add-on rows
      // without an amount, so the column still adds up.
      {"add-ons beyond the line's total", 1, 300, 300, {Addon(500, 1)}, 300, 300, {0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaleItem line;
    line.quantity = c.quantity;
    line.unit_price = Pesos(c.unit);
    line.total = Pesos(c.total);
    line.addons = c.addons;
    const ReceiptLineRows rows = ReceiptRowsOf(line);
    EXPECT_EQ(rows.unit_price, Pesos(c.own_unit));
    EXPECT_EQ(rows.total, Pesos(c.own_total));
    EXPECT_EQ(rows.addons_apart, c.apart);
    ASSERT_EQ(rows.addon_totals.size(), c.addon_totals.size());
    money::Amount sum = rows.total;
    for (size_t i = 0; i < c.addon_totals.size(); ++i) {
      EXPECT_EQ(rows.addon_totals[i], Pesos(c.addon_totals[i])) << i;
      sum += rows.addon_totals[i];
    }
    EXPECT_EQ(sum, line.total);
  }
}

}  // namespace
}  // namespace pos::domain
