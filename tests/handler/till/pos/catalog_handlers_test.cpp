// The page, the category bar, the product grid, the search and the barcode scan.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "handler/till/pos/till_test_fixture.h"

namespace pos::handler::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class CatalogTest : public TillTest {};

TEST_F(CatalogTest, LandingCategoryIsTheFirstWithSortOrderZeroElseTheFirst) {
  struct Case {
    std::vector<int64_t> sort_orders;  // categories "A", "B", ... in creation order
    std::string landing;
  };
  // Each row gives the sort orders in creation order and the expected category. In {5, 3} there is
  // no zero, so B wins with the lower order 3; with no categories the landing id is empty.
  const std::vector<Case> cases = {
      {{2, 0, 0}, "B"},  // listed 0 (B), 0 (C), 2 (A): the first zero wins
      {{3, 5}, "A"},     // no zero: the first by sort order
      {{5, 3}, "B"},    {{1, 0}, "B"}, {{}, ""},
  };
  for (const auto& c : cases) {
    // Every case needs a till of its own: categories left from an earlier row would change which
    // one comes first, and the last row needs none at all.
    Start(TillOptions{});
    std::string name = "A";
    for (int64_t order : c.sort_orders) {
      AddCategory(name, order, name);
      // Moves on to the next letter, so the ids follow creation order and can be compared directly
      // with the expected landing.
      name[0]++;
    }
    auto sel = till_->handler->LoadCategorySelection(server::NewRequest("GET", "/pos"));
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->landing_id, c.landing) << ::testing::PrintToString(c.sort_orders);
    EXPECT_FALSE(sel->show_all);
  }
}

TEST_F(CatalogTest, OnlyTheExactCookieValueTrueShowsAllProducts) {
  AddCategory("bebidas", 0);
  AddCategory("comida", 1);
  AddProduct("p1", "bebidas", 100000);
  AddProduct("p2", "comida", 200000);
  struct Case {
    std::string cookie;
    bool show_all;
  };
  for (const Case& c : std::vector<Case>{{"pos-show-all-category-button=true", true},
                                         {"pos-show-all-category-button=TRUE", false},
                                         {"pos-show-all-category-button=1", false},
                                         {"", false}}) {
    auto grid = till_->Get("/pos/products", c.cookie);
    ASSERT_EQ(grid.status, 200) << grid.body;
    // Bebidas has sort order 0 and is the landing category, so p1 shows with or without the
    // cookie. Only p2, from the other category, tells the two modes apart.
    EXPECT_THAT(grid.body, HasSubstr("Producto p1")) << c.cookie;
    EXPECT_EQ(grid.body.find("Producto p2") != std::string::npos, c.show_all) << c.cookie;
    auto bar = till_->Get("/pos/categories", c.cookie);
    // "Todos" is the active button exactly when everything is shown.
    EXPECT_EQ(bar.body.find("cat-all active") != std::string::npos, c.show_all) << c.cookie;
  }
}

TEST_F(CatalogTest, PageWithoutCategoriesShowsNoProductsAndNoActiveCategory) {
  auto page = till_->Get("/pos");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_THAT(page.body, HasSubstr("Sin resultados"));
  EXPECT_THAT(page.body, Not(HasSubstr("cat-btn active")));
  // "Todos" counts as active only when everything is shown.
  EXPECT_THAT(page.body, HasSubstr("cat-all active"));
}

TEST_F(CatalogTest, ProductGridOfACategoryAndOfTheLanding) {
  AddCategory("bebidas", 0);
  AddCategory("postres", 3);
  AddProduct("agua", "bebidas", 80000);
  AddProduct("torta", "postres", 320000);
  // With no category_id the grid falls back to the landing category, here bebidas with sort order
  // 0.
  auto landing = till_->Get("/pos/products");
  EXPECT_THAT(landing.body, HasSubstr("Producto agua"));
  EXPECT_THAT(landing.body, Not(HasSubstr("Producto torta")));
  auto postres = till_->Get("/pos/products?category_id=postres");
  EXPECT_THAT(postres.body, HasSubstr("Producto torta"));
  EXPECT_THAT(postres.body, HasSubstr("$3.200"));
  EXPECT_THAT(postres.body, Not(HasSubstr("Producto agua")));
  // A category that does not exist is not checked: the grid is just empty.
  EXPECT_THAT(till_->Get("/pos/products?category_id=nada").body, HasSubstr("Sin resultados"));
}

