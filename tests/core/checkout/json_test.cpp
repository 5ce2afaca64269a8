/*
 * Pins the exact JSON text that ToJSON and json::Write produce for checkout records. Comparing
 * whole strings fixes key names and key order as well as values, so renaming, moving or adding a
 * key fails here. Amounts appear as their plain integers, without a decimal point or currency
 * sign.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "core/checkout/json.h"

namespace pos::checkout {
namespace {

using money::Amount;

TEST(CheckoutJSON, CommandWithCartAndPayments) {
  Command cmd;
  cmd.session_id = "default";
  cmd.shift_id = "s1";
  cmd.cashier_id = "c1";
  Cart cart;
  CartItem line;
  line.product_id = "te";
  line.product_name = "Té";
  line.unit_price = Amount(100000);
  line.quantity = 1;
  line.addons = {{"a1", "Limón", Amount(5000), 1}};
  // The child sets only its product and role; the expected text shows its other strings as empty
  // and its price as 0, and holds no quantity or step key for it.
  CartChild child;
  child.product_id = "x";
  child.category_role = "base";
  line.children = {child};
  cart.items = {line};
  cart.subtotal = Amount(105000);
  cart.total = Amount(105000);
  cmd.cart = cart;
  cmd.payments = {{"cash", Amount(200000), ""}};

  // Unset strings are still written as "", while the empty modifiers and promotions come out as
  // null rather than [].
  EXPECT_EQ(json::Write(ToJSON(cmd)),
            R"({"session_id":"default","shift_id":"s1","cashier_id":"c1","customer_id":"",)"
            R"("customer_name":"","cart":{"items":[{"product_id":"te","product_name":"Té",)"
            R"("sku":"","barcode":"","unit_price":100000,"quantity":1,"tax_rate":0,)"
            R"("modifiers":null,"addons":[{"addon_id":"a1","name":"Limón","price":5000,)"
            R"("quantity":1}],"children":[{"product_id":"x","product_name":"","price":0,)"
            R"("category_id":"","category_role":"base"}],"notes":""}],"subtotal":105000,)"
            R"("tax_total":0,"discount":0,"total":105000},"payments":[{"method":"cash",)"
            R"("amount":200000,"reference":""}],"notes":"","promotions":null})");

  // A missing cart and an empty payment list keep their keys with a null value, so a consumer sees
  // the same set of keys either way.
  cmd.cart.reset();
  cmd.payments.clear();
  json::Value v = ToJSON(cmd);
  EXPECT_TRUE(v["cart"].is_null());
  EXPECT_TRUE(v["payments"].is_null());
}

// Only voucher and terminal disappear when empty; an empty reference is still written.
TEST(CheckoutJSON, ProcessedPaymentLeavesOutEmptyVoucherAndTerminal) {
  ProcessedPayment plain{"cash", Amount(100), "", Amount(5), {}, ""};
  EXPECT_EQ(json::Write(ToJSON(plain)),
            R"({"method":"cash","amount":100,"reference":"","change_given":5})");
  ProcessedPayment card{"debit", Amount(100), "A1", Amount(0), {"APROBADO"}, "transbank"};
  EXPECT_EQ(json::Write(ToJSON(card)),
            R"({"method":"debit","amount":100,"reference":"A1","change_given":0,)"
            R"("voucher":["APROBADO"],"terminal":"transbank"})");
}

TEST(CheckoutJSON, FolioInfo) {
  // The figures agree with each other: 101 to 200 inclusive leaves 100 folios, and 50 percent is
  // above the threshold of 10, so both flags are false.
  FolioInfoResult f{101, 200, 100, 50, 10, false, false};
  EXPECT_EQ(json::Write(ToJSON(f)),
            R"({"current":101,"range_end":200,"remaining":100,"remaining_pct":50,)"
            R"("alert_threshold_pct":10,"alert":false,"exhausted":false})");
}

}  // namespace
}  // namespace pos::checkout
