/*
 * Pins the exact JSON text of a cart, including key order, which keys are left out when empty, and
 * how characters are escaped. One test writes an empty cart; the other builds a full one through
 * CartService, adds automatic promotions to the copy it gets back, and compares the whole string.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "service/cart/cart_fixtures.h"
#include "service/cart/cart_json.h"
#include "service/cart/cart_service.h"

namespace pos::service {
namespace {

using money::Amount;
using testing::MakeProduct;
using testing::Must;

TEST(CartJSON, EmptyCartWritesOnlyTheAlwaysPresentKeys) {
  // An empty item list is written as null, not as [].
  EXPECT_EQ(json::Write(ToJSON(Cart{})),
            R"({"items":null,"subtotal":0,"tax_total":0,"discount":0,"total":0})");
}

TEST(CartJSON, FullCartInKeyOrder) {
  CartService s;
  Must(s.AddItem("k", MakeProduct("te", "Té", 100000), 2, {}, {}, "<sin azúcar>"));
  domain::Product copa = MakeProduct("copa", "Copa Doble", 250000);
  copa.base_cat_id = "sabores";
  copa.addon_cat_id = "toppings";
  Must(s.StartComposite("k", copa));
  // This child has step 0 and no price detail, and both keys are missing from its JSON. The next
  // child has both set and shows them.
  Must(s.ToggleCompositeChildScoped("k", MakeProduct("choco", "Choco", 0), "base", true, "", 0));
  Must(s.AdjustCompositeChildQty("k", MakeProduct("salsa", "Salsa", 30000), "addon", 2,
                                 "tamaño Doble", 1));
  Must(s.SetCustomer("k", "c1", "Ana"));
  Must(s.ToggleManualPromo("k", "p1"));
  Cart cart = s.GetCart("k");
  // Set on the copy after the service computed its totals, so "total" below stays at 510000: 2 ×
  // 100000 for the tea, plus 250000 and 2 × 30000 for the composite.
  cart.auto_discount = Amount(500);
  cart.auto_promotions = {{"2x1", Amount(500)}};

  EXPECT_EQ(
      json::Write(ToJSON(cart)),
      R"({"items":[{"product_id":"te","product_name":"Té","sku":"SKU-te","barcode":"780te",)"
      R"("category_id":"cat-te","unit_price":100000,"quantity":2,"tax_rate":1900,)"
      R"("modifiers":null,"addons":null,"notes":"\u003csin azúcar\u003e"},)"
      R"({"product_id":"copa","product_name":"Copa Doble","sku":"SKU-copa","barcode":"780copa",)"
      R"("category_id":"cat-copa","unit_price":250000,"quantity":1,"tax_rate":1900,)"
      R"("modifiers":null,"addons":null,"children":[)"
      R"({"product_id":"choco","product_name":"Choco","price":0,"category_id":"cat-choco",)"
      R"("category_role":"base","quantity":1},)"
      R"({"product_id":"salsa","product_name":"Salsa","price":30000,"category_id":"cat-salsa",)"
      R"("category_role":"addon","quantity":2,"step_index":1,"price_detail":"tamaño Doble"}],)"
      R"("is_composite":true,"notes":""}],)"
      R"("customer_id":"c1","customer_name":"Ana","subtotal":510000,"tax_total":0,)"
      R"("discount":0,"total":510000,"manual_promo_ids":["p1"],)"
      R"("composite_ctx":{"ItemIndex":1,"BaseCategoryID":"sabores","AddonCategoryID":"toppings",)"
      R"("MasterSize":"doble"},"auto_discount":500,"auto_promotions":[{"name":"2x1","amount":500}]})");
}

}  // namespace
}  // namespace pos::service
