// The cart requests, the factor prompt, the customer and the automatic-promotion preview.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "base/json.h"
#include "handler/till/pos/form_values.h"
#include "handler/till/pos/till_test_fixture.h"

namespace pos::handler::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The whole text must be a number: a leading space or a decimal part makes it 1, while a plus sign
// is accepted. The twenty nines exceed an int64_t and also count as 1 instead of wrapping or being
// clamped.
TEST(FormValues, AddQuantityCountsAnythingButAPositiveWholeNumberAsOne) {
  struct Case {
    const char* text;
    int64_t want;
  };
  for (const Case& c : std::vector<Case>{{"3", 3},
                                         {"+4", 4},
                                         {"abc", 1},
                                         {"0", 1},
                                         {"-3", 1},
                                         {"", 1},
                                         {"2.5", 1},
                                         {" 2", 1},
                                         {"99999999999999999999", 1}}) {
    EXPECT_EQ(ParseAddQuantity(c.text), c.want) << '"' << c.text << '"';
  }
}

// Negative numbers are kept, so "-1" stays -1. The fallback of 0 means different things to the
// callers: as an index it names the first line, as a line quantity it removes the line.
TEST(FormValues, IndexAndLineQuantityCountUnreadableValuesAsZero) {
  struct Case {
    const char* text;
    int64_t want;
  };
  for (const Case& c : std::vector<Case>{{"2", 2}, {"-1", -1}, {"", 0}, {"x", 0}, {"1x", 0}}) {
    EXPECT_EQ(ParseIndexOrZero(c.text), c.want) << '"' << c.text << '"';
  }
}

// The factor reads as the till reads every quantity: a decimal comma or point, up to three
// places and a thousand; what does not read, and 0, is refused naming the field, never a
// silent 1 (nor "0,5" taken as 5).
TEST(FormValues, FactorReadsAsAQuantityAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<double> want;  // nullopt: refused with `refusal`
    const char* refusal = "";
  };
  // The limits are tried from both sides. "0,001" and "1000" are the smallest and largest
  // accepted; "0,0001" has a fourth decimal, while "1000,001" has three and so fails on the
  // maximum instead. "0" does read as a number and gets a message of its own. Exponents, signs,
  // NaN and Inf are refused as text, before they could become a double.
  for (const Case& c : std::vector<Case>{
           {"1,5", 1.5},
           {"1.5", 1.5},
           {"0,5", 0.5},
           {"1,15", 1.15},
           {" 0,25 ", 0.25},
           {"1000", 1000},
           {"0,001", 0.001},
           {"0", std::nullopt, "La cantidad debe ser mayor que cero"},
           {"0,0001", std::nullopt,
            "Cantidad inválida: \"0,0001\" en «Cantidad» (hasta 3 decimales)"},
           {"1000,001", std::nullopt,
            "Cantidad inválida: \"1000,001\" en «Cantidad» (máximo 1.000)"},
           {"1e2", std::nullopt, "Cantidad inválida: \"1e2\" en «Cantidad»"},
           {"1,5,3", std::nullopt, "Cantidad inválida: \"1,5,3\" en «Cantidad»"},
           {"-2", std::nullopt, "Cantidad inválida: \"-2\" en «Cantidad»"},
           {"abc", std::nullopt, "Cantidad inválida: \"abc\" en «Cantidad»"},
           {"", std::nullopt, "Cantidad inválida: \"\" en «Cantidad»"},
           {"NaN", std::nullopt, "Cantidad inválida: \"NaN\" en «Cantidad»"},
           {"Inf", std::nullopt, "Cantidad inválida: \"Inf\" en «Cantidad»"},
       }) {
    auto got = ParseFactor(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
      EXPECT_DOUBLE_EQ(*got, *c.want) << '"' << c.text << '"';
    } else {
      ASSERT_FALSE(got) << c.text;
      // The whole message is compared, so it must quote the text as typed and name the field.
      EXPECT_EQ(got.error().Message(), c.refusal);
    }
  }
}