TEST_F(CatalogTest, CardKindsFollowTypeAssistantsAndFactorPrices) {
  AddCategory("helados", 0);
  domain::Product composite = AddProduct("vaso", "helados", 250000);
  composite.type = "composite";
  ASSERT_TRUE(till_->products->Update(composite));
  AddProduct("queso", "helados", 900000, "", "QSO-1");
  AddProduct("agua", "helados", 80000);
  // The factor price is stored under the code QSO-1 given to the product, not under its id. Having
  // one is what turns queso into a card that first asks for the quantity by GET, while agua,
  // without one, is added directly.
  ASSERT_TRUE(till_->surcharges->Upsert("QSO-1", "factor", money::Amount(1200000)));
  auto grid = till_->Get("/pos/products?category_id=helados").body;
  // Starting a preparation changes the cart: it is sent by POST.
  EXPECT_THAT(grid, HasSubstr("hx-post=\"/pos/compose/start?product_id=vaso\""));
  EXPECT_THAT(grid, HasSubstr("hx-get=\"/pos/cart/factor?product_id=queso\""));
  // The ampersand is written as an entity because the address stands inside an HTML attribute; the
  // browser turns it back before sending.
  EXPECT_THAT(grid, HasSubstr("hx-post=\"/pos/cart/add?product_id=agua&amp;quantity=1\""));
}

TEST_F(CatalogTest, SearchEmptyGivesEverythingElseMatches) {
  AddCategory("bebidas", 0);
  AddCategory("comida", 1);
  AddProduct("agua", "bebidas", 80000, "7800000000028");
  AddProduct("pan", "comida", 50000);
  // An empty query is not limited to the landing category: products of both categories come back.
  auto all = till_->Get("/pos/search?q=").body;
  EXPECT_THAT(all, HasSubstr("Producto agua"));
  EXPECT_THAT(all, HasSubstr("Producto pan"));
  // Part of a barcode is enough: these eight digits are the end of agua's code, and pan was given
  // none.
  auto by_code = till_->Get("/pos/search?q=00000028").body;
  EXPECT_THAT(by_code, HasSubstr("Producto agua"));
  EXPECT_THAT(by_code, Not(HasSubstr("Producto pan")));
  EXPECT_THAT(till_->Get("/pos/search?q=zzz").body, HasSubstr("Sin resultados"));
}

