/*
 * Checks the copy that SnapshotCart makes of the service's cart for checkout. One test fills a
 * cart by hand, compares the copy field by field and then changes the original to show the two are
 * independent. The other covers a null and an empty cart.
 */
#include <gtest/gtest.h>

#include "service/cart/cart_fixtures.h"
#include "service/cart/snapshot.h"

namespace pos::service {
namespace {

using money::Amount;

TEST(SnapshotCart, CopiesTheCheckoutFieldsAndNothingElse) {
  Cart cart;
  cart.customer_id = "c1";
  cart.customer_name = "Ana";
  // The amounts are written straight into the cart, so the checks below test copying and not the
  // cart's own arithmetic.
  cart.subtotal = Amount(300000);
  cart.discount = Amount(10000);
  cart.total = Amount(290000);
  cart.promo_code = "VERANO";
  cart.manual_promo_ids = {"p1"};
  cart.composite_ctx = CompositeContext{};
  cart.auto_discount = Amount(5);
  checkout::CartItem line;
  line.product_id = "copa";
  line.product_name = "Copa";
  line.unit_price = Amount(250000);
  line.quantity = 1;
  line.tax_rate = 1900;
  line.is_composite = true;
  line.base_bar_units = 4;
  line.notes = "n";
  line.modifiers = {{"g", "o", "m", Amount(1)}};
  line.addons = {{"a", "extra", Amount(2), 3}};
  checkout::CartChild base;
  base.product_id = "choco";
  base.price = Amount(50000);
  base.category_role = "base";
  // Zero is set on purpose: the snapshot has to hold 1 for this child, while the topping's 3 has
  // to arrive unchanged.
  base.quantity = 0;
  base.step_index = 2;
  base.price_detail = "tamaño Doble";
  checkout::CartChild topping;
  topping.product_id = "salsa";
  topping.category_role = "addon";
  topping.quantity = 3;
  line.children = {base, topping};
  cart.items = {line};

  checkout::Cart snap = SnapshotCart(cart);
  EXPECT_EQ(snap.customer_name, "Ana");
  EXPECT_EQ(snap.subtotal, Amount(300000));
  EXPECT_EQ(snap.discount, Amount(10000));
  EXPECT_EQ(snap.total, Amount(290000));
  EXPECT_EQ(snap.promo_code, "VERANO");
  EXPECT_EQ(snap.manual_promo_ids, std::vector<std::string>{"p1"});
  // Has to stop the test on a mismatch, since the next line indexes the first item.
  ASSERT_EQ(snap.items.size(), 1u);
  const checkout::CartItem& item = snap.items[0];
  EXPECT_TRUE(item.is_composite);
  EXPECT_EQ(item.base_bar_units, 4);
  EXPECT_EQ(item.tax_rate, 1900);
  EXPECT_EQ(item.modifiers.size(), 1u);
  EXPECT_EQ(item.addons[0].quantity, 3);
  ASSERT_EQ(item.children.size(), 2u);
  EXPECT_EQ(item.children[0].quantity, 1);  // 0 becomes its effective quantity
  EXPECT_EQ(item.children[1].quantity, 3);
  EXPECT_EQ(item.children[0].category_role, "base");
  // The step goes along for the preparation check; the price's explanation stays behind.
  EXPECT_EQ(item.children[0].step_index, 2);
  EXPECT_EQ(item.children[0].price_detail, "");
  // The snapshot prices the line the same way the cart does.
  EXPECT_EQ(item.LineTotal().value(), line.LineTotal().value());

  // Nothing is shared: changing the cart afterwards leaves the snapshot alone.
  cart.items[0].children.clear();
  // This changes the cart's own list, from one promotion to two; the snapshot has to keep one. A
  // copy that shared the list would show 2.
  cart.manual_promo_ids.push_back("p2");
  EXPECT_EQ(snap.items[0].children.size(), 2u);
  EXPECT_EQ(snap.manual_promo_ids.size(), 1u);
}

TEST(SnapshotCart, NoCartGivesAnEmptyCheckoutCart) {
  // A null cart is valid input and gives an empty cart with a zero total, so the result can be
  // read without a check for a missing one.
  checkout::Cart snap = SnapshotCart(nullptr);
  EXPECT_TRUE(snap.items.empty());
  EXPECT_EQ(snap.total, Amount(0));
  EXPECT_TRUE(SnapshotCart(Cart{}).items.empty());
}

}  // namespace
}  // namespace pos::service