// A till with three products and an open shift, since the add routes refuse to work without one.
// Amounts are in hundredths of a peso: 150000 is shown as $1.500.
class CartTest : public TillTest {
 protected:
  void SetUp() override {
    TillTest::SetUp();
    AddCategory("cat", 0);
    AddProduct("cafe", "cat", 150000);
    AddProduct("agua", "cat", 80000);
    AddProduct("pan", "cat", 50000);
    ASSERT_TRUE(till_->OpenShift());
  }
  // Reads the cart again on each call and returns a copy, so an assertion sees the state after the
  // latest request. "default" is the cart the routes work on.
  const std::vector<checkout::CartItem> Items() const {
    return till_->cart->GetCart("default").items;
  }
};

// Adding the same plain product again raises the quantity of its line instead of making a second
// one, so the size stays 1 while the quantity runs 1, 2, 3 and 7.
TEST_F(CartTest, AddReadsTheQuantityAndGrowsThePlainLine) {
  struct Case {
    const char* quantity;
    int64_t added;
  };
  int64_t total = 0;
  for (const Case& c : std::vector<Case>{{"abc", 1}, {"0", 1}, {"-3", 1}, {"4", 4}}) {
    auto res = till_->Post("/pos/cart/add", std::string("product_id=cafe&quantity=") + c.quantity);
    ASSERT_EQ(res.status, 200) << res.body;
    total += c.added;
    ASSERT_EQ(Items().size(), 1u);
    EXPECT_EQ(Items()[0].quantity, total) << c.quantity;
  }
  // A request with no quantity field adds one, which takes the line from 7 to 8.
  auto panel = till_->Post("/pos/cart/add", "product_id=cafe");
  EXPECT_THAT(panel.body, HasSubstr("class=\"cart-item"));
  EXPECT_THAT(panel.body, HasSubstr("$12.000"));  // 8 × $1.500
}

// An unknown product answers 404, but a missing shift answers 200 with the message in the body. By
// default htmx does not swap in error statuses, so a message meant for the panel has to come with
// a success status.
TEST_F(CartTest, AddAnswersTheTextsOfTheFailures) {
  auto unknown = till_->Post("/pos/cart/add", "product_id=nada");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "Producto no encontrado\n");
  EXPECT_EQ(till_->Get("/pos/cart/factor?product_id=nada").status, 404);
  auto factor = till_->Post("/pos/cart/factor/add", "product_id=nada&factor=2");
  EXPECT_EQ(factor.status, 404);
  EXPECT_EQ(factor.body, "Producto no encontrado\n");

  // Replaces the till with one for another terminal, on which no shift is opened. The product is
  // added again so that the refusal comes from the shift and not from an unknown product.
  Start(TillOptions{.terminal_id = "otra-caja"});
  AddCategory("cat", 0);
  AddProduct("cafe", "cat", 150000);
  // The fields travel in the query here and in the form body elsewhere; the routes read both.
  for (const char* target :
       {"/pos/cart/add?product_id=cafe", "/pos/cart/factor/add?product_id=cafe&factor=2",
        "/pos/barcode?code=123"}) {
    auto res = till_->Post(target);
    EXPECT_EQ(res.status, 200) << target;
    EXPECT_THAT(res.body, HasSubstr("Debe abrir una jornada antes de agregar productos")) << target;
  }
  EXPECT_TRUE(Items().empty());
}