TEST_F(CatalogTest, CatalogueValuesAreEscapedAndColoursFiltered) {
  domain::Category c = AddCategory("cat", 0);
  c.name = "<b>Bebidas</b>";
  // A colour followed by a second declaration: written unfiltered into the style attribute, it
  // would make the browser load an outside image. The filter drops the whole value, so the bar is
  // left with an empty border colour.
  c.color = "red;background:url(https://x.example/a.png)";
  ASSERT_TRUE(till_->categories->Update(c));
  // Product cards take their category's colour.
  domain::Category verde = AddCategory("verde", 1);
  verde.color = "rgb(16, 185, 129)";
  ASSERT_TRUE(till_->categories->Update(verde));
  // Built by hand because the quote in the id and the markup in the name are what is under test,
  // while the fixture's products are named "Producto" plus their id.
  domain::Product p;
  p.id = "p\"1";
  p.category_id = "verde";
  p.name = "<script>alert(1)</script>";
  p.price = money::Amount(100000);
  p.type = "simple";
  p.color = "rgb(16, 185, 129)";
  p.is_active = true;
  ASSERT_TRUE(till_->products->Create(p));
  auto grid = till_->Get("/pos/products?category_id=verde").body;
  EXPECT_THAT(grid, Not(HasSubstr("<script>alert(1)")));
  EXPECT_THAT(grid, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;"));
  // The rgb form is accepted and rewritten as hexadecimal: 16 is 10, 185 is b9 and 129 is 81.
  EXPECT_THAT(grid, HasSubstr("border-left-color: #10b981"));
  // Identifiers reach URLs percent-encoded.
  EXPECT_THAT(grid, HasSubstr("product_id=p%221"));
  auto bar = till_->Get("/pos/categories").body;
  EXPECT_THAT(bar, HasSubstr("&lt;b&gt;Bebidas&lt;/b&gt;"));
  EXPECT_THAT(bar, Not(HasSubstr("url(")));
  EXPECT_THAT(bar, HasSubstr("style=\"border-color: \""));
  // The page as a whole carries them the same way.
  auto page = till_->Get("/pos").body;
  EXPECT_THAT(page, Not(HasSubstr("<b>Bebidas")));
  EXPECT_THAT(page, Not(HasSubstr("url(https")));
}

TEST_F(CatalogTest, PageWithoutLoginShowsCajeroAndNoAdministrationLinks) {
  auto page = till_->Get("/pos");
  ASSERT_EQ(page.status, 200);
  EXPECT_THAT(page.body, HasSubstr("Cajero"));
  EXPECT_THAT(page.body, HasSubstr("href=\"/login\""));
  EXPECT_THAT(page.body, Not(HasSubstr("href=\"/admin\"")));
  EXPECT_THAT(page.body, Not(HasSubstr("action=\"/logout\"")));
  // No shift has been opened in this test, hence the red mark; the administrator test opens one
  // and expects the green mark.
  EXPECT_THAT(page.body, HasSubstr("🔴 Jornada"));
  EXPECT_THAT(page.body, HasSubstr("src=\"/static/vendor/htmx.min.js\""));
  EXPECT_THAT(page.body, HasSubstr("data-auto-sync=\"false\""));
  EXPECT_THAT(page.body, HasSubstr("Caja Central / Heladería / L01"));
}

// Stands in for the login: only the cookie value "admin" yields a session, for user maria. A
// missing cookie reads as an empty string and fails like any other value.
class AdminSessions : public server::SessionSource {
 public:
  Result<server::Session> SessionFromRequest(const server::Request& r) const override {
    if (r.Cookie("pos-session").value_or("") != "admin") return Fail("no session");
    return server::Session{"maria", "admin", Time()};
  }
};

TEST_F(CatalogTest, PageWithAnAdministratorSessionShowsTheManagementLinks) {
  // The session source has to be attached before the page is requested, since the name and the
  // management links depend on it.
  till_->handler->AttachAuth(std::make_shared<AdminSessions>());
  ASSERT_TRUE(till_->OpenShift());
  auto page = till_->Get("/pos", "pos-session=admin").body;
  EXPECT_THAT(page, HasSubstr("Administrador"));
  EXPECT_THAT(page, HasSubstr("maria"));
  EXPECT_THAT(page, HasSubstr("href=\"/admin\""));
  // Signing out changes the session: a form sent by POST.
  EXPECT_THAT(page, HasSubstr("<form method=\"post\" action=\"/logout\">"));
  EXPECT_THAT(page, HasSubstr("🟢 Jornada"));
  EXPECT_THAT(page, HasSubstr("hx-get=\"/shift/close\""));
}

TEST_F(CatalogTest, PageShowsTheNextFolioAndTheFolioMenu) {
  // The folio range is an option of the till, so the till is started again with it before the page
  // is drawn.
  Start(TillOptions{.folio_range = true});
  auto page = till_->Get("/pos").body;
  EXPECT_THAT(page, HasSubstr("🧾 Pedido #1001"));
  EXPECT_THAT(page, HasSubstr("#1001"));
  EXPECT_THAT(page, HasSubstr("1000 (100%)"));
  EXPECT_THAT(page, HasSubstr("📄 Folios"));
}

TEST_F(CatalogTest, HomeRedirectsEveryUnknownPathToThePage) {
  for (const char* path : {"/", "/nada", "/otra/cosa"}) {
    auto res = till_->Get(path);
    EXPECT_EQ(res.status, 302) << path;
    EXPECT_EQ(res.Header("Location"), "/pos") << path;
  }
}

// Leaves the shift closed on purpose: one test checks the refusal first, and each test opens the
// shift itself when it needs it.
class BarcodeTest : public TillTest {
 protected:
  void SetUp() override {
    TillTest::SetUp();
    AddCategory("cat", 0);
  }
};

TEST_F(BarcodeTest, NeedsAnOpenShiftThenACode) {
  AddProduct("agua", "cat", 80000, "7800000000028");
  // The code is valid and its product exists, so only the closed shift can cause the refusal. It
  // comes as an alert with status 200, because htmx does not swap error answers into the page by
  // default.
  auto no_shift = till_->Post("/pos/barcode?code=7800000000028");
  EXPECT_EQ(no_shift.status, 200);
  EXPECT_THAT(no_shift.body, HasSubstr("Debe abrir una jornada antes de agregar productos"));
  EXPECT_THAT(no_shift.body, HasSubstr("alert-error"));
  EXPECT_TRUE(till_->cart->GetCart("default").items.empty());

  ASSERT_TRUE(till_->OpenShift());
  auto empty = till_->Post("/pos/barcode?code=");
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.body, "Falta el código de barras\n");
  // The code decodes to 999<b>, so the message must repeat it escaped. An unknown code is answered
  // with 200 and a message, unlike the missing one, which gives 400.
  auto unknown = till_->Post("/pos/barcode?code=999%3Cb%3E");
  EXPECT_EQ(unknown.status, 200);
  EXPECT_THAT(unknown.body, HasSubstr("Producto no encontrado para código: 999&lt;b&gt;"));
  auto found = till_->Post("/pos/barcode?code=7800000000028");
  EXPECT_EQ(found.status, 200);
  EXPECT_THAT(found.body, HasSubstr("cart-item"));
  EXPECT_THAT(found.body, HasSubstr("Producto agua"));
  ASSERT_EQ(till_->cart->GetCart("default").items.size(), 1u);
  EXPECT_EQ(till_->cart->GetCart("default").items[0].quantity, 1);
}

