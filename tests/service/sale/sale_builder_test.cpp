// What a checkout becomes once stored: line prices, add-on rows and base bars, payments,
// promotions.
#include "service/sale/sale_builder.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <optional>

namespace pos::service {
namespace {

using money::Amount;

// Checks how a checkout is turned into the sale to store. AddonRows expands one cart line into its
// component rows. BuildSale makes the whole sale from the request, an optional configuration and
// an id source, and StampSale then adds the folio and the time. Counter supplies predictable ids,
// numbered from 1 for each counter made. The later tests cover the VAT per line and an amount that
// overflows.
IdFn Counter() {
  auto n = std::make_shared<int>(0);
  return [n] { return fmt::format("id-{}", ++*n); };
}

checkout::CartItem Item(int64_t quantity, int64_t base_bars) {
  checkout::CartItem it;
  it.product_id = "p";
  it.product_name = "Copa";
  it.unit_price = Amount::FromPesos(1000);
  it.quantity = quantity;
  it.base_bar_units = base_bars;
  return it;
}

// The default quantity of 0 stands for a child whose quantity was not given; the rows count it as
// one per unit sold.
checkout::CartChild Child(const char* id, const char* role, int64_t quantity = 0) {
  return {id, std::string("Comp ") + id, Amount::FromPesos(100), "cat", role, quantity};
}

struct Row {
  std::string addon_id;
  int64_t quantity;
  int64_t base_bar_units;
};

// A row's quantity is the line's quantity times the component's, with 0 counting as 1 on either
// side: 3 units with 2 mani each give 6, and 0 times 0 gives 1.
TEST(AddonRowsTest, RowsRecordWhatTheLineWasMadeOf) {
  struct Case {
    const char* name;
    checkout::CartItem item;
    std::vector<Row> rows;
  };
  auto with_addons = Item(3, 0);
  with_addons.addons = {{"a1", "Chispas", Amount::FromPesos(200), 1},
                        {"a2", "Salsa", Amount::FromPesos(300), 1}};
  auto composite = Item(2, 5);
  composite.children = {Child("vainilla", "base")};
  auto no_bars = Item(3, 0);
  no_bars.children = {Child("chocolate", "base"), Child("mani", "addon", 2)};
  auto bars_only = Item(4, 3);
  auto zero_qty = Item(0, 0);
  zero_qty.addons = {{"a1", "Chispas", Amount::FromPesos(200), 0}};
  auto addon_child_only = Item(2, 4);
  addon_child_only.children = {Child("mani", "addon")};

  // Bars are also per unit sold and go on the base child: 2 units of 5 give 10. When the line sets
  // none, a base child gets 2 per unit, so 3 units give 6. When bars are set but no base child can
  // hold them, a separate "base-bars" row does, as with 2 units of 4 giving 8. A plain line with
  // neither gets no rows at all.
  const Case cases[] = {
      {"plain line", Item(2, 0), {}},
      {"two add-ons on three units", with_addons, {{"a1", 3, 0}, {"a2", 3, 0}}},
      {"composite with its bars on the base", composite, {{"vainilla", 2, 10}}},
      {"no bars set: two half bars per unit", no_bars, {{"chocolate", 3, 6}, {"mani", 6, 0}}},
      {"bars and nothing else", bars_only, {{"base-bars", 4, 12}}},
      {"quantity 0 counts once, add-on quantity 0 once", zero_qty, {{"a1", 1, 0}}},
      {"bars not recorded by any component",
       addon_child_only,
       {{"mani", 2, 0}, {"base-bars", 2, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = AddonRows(c.item, "line-1", Counter());
    ASSERT_TRUE(rows) << rows.error().Message();
    // Checked first, since the loop indexes both lists; it also catches an extra row.
    ASSERT_EQ(rows->size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ((*rows)[i].addon_id, c.rows[i].addon_id) << i;
      EXPECT_EQ((*rows)[i].quantity, c.rows[i].quantity) << i;
      EXPECT_EQ((*rows)[i].base_bar_units, c.rows[i].base_bar_units) << i;
      EXPECT_EQ((*rows)[i].sale_item_id, "line-1");
    }
  }
}

TEST(BuildSaleTest, LinesPaymentsAndPromotions) {
  checkout::FinalizeRequest req;
  checkout::Command& cmd = req.command;
  cmd.shift_id = "s1";
  cmd.cashier_id = "c1";
  cmd.customer_id = "cust";
  cmd.customer_name = "Ana";
  cmd.notes = "sin azúcar";
  cmd.cart = checkout::Cart{};
  auto line = Item(3, 0);
  line.tax_rate = 1900;
  line.modifiers = {{"g", "o", "Grande", Amount::FromPesos(150)}};
  line.addons = {{"a1", "Chispas", Amount::FromPesos(200), 1}};
  cmd.cart->items = {line};
  // Three units at 1000 + 150 + 200 make 4050, and the discount of 50 leaves the 4000 that the tax
  // below is worked out on.
  cmd.cart->subtotal = Amount::FromPesos(4050);
  cmd.cart->discount = Amount::FromPesos(50);
  cmd.cart->total = Amount::FromPesos(4000);
  cmd.payments = {{"cash", Amount::FromPesos(4000), ""}, {"other", Amount::FromPesos(500), "r"}};
  const Time kept = Time::FromUnix(1000);
  // One promotion comes without id or time and one with both, to show that gaps are filled and
  // values already present are kept.
  cmd.promotions = {{"", "", "", "promo-1", "Diez", Amount::FromPesos(50), Time()},
                    {"ap-own", "", "", "promo-1", "Diez", Amount::FromPesos(0), kept}};

  config::Config cfg;
  cfg.terminal = {"T9", "Caja 9"};
  cfg.company.id = "CO";
  cfg.company.local_code = "L9";
  cfg.branch.id = "B9";
  cfg.branch.name = "Norte";

  auto sale = BuildSale(req, &cfg, Counter());
  ASSERT_TRUE(sale) << sale.error().Message();
  const Time now = Time::FromUnix(2000);
  // The folio and the time are not known to BuildSale, so this must run before the checks on
  // folio_number and created_at.
  StampSale(*sale, 77, now);

  EXPECT_EQ(sale->terminal_id, "T9");
  EXPECT_EQ(sale->terminal_name, "Caja 9");
  EXPECT_EQ(sale->branch_id, "B9");
  EXPECT_EQ(sale->local_code, "L9");
  EXPECT_EQ(sale->status, "completed");
  EXPECT_EQ(sale->folio_number, 77);
  EXPECT_EQ(sale->discount_total, Amount::FromPesos(50));
  ASSERT_EQ(sale->items.size(), 1u);
  const domain::SaleItem& l = sale->items[0];
  EXPECT_EQ(l.unit_price, Amount::FromPesos(1350));  // modifier and add-on folded in
  EXPECT_EQ(l.total, Amount::FromPesos(4050));
  EXPECT_EQ(l.subtotal, l.total);
  // The VAT inside what was charged, $4.000 after the cart's $50, in whole pesos.
  EXPECT_EQ(l.tax_amount, Amount::FromPesos(639));
  EXPECT_EQ(sale->tax_total, l.tax_amount);
  // The modifier's 150 is already in the unit price, so the stored line does not list it again.
  EXPECT_TRUE(l.modifiers.empty());
  EXPECT_EQ(l.created_at, now);
  ASSERT_EQ(l.addons.size(), 1u);
  // One Chispas per unit on a line of three.
  EXPECT_EQ(l.addons[0].quantity, 3);

  // No processed payments: the tendered ones are stored, without change.
  ASSERT_EQ(sale->payments.size(), 2u);
  EXPECT_EQ(sale->payments[1].reference, "r");
  EXPECT_EQ(sale->payments[1].change_given, Amount());
  EXPECT_EQ(sale->payments[1].sale_id, sale->id);

  ASSERT_EQ(sale->promotions.size(), 2u);
  EXPECT_FALSE(sale->promotions[0].id.empty());
  EXPECT_EQ(sale->promotions[0].created_at, now);
  EXPECT_EQ(sale->promotions[1].id, "ap-own");
  EXPECT_EQ(sale->promotions[1].created_at, kept);
  EXPECT_EQ(sale->promotions[1].sale_id, sale->id);
}

// The stored VAT follows the document the till issues, whatever tax total the cart carries.
TEST(BuildSaleTest, TheStoredTaxIsTheVatOfTheIssuedDocument) {
  struct Case {
    const char* name;
    std::optional<int64_t> doc_type;  // no configuration when absent
    int64_t taxed_pesos, exempt_pesos;
  };
  const Case cases[] = {
      // $10.000 taxed and $5.000 exempt, both 10 % off: $1.437 inside the taxed $9.000.
      {"a taxed receipt", 39, 1437, 0},
      {"no configuration issues taxed receipts", std::nullopt, 1437, 0},
      {"an exempt receipt states none", 41, 0, 0},
  };
  // The 1500 discount is shared in proportion to the lines, 1000 and 500. The taxed line is then
  // charged 9000, and 9000 * 19 / 119 is 1436.97, stored as 1437.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    checkout::FinalizeRequest req;
    req.command.cart = checkout::Cart{};
    auto taxed = Item(1, 0);
    taxed.unit_price = Amount::FromPesos(10000);
    taxed.tax_rate = 1900;
    // No tax rate is set on this line, so its tax is 0 in every case.
    auto exempt = Item(1, 0);
    exempt.unit_price = Amount::FromPesos(5000);
    req.command.cart->items = {taxed, exempt};
    req.command.cart->subtotal = Amount::FromPesos(15000);
    req.command.cart->discount = Amount::FromPesos(1500);
    req.command.cart->total = Amount::FromPesos(13500);
    req.command.cart->tax_total = Amount::FromPesos(999);  // not the document's: not stored
    config::Config cfg;
    if (c.doc_type) cfg.dte.tipo_dte = *c.doc_type;
    // A null configuration is valid input and gives the same tax as document type 39.
    auto sale = BuildSale(req, c.doc_type ? &cfg : nullptr, Counter());
    ASSERT_TRUE(sale) << sale.error().Message();
    ASSERT_EQ(sale->items.size(), 2u);
    EXPECT_EQ(sale->items[0].tax_amount, Amount::FromPesos(c.taxed_pesos));
    EXPECT_EQ(sale->items[1].tax_amount, Amount::FromPesos(c.exempt_pesos));
    EXPECT_EQ(sale->tax_total, Amount::FromPesos(c.taxed_pesos + c.exempt_pesos));
  }
}

TEST(BuildSaleTest, OverflowingLineIsRefused) {
  checkout::FinalizeRequest req;
  req.command.cart = checkout::Cart{};
  auto line = Item(2, 0);
  // This is 2^62, so two units make 2^63, one more than the largest signed 64-bit value. The price
  // itself still fits; only the multiplication by the quantity fails, and it must come back as an
  // error instead of a wrapped total.
  line.unit_price = Amount(INT64_MAX / 2 + 1);
  req.command.cart->items = {line};
  auto sale = BuildSale(req, nullptr, Counter());
  ASSERT_FALSE(sale);
  EXPECT_TRUE(sale.error().Is(checkout::ErrAmountOverflow()));
}

}  // namespace
}  // namespace pos::service