// The factor is multiplied into the line's unit price. The base is the "factor" price stored under
// the product's code, 1200000, and not the product's own 900000: with 1,5 the line costs 1800000
// and with 0,5 it costs 600000.
TEST_F(CartTest, FactorPromptAndAddByFactor) {
  AddProduct("queso", "cat", 900000, "", "QSO-1");
  ASSERT_TRUE(till_->surcharges->Upsert("QSO-1", "factor", money::Amount(1200000)));
  // The spaces around the id are there to show that it is trimmed before the lookup.
  auto prompt = till_->Get("/pos/cart/factor?product_id=%20queso%20");
  ASSERT_EQ(prompt.status, 200) << prompt.body;
  EXPECT_THAT(prompt.body, HasSubstr("Precio base: <strong>$12.000</strong> por unidad"));
  EXPECT_THAT(prompt.body, HasSubstr("name=\"factor\""));

  struct Case {
    const char* factor;
    int64_t unit_price;  // 0: refused, the cart left empty
  };
  for (const Case& c : std::vector<Case>{{"1,5", 1800000},
                                         {"0%2C5", 600000},
                                         {"0", 0},
                                         {"abc", 0},
                                         {"", 0},
                                         {"1e300", 0},
                                         {"nan", 0}}) {
    // Emptied before each case, so that a refused factor can be told by the cart still being empty
    // and an accepted one by a single line.
    till_->cart->ClearCart("default");
    auto res =
        till_->Post("/pos/cart/factor/add", std::string("product_id=queso&factor=") + c.factor);
    ASSERT_EQ(res.status, 200) << res.body;
    // A refusal keeps status 200 and shows an alert, but must not send the trigger: that header is
    // what tells the page that a line was added.
    if (c.unit_price == 0) {
      EXPECT_THAT(res.body, HasSubstr("alert-error")) << c.factor;
      EXPECT_EQ(res.Header("HX-Trigger"), "") << c.factor;
      EXPECT_TRUE(Items().empty()) << c.factor;
      continue;
    }
    EXPECT_EQ(res.Header("HX-Trigger"), "{\"pos:factor-added\":true}");
    ASSERT_EQ(Items().size(), 1u) << c.factor;
    EXPECT_EQ(Items()[0].unit_price, money::Amount(c.unit_price)) << c.factor;
  }
  // Without a factor price the product's own price is the base.
  till_->cart->ClearCart("default");
  ASSERT_EQ(till_->Post("/pos/cart/factor/add", "product_id=agua&factor=2").status, 200);
  // 80000 × 2, from the product's own price.
  EXPECT_EQ(Items()[0].unit_price, money::Amount(160000));
}

// An index is a position counted from 0 in the cart as it stands, so it shifts after a removal.
// From cafe, agua, pan, removing index 1 leaves cafe, pan, and the next request for index 1 acts
// on pan.
TEST_F(CartTest, RemoveUpdateAndDuplicateActOnTheIndexedLine) {
  for (const char* id : {"cafe", "agua", "pan"}) {
    ASSERT_EQ(till_->Post("/pos/cart/add", std::string("product_id=") + id).status, 200);
  }
  // An index outside the lines changes nothing.
  ASSERT_EQ(till_->Post("/pos/cart/update", "index=99&quantity=5").status, 200);
  EXPECT_EQ(Items().size(), 3u);
  ASSERT_EQ(till_->Post("/pos/cart/update", "index=1&quantity=3").status, 200);
  EXPECT_EQ(Items()[1].quantity, 3);
  // Quantity 0 (or unreadable) removes the line.
  ASSERT_EQ(till_->Post("/pos/cart/update", "index=1&quantity=x").status, 200);
  ASSERT_EQ(Items().size(), 2u);
  EXPECT_EQ(Items()[1].product_id, "pan");
  ASSERT_EQ(till_->Post("/pos/cart/duplicate", "index=1").status, 200);
  ASSERT_EQ(Items().size(), 3u);
  EXPECT_EQ(Items()[2].product_id, "pan");
  // Without an index the first line goes; these need no open shift.
  Start(TillOptions{.terminal_id = "otra-caja"});
  AddCategory("cat", 0);
  AddProduct("cafe", "cat", 150000);
  AddProduct("agua", "cat", 80000);
  auto cafe = till_->products->GetByID("cafe");
  auto agua = till_->products->GetByID("agua");
  // Added through the cart service, because the add route would refuse without an open shift.
  ASSERT_TRUE(till_->cart->AddItem("default", *cafe, 1, {}, {}, ""));
  ASSERT_TRUE(till_->cart->AddItem("default", *agua, 1, {}, {}, ""));
  // The missing index reads as 0, so cafe goes and agua remains.
  auto res = till_->Post("/pos/cart/remove");
  ASSERT_EQ(res.status, 200);
  ASSERT_EQ(Items().size(), 1u);
  EXPECT_EQ(Items()[0].product_id, "agua");
}

