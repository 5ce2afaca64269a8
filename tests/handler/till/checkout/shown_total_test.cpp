// A payment names the total its screen showed: the till charges that, or charges nothing and
// says what changed since (a promotion that stopped or started applying with no change of the
// cart, lines a catalogue change took out), and a method with its own price is named with it.
#include <gtest/gtest.h>

#include <functional>

#include "checkout_fixture.h"
#include "handler/till/pos/cart_version.h"

namespace pos::handler {
namespace {

using testing::IsErrorBox;

class ShownTotal : public testing::CheckoutHandlerTest {
 protected:
  ShownTotal() { sales_->pricing = StandardPricingSteps(engine_, customers_); }

  domain::Promotion General(bool active) {
    domain::Promotion p;
    p.id = "gen";
    p.name = "10% Descuento General";
    p.type = "percentage";
    p.value = 10;
    p.is_active = active;
    return p;
  }
  std::string Version() { return std::to_string(cart_->GetCart("default").version); }
  // Whether the last answer was a sale: the fake records refused commands too.
  static bool Sold(const server::Response& w) {
    return w.body.find("alert-success") != std::string::npos;
  }
};

// The promotions change under the cart without any change of the cart (its hour ended or began,
// another till took its last use): each door that shows a total is told, nothing is sold, and
// the cart stays. Paying the total shown anew sells.
TEST_F(ShownTotal, APriceMovedSinceTheScreenIsToldNotCharged) {
  OpenShift();
  struct Case {
    const char* name;
    bool active_when_shown;
    const char* shown;
    const char* said;
    const char* now;
  };
  const std::vector<Case> cases = {
      {"a promotion gone", true, "4050",
       "La promoción 10% Descuento General ya no aplica: el total es ahora $4.500", "4500"},
      {"a promotion new", false, "4500",
       "La promoción 10% Descuento General ahora aplica: el total es ahora $4.050", "4050"},
  };
  struct Door {
    const char* name;
    const char* draw;  // the form that shows the total
    bool draw_posts;
    const char* target;
    std::function<std::string(int64_t shown)> rows;
  };
  const std::vector<Door> doors = {
      {"one tap", "/pos/checkout", false, "/pos/quickpay?method=debit",
       [](int64_t) { return std::string(); }},
      {"the cash form", "/pos/quickpay?method=cash", true, "/pos/pay",
       [](int64_t) { return std::string("payment_method=cash&payment_amount=10000&"); }},
      {"Pago mixto", "/pos/checkout", false, "/pos/pay",
       [](int64_t t) {
         return "payment_method=cash&payment_amount=2000&payment_method=debit&payment_amount=" +
                std::to_string(t - 2000) + "&";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Door& d : doors) {
      SCOPED_TRACE(d.name);
      cart_->ClearCart("default");
      promos_->rows = {General(c.active_when_shown)};
      AddLine("sandwich", 450000);
      const server::Response form = d.draw_posts ? Post(d.draw, "") : Get(d.draw);
      ASSERT_NE(form.body.find("name=\"shown_total\" value=\"" + std::string(c.shown) + "\""),
                std::string::npos)
          << form.body;
      promos_->rows = {General(!c.active_when_shown)};
      const std::string version = Version();
      auto pay = [&](const char* total) {
        return Post(d.target, d.rows(std::stoll(total)) + "shown_total=" + total +
                                  "&cart_version=" + version);
      };
      server::Response refused = pay(c.shown);
      EXPECT_TRUE(IsErrorBox(refused, c.said)) << refused.body;
      EXPECT_EQ(refused.Header("HX-Trigger"), "{\"pos:cart-stale\":true}");
      EXPECT_FALSE(Sold(refused));
      EXPECT_EQ(cart_->GetCart("default").items.size(), 1u);
      server::Response paid = pay(c.now);
      EXPECT_TRUE(Sold(paid)) << paid.body;
      ASSERT_TRUE(sales_->Commands().back().shown_total);
      EXPECT_EQ(sales_->Commands().back().shown_total->Pesos(), std::stoll(c.now));
    }
  }
}

// A total no screen drew (a page of another build, a typed address) is refused all the same,
// with the total now; a request that names none is charged as before.
TEST_F(ShownTotal, ATotalNoScreenDrewIsRefusedWithTheTotalNow) {
  OpenShift();
  AddLine("sandwich", 450000);
  server::Response refused = Post("/pos/quickpay?method=debit&shown_total=4000", "");
  EXPECT_TRUE(IsErrorBox(refused, "Los precios cambiaron: el total es ahora $4.500"))
      << refused.body;
  EXPECT_FALSE(Sold(refused));
  server::Response bad = Post("/pos/quickpay?method=debit&shown_total=4.500", "");
  EXPECT_TRUE(IsErrorBox(bad, kInvalidPayFormMessage)) << bad.body;
  EXPECT_TRUE(Sold(Post("/pos/quickpay?method=debit", "")));
}

// Lines a catalogue change took out: the screen that showed them is told which and the total
// now, and only a change of the cart itself is another tab's.
TEST_F(ShownTotal, LinesTakenOutAreNamedAndOnlyTheCartsOwnChangeIsAnotherTabs) {
  OpenShift();
  AddLine("a", 300000);
  AddLine("b", 234500);
  AddLine("c", 100000);
  const std::string shown = Version();
  ASSERT_EQ(cart_->DropLinesOfMissingProducts([](const std::string& id) { return id == "b"; }), 2);
  server::Response refused =
      Post("/pos/quickpay?method=debit&shown_total=6345&cart_version=" + shown, "");
  EXPECT_TRUE(IsErrorBox(refused,
                         "Se quitaron del carrito &quot;Producto a&quot; y &quot;Producto "
                         "c&quot; (ya no están en el catálogo): el total es ahora $2.345"))
      << refused.body;
  EXPECT_EQ(refused.Header("HX-Trigger"), "{\"pos:cart-stale\":true}");
  EXPECT_FALSE(Sold(refused));
  // Said once: the panel drawn next need not say it again.
  EXPECT_TRUE(cart_->TakeUnsaidRemovals("default").empty());

  // Another tab adds a line: that is another tab's change.
  const std::string before = Version();
  AddLine("d", 100000);
  server::Response other =
      Post("/pos/quickpay?method=debit&shown_total=2345&cart_version=" + before, "");
  EXPECT_TRUE(IsErrorBox(other, kCartChangedElsewhere)) << other.body;
  EXPECT_TRUE(
      Sold(Post("/pos/quickpay?method=debit&shown_total=3345&cart_version=" + Version(), "")));
}

// A method with its own price: rows typed for the cart's total are refused with the method's
// total and the promotion that makes it; rows that fit it sell.
// The forms price as the checkout does, the customer's VIP mark read first: a promotion for VIP
// customers shows on the form of a VIP's cart, and that total is what is charged.
TEST_F(ShownTotal, TheFormsPriceForTheCartsCustomerAsTheCheckoutDoes) {
  OpenShift();
  domain::Promotion vip = General(true);
  vip.id = "vip";
  vip.name = "VIP 10";
  vip.require_vip = true;
  promos_->rows = {vip};
  AddLine("sandwich", 450000);
  for (const char* customer : {"", "vip"}) {
    SCOPED_TRACE(std::string("customer ") + customer);
    ASSERT_TRUE(cart_->SetCustomer("default", customer, customer));
    const std::string shown = *customer ? "4050" : "4500";
    const server::Response form = Post("/pos/quickpay?method=cash", "");
    EXPECT_NE(form.body.find("name=\"shown_total\" value=\"" + shown + "\""), std::string::npos)
        << form.body;
    if (!*customer) continue;
    const server::Response paid =
        Post("/pos/quickpay?method=debit", "shown_total=" + shown + "&cart_version=" + Version());
    // Sold: the checkout's own pricing arrived at the total shown; the card is asked for it.
    EXPECT_TRUE(Sold(paid)) << paid.body;
    EXPECT_EQ(sales_->Commands().back().payments.at(0).amount.Pesos(), 4050);
  }
}

TEST_F(ShownTotal, RowsThatDoNotFitAMethodsOwnTotalNameIt) {
  OpenShift();
  AddMethodPromotion("debit", 5);
  AddLine("libro", 230000);
  const std::string form = Get("/pos/checkout").body;
  EXPECT_NE(form.find("data-total=\"2185\""), std::string::npos) << form;
  cart_->ClearCart("default");
  struct Case {
    const char* name;
    const char* rows;
    const char* said;  // empty: sold
  };
  const std::vector<Case> cases = {
      {"a card row of the cart's total", "payment_method=debit&payment_amount=2300",
       "Con Débito el total es $2.185 (Promo debit)"},
      {"a card row short of it", "payment_method=debit&payment_amount=2000",
       "Con Débito el total es $2.185 (Promo debit)"},
      {"cash first has no own price: left to the checkout",
       "payment_method=cash&payment_amount=100", ""},
      {"the method's total", "payment_method=debit&payment_amount=2185", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cart_->ClearCart("default");
    AddLine("libro", 230000);
    server::Response w = Post("/pos/pay", c.rows);
    if (*c.said) {
      EXPECT_TRUE(IsErrorBox(w, c.said)) << w.body;
      EXPECT_EQ(w.Header("HX-Trigger"), "");
    } else {
      EXPECT_TRUE(Sold(w)) << w.body;
    }
  }
}

}  // namespace
}  // namespace pos::handler