TEST_F(BarcodeTest, ScaleLabelsAddTheWeighedProductOrFallThroughToTheWholeCode) {
  ASSERT_TRUE(till_->OpenShift());
  // Layout of the till: prefix 20, product code at 2 (5 digits), weight at 7 (5 digits).
  AddProduct("jamon", "cat", 1000000, "00123");  // per kilogram
  AddProduct("etiqueta", "cat", 50000, "2099999012348");
  // The label splits into prefix 20, code 00123, weight 00500 and a last digit 8. Jamon costs
  // 1000000 per kilogram, so 500 g give 1000000 × 500 / 1000 = 500000, stored as the line's unit
  // price.
  auto weighed = till_->Post("/pos/barcode?code=2000123005008");
  ASSERT_EQ(weighed.status, 200);
  auto cart = till_->cart->GetCart("default");
  ASSERT_EQ(cart.items.size(), 1u);
  EXPECT_EQ(cart.items[0].product_id, "jamon");
  EXPECT_EQ(cart.items[0].unit_price, money::Amount(500000));  // 500 g of $10.000 per kg

  // The label's code matches no product, but the whole code is a product's barcode.
  auto fall_through = till_->Post("/pos/barcode?code=2099999012348");
  ASSERT_EQ(fall_through.status, 200);
  // The variable holds its own copy of the cart, so it must be read again to see the new line.
  cart = till_->cart->GetCart("default");
  ASSERT_EQ(cart.items.size(), 2u);
  EXPECT_EQ(cart.items[1].product_id, "etiqueta");
  EXPECT_EQ(cart.items[1].quantity, 1);
  EXPECT_EQ(cart.items[1].unit_price, money::Amount(50000));

  // A label that weighed nothing adds nothing, and says so.
  auto weightless = till_->Post("/pos/barcode?code=2000123000001");
  ASSERT_EQ(weightless.status, 200);
  EXPECT_THAT(weightless.body, HasSubstr("alert-error"));
  EXPECT_THAT(weightless.body, HasSubstr("Etiqueta de balanza sin peso: 2000123000001"));
  EXPECT_EQ(till_->cart->GetCart("default").items.size(), 2u);
}

}  // namespace
}  // namespace pos::handler::testing