// Both routes answer the whole panel, so the page can replace it without a second request. The
// emptied panel must not contain "cart-item" anywhere, not even as part of a longer class name.
TEST_F(CartTest, ClearAndViewAnswerThePanel) {
  ASSERT_EQ(till_->Post("/pos/cart/add", "product_id=cafe").status, 200);
  auto view = till_->Get("/pos/cart");
  EXPECT_THAT(view.body, HasSubstr("Producto cafe"));
  EXPECT_THAT(view.body, HasSubstr("Cobrar"));
  auto cleared = till_->Post("/pos/cart/clear");
  EXPECT_EQ(cleared.status, 200);
  EXPECT_THAT(cleared.body, HasSubstr("Carrito vacío"));
  EXPECT_THAT(cleared.body, Not(HasSubstr("cart-item")));
  EXPECT_TRUE(Items().empty());
}

// The id and the name are stored independently: both blank clears the customer, and a name alone,
// such as "Juan", is kept with an empty id for a buyer who has no record.
TEST_F(CartTest, CustomerIsChosenThenClearedToNothing) {
  auto set = till_->Post("/pos/cart/customer", "customer_id=customer-001&customer_name=Cliente");
  EXPECT_EQ(set.status, 200);
  EXPECT_EQ(set.body, "");
  EXPECT_EQ(till_->cart->GetCart("default").customer_id, "customer-001");
  ASSERT_EQ(till_->Post("/pos/cart/customer", "customer_id=&customer_name=").status, 200);
  auto cart = till_->cart->GetCart("default");
  EXPECT_EQ(cart.customer_id, "");
  EXPECT_EQ(cart.customer_name, "");
  ASSERT_EQ(till_->Post("/pos/cart/customer", "customer_id=&customer_name=Juan").status, 200);
  EXPECT_EQ(till_->cart->GetCart("default").customer_name, "Juan");
  EXPECT_EQ(till_->cart->GetCart("default").customer_id, "");
}

// The tab's own change of customer answers the version it leads to, so the tab can pay at once;
// a tab that had missed another change is told none and draws the cart again.
TEST_F(CartTest, CustomerAnswerNamesTheNextVersionOnlyToTheTabThatShowedTheCart) {
  ASSERT_EQ(till_->Post("/pos/cart/add", "product_id=cafe").status, 200);
  // If the version shown is N, the tab's change leads to N + 1 and the header says so. The other
  // tab's line then moves the cart past N + 1, so the second request names an old version and gets
  // no header, though it still answers 200.
  const uint64_t shown = till_->cart->GetCart("default").version;
  const std::string ana = "customer_id=&customer_name=Ana&cart_version=";
  auto own = till_->Post("/pos/cart/customer", ana + std::to_string(shown));
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(own.Header("X-Cart-Version"), std::to_string(shown + 1));
  EXPECT_EQ(till_->cart->GetCart("default").version, shown + 1);

  // Another tab adds a line: this tab still holds shown + 1.
  ASSERT_EQ(till_->Post("/pos/cart/add", "product_id=cafe").status, 200);
  auto missed = till_->Post("/pos/cart/customer", ana + std::to_string(shown + 1));
  EXPECT_EQ(missed.status, 200);
  EXPECT_EQ(missed.Header("X-Cart-Version"), "");
  EXPECT_EQ(till_->cart->GetCart("default").customer_name, "Ana");

  // A request that names no version is taken at its word.
  auto plain = till_->Post("/pos/cart/customer", "customer_id=&customer_name=Bea");
  // Compared with the version read after the request, since the header must name the state the
  // change has led to.
  EXPECT_EQ(plain.Header("X-Cart-Version"),
            std::to_string(till_->cart->GetCart("default").version));
}

// The limit counts bytes, not characters. The customer exists before the first search and the name
// contains an "a", so the empty list for "a" comes from the limit and not from a lack of matches.
TEST_F(CartTest, CustomerSearchNeedsTwoBytes) {
  domain::Customer c;
  c.id = "c-1";
  c.name = "Toña Pérez";
  c.tax_id = "12.345.678-9";
  c.is_vip = true;
  ASSERT_TRUE(till_->customers->Create(c));
  auto one = till_->Get("/pos/customers/search?q=a");
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.body, "[]\n");
  EXPECT_EQ(one.Header("Content-Type"), "application/json");
  // "ña" is two characters but three bytes: it searches.
  auto found = till_->Get("/pos/customers/search?q=%C3%B1a");
  ASSERT_EQ(found.status, 200);
  // The match is inside the name, "ña" in "Toña", and accented letters come out as plain UTF-8,
  // not as escapes.
  EXPECT_EQ(
      found.body,
      "[{\"id\":\"c-1\",\"name\":\"Toña Pérez\",\"tax_id\":\"12.345.678-9\",\"is_vip\":true}]\n");
  EXPECT_EQ(till_->Get("/pos/customers/search?q=zzz").body, "[]\n");
}

// The promotion may take no more than what the manual discount leaves. Of a subtotal of 10000,
// 2000 is already off, so the promotion of 9000 is cut to 8000 and the total stops at 0 instead of
// going to -1000.
TEST_F(CartTest, PreviewCapsTheAutomaticDiscountWithoutChangingTheStoredCart) {
  AddProduct("torta", "cat", 10000);
  domain::Promotion promo;
  promo.id = "promo-1";
  promo.name = "Descuento fijo";
  promo.type = "fixed_amount";
  promo.value = 9000;
  promo.applies_to = "cart";
  promo.is_active = true;
  promo.priority = 1;
  ASSERT_TRUE(till_->promotions->Create(promo));
  ASSERT_EQ(till_->Post("/pos/cart/add", "product_id=torta").status, 200);
  ASSERT_TRUE(till_->cart->ApplyDiscount("default", money::Amount(2000)));

  service::Cart stored = till_->cart->GetCart("default");
  ASSERT_EQ(stored.subtotal, money::Amount(10000));
  service::Cart preview = till_->handler->PreviewCart(stored);
  EXPECT_EQ(preview.auto_discount, money::Amount(8000));
  EXPECT_EQ(preview.total, money::Amount(0));
  ASSERT_EQ(preview.auto_promotions.size(), 1u);
  EXPECT_EQ(preview.auto_promotions[0].name, "Descuento fijo");

  // The panel is drawn from the preview: it shows the promotion and a total of $0 although the
  // stored cart still totals 8000.
  auto panel = till_->Get("/pos/cart").body;
  EXPECT_THAT(panel, HasSubstr("Descuento fijo"));
  EXPECT_THAT(panel, HasSubstr("<span class=\"cart-total\">$0</span>"));
  // Read again after both the direct preview and the panel request, since neither may write the
  // automatic discount back.
  service::Cart after = till_->cart->GetCart("default");
  EXPECT_EQ(after.total, money::Amount(8000));
  EXPECT_EQ(after.auto_discount, money::Amount(0));
  EXPECT_TRUE(after.auto_promotions.empty());
}

// With hx-swap-oob htmx puts an element in the place of the one with the same id, wherever the
// response itself is swapped in. One answer can therefore restore the categories and products and
// refresh the cart; without the attribute the cart would land inside the product area.
TEST_F(CartTest, NormalProductAreaSwapsTheCartOutOfBand) {
  ASSERT_EQ(till_->Post("/pos/cart/add", "product_id=cafe").status, 200);
  server::Response w;
  till_->handler->RenderNormalProductArea(w, server::NewRequest("GET", "/pos/compose/cancel"),
                                          till_->cart->GetCart("default"));
  EXPECT_THAT(w.body,
              HasSubstr("id=\"cart-container\" class=\"cart-container\" hx-swap-oob=\"true\""));
  EXPECT_THAT(w.body, HasSubstr("Producto cafe"));
  EXPECT_THAT(w.body, HasSubstr("id=\"categories-container\""));
  EXPECT_THAT(w.body, HasSubstr("id=\"products-container\""));
}

TEST_F(CartTest, CompositeFactorBasePricesByBars) {
  // The product's own price of 100 is far from the factor price of 250000, so a result built on
  // the wrong one stands out.
  AddProduct("base", "cat", 100, "", "BASE-1");
  ASSERT_TRUE(till_->surcharges->Upsert("BASE-1", "factor", money::Amount(250000)));
  auto product = till_->products->GetByID("base");
  ASSERT_TRUE(product);
  struct Case {
    int64_t units;
    int64_t price;
    const char* detail;
  };
  // Two units make one bar, so the price is the base × units / 2: 3 units give 250000 × 3 / 2 =
  // 375000, shown as 1.5 bars. 0 units means that no bars were chosen, and the base price comes
  // back whole, with no bar count in the detail.
  for (const Case& c : std::vector<Case>{{0, 250000, "$2.500"},
                                         {1, 125000, "0.5 barras × $2.500"},
                                         {3, 375000, "1.5 barras × $2.500"},
                                         {4, 500000, "2 barras × $2.500"}}) {
    CompositePrice got = till_->handler->CompositeFactorBase(*product, c.units);
    EXPECT_TRUE(got.found);
    EXPECT_EQ(got.product.price, money::Amount(c.price)) << c.units;
    EXPECT_EQ(got.detail, c.detail);
  }
  // A price that would not fit an amount is not produced.
  EXPECT_FALSE(
      till_->handler->CompositeFactorBase(*product, std::numeric_limits<int64_t>::max()).found);
  // Without a factor price, found is false and the product keeps its own price, even though 2
  // units were asked for. Callers have to look at found before they treat the price as one worked
  // out by bars.
  auto plain = till_->products->GetByID("cafe");
  CompositePrice none = till_->handler->CompositeFactorBase(*plain, 2);
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.product.price, money::Amount(150000));
  EXPECT_EQ(till_->handler->FactorBaseFor(*plain), money::Amount(150000));
  // No composite is being put together in this test, so there are no units to report.
  EXPECT_EQ(till_->handler->CurrentCompositeBaseBarUnits(), 0);
}

// A base component shows the bars the sale will store for it: the line's own, one bar when the
// line records none (not "0 barras" beside a history that says "+ 1 barra Crema").
TEST_F(CartTest, ABaseComponentShowsTheBarsTheSaleStores) {
  struct Case {
    int64_t line_units;
    const char* shown;
  };
  // Here 0 units reads as one bar, unlike in the price calculation above, where 0 leaves the count
  // out. The other cases halve the units: 3 gives 1.5 and 4 gives 2.
  for (const Case& c : std::vector<Case>{{0, "1 barra"}, {3, "1.5 barras"}, {4, "2 barras"}}) {
    SCOPED_TRACE(c.line_units);
    service::Cart cart;
    checkout::CartItem cup;
    cup.product_id = "copa";
    cup.product_name = "Copa";
    cup.quantity = 1;
    cup.is_composite = true;
    cup.base_bar_units = c.line_units;
    checkout::CartChild cream;
    cream.product_id = "crema";
    cream.product_name = "Crema";
    // The role is what ties this child to the line's base_bar_units; the child itself is given no
    // bar count here.
    cream.category_role = "base";
    cup.children.push_back(cream);
    cart.items.push_back(cup);
    // The cart is built by hand and not by the service, so its totals have to be worked out before
    // it is drawn.
    ASSERT_TRUE(service::RecomputeTotals(cart));
    server::Response w;
    till_->handler->RenderCart(w, cart);
    EXPECT_THAT(w.body, HasSubstr(std::string("<span class=\"ci-detail\">") + c.shown + "</span>"));
    EXPECT_THAT(w.body, Not(HasSubstr("0 barras")));
  }
}

}  // namespace
}  // namespace pos::handler::testing
