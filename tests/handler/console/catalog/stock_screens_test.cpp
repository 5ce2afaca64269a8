// Stock adjustments, the stock page of a product and the surcharge prices through the
// console's routes.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "handler/console/catalog/catalog_fixture.h"

namespace pos::handler::admin_catalog::testing {
namespace {

using StockScreens = CatalogScreensTest;

// One product is taken up by 3 and then down by 5, and the stock row, the history row and the
// pages are checked at each stage. The statuses at the end tell an unknown product (404) from a
// wrong method (405) and from a known product without movements (a normal page).
TEST_F(StockScreens, AdjustmentStopsAtZeroAndRecordsTheMovement) {
  AddCategory("c1", "Helados");
  AddProduct("p1", "c1", "S1");
  // No stock row yet: the first adjustment creates it.
  server::Response first = Post("/admin/stock/adjust", "product_id=p1&quantity=3&type=&notes=");
  EXPECT_EQ(first.status, 303);
  EXPECT_EQ(first.Header("Location"), "/admin?section=stock&msg=Stock+ajustado");
  // The form sends type empty and the movement is stored as "adjustment"; the next request names
  // "purchase" and that word is kept.
  EXPECT_EQ(Text("SELECT type FROM stock_history WHERE product_id = 'p1'"), "adjustment");

  // Taking 5 from a stock of 3 is accepted, not refused: the result is held at 0 instead of -2, in
  // the physical and the logical stock alike.
  ASSERT_EQ(
      Post("/admin/stock/adjust", "product_id=p1&quantity=-5&type=purchase&notes=rotura").status,
      303);
  EXPECT_EQ(Text("SELECT stock_fisico || ' ' || stock_logico FROM stock WHERE product_id = 'p1'"),
            "0 0");
  // The movement keeps the quantity as it was asked for, so quantity and the change in stock can
  // differ: -5 is recorded while the stock goes from 3 to 0. The filter on a negative quantity
  // leaves out the first movement.
  EXPECT_EQ(Text("SELECT type || ' ' || quantity || ' ' || stock_anterior || ' ' || stock_actual "
                 "|| ' ' || stock_posterior || ' ' || notes FROM stock_history WHERE quantity < 0"),
            "purchase -5 3 3 0 rotura");

  server::Response page = Get("/admin/stock/movements/p1");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Stock: Producto p1"), std::string::npos);
  EXPECT_NE(page.body.find("<td>+3</td>"), std::string::npos);
  EXPECT_NE(page.body.find("<td>-5</td>"), std::string::npos);
  EXPECT_NE(page.body.find("← Volver al inventario"), std::string::npos);
  EXPECT_EQ(Get("/admin/stock/movements/nope").status, 404);
  EXPECT_EQ(Post("/admin/stock/movements/p1").status, 405);
  // The query carries a complete adjustment, yet a GET is refused by its method, so following a
  // link cannot move stock.
  EXPECT_EQ(Get("/admin/stock/adjust?product_id=p1&quantity=9").status, 405);

  AddProduct("p2", "c1", "S2");
  EXPECT_NE(Get("/admin/stock/movements/p2").body.find("Sin movimientos registrados"),
            std::string::npos);
  EXPECT_NE(Get("/admin?section=stock_history").body.find("rotura"), std::string::npos);
}

TEST_F(StockScreens, FailuresRedirectWithTheWholeText) {
  AddCategory("c1", "Helados");
  AddProduct("p1", "c1", "S1");
  // The error text holds a space, & and # on purpose. Unescaped in the Location, & would end the
  // msg parameter and # would start the fragment, and the user would read a cut message.
  FailWrites("stock_history", "INSERT", "sin espacio & #9");
  server::Response failed = Post("/admin/stock/adjust", "product_id=p1&quantity=4");
  EXPECT_EQ(failed.Header("Location"), "/admin?section=stock&msg=Error%3A+sin+espacio+%26+%239");
  // The change and its movement are one transaction: nothing was kept.
  EXPECT_EQ(Int("SELECT COALESCE(SUM(stock_fisico), 0) FROM stock WHERE product_id = 'p1'"), 0);
}

// Four threads of ten requests add 2 each: 4 * 10 * 2 = 80 units and 40 movements. If two requests
// read the same stock before either wrote, the sum would fall below 80 although each one answered
// 303.
TEST_F(StockScreens, ConcurrentAdjustmentsAllCount) {
  AddCategory("c1", "Helados");
  AddProduct("p1", "c1", "S1");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([this] {
      for (int i = 0; i < 10; i++) {
        EXPECT_EQ(Post("/admin/stock/adjust", "product_id=p1&quantity=2").status, 303);
      }
    });
  }
  // The joins come before the queries so that the totals are final, and because destroying a
  // thread that is still joinable ends the program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(Int("SELECT stock_fisico FROM stock WHERE product_id = 'p1'"), 80);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM stock_history WHERE product_id = 'p1'"), 40);
}

TEST_F(StockScreens, SurchargeSaveNormalisesTheSizeAndZeroRemoves) {
  const std::string save = "/admin/icecream-surcharges/save";
  // "+" is a space in a form body, so the handler receives " B1 ", "Doble " and " 450 ". SKU and
  // size are trimmed, the size is lowered to "doble", and 450 pesos are stored as 45000 cents.
  server::Response saved = Post(save, "sku=+B1+&size=Doble+&price=+450+");
  EXPECT_EQ(saved.Header("Location"), "/admin?section=icecream_surcharges&msg=Sobrecargo+guardado");
  EXPECT_EQ(Int("SELECT price_cents FROM icecream_surcharges WHERE sku = 'B1' AND size = 'doble'"),
            45000);
  // "factor" goes through the same save as the sizes and lands in the same table, with the same
  // step to cents: 3990 becomes 399000.
  EXPECT_EQ(Post(save, "sku=B1&size=factor&price=3990").status, 303);
  EXPECT_EQ(Int("SELECT price_cents FROM icecream_surcharges WHERE sku = 'B1' AND size = 'factor'"),
            399000);

  // One message serves both refusals below: a size outside the accepted set, and a SKU that is
  // blank once trimmed.
  const std::string invalid =
      "/admin?section=icecream_surcharges&msg=Error%3A+SKU+o+tama%C3%B1o+inv%C3%A1lido";
  EXPECT_EQ(Post(save, "sku=B1&size=grande&price=1").Header("Location"), invalid);
  EXPECT_EQ(Post(save, "sku=+&size=doble&price=1").Header("Location"), invalid);
  // Price 0 or blank removes (also for a pair without a row).
  for (const char* body : {"sku=B9&size=simple&price=0", "sku=B9&size=simple&price=+"}) {
    EXPECT_EQ(Post(save, body).Header("Location"),
              "/admin?section=icecream_surcharges&msg=Sobrecargo+eliminado")
        << body;
  }
  // A price that does not read as whole pesos, or past the sale ceiling, is refused and the
  // stored price stays: a typo never removes it.
  const struct {
    // Both fields are already percent-encoded, since they are joined to the form body and to the
    // expected Location as they stand: "4%2C5" reaches the handler as "4,5". The long number times
    // 100 would be 9223372036854775900, past the largest signed 64-bit value.
    const char* price;
    const char* message;
  } refused[] = {
      {"abc", "Error%3A+Precio+inv%C3%A1lido%3A+%22abc%22"},
      {"4%2C5", "Error%3A+Precio+inv%C3%A1lido%3A+%224%2C5%22"},
      {"92233720368547759",
       "Error%3A+Precio+inv%C3%A1lido%3A+%2292233720368547759%22+%28m%C3%A1ximo+%241.000.000.000%"
       "29"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.price);
    EXPECT_EQ(Post(save, std::string("sku=B1&size=doble&price=") + c.price).Header("Location"),
              std::string("/admin?section=icecream_surcharges&msg=") + c.message);
    // 45000 is the price from the first save of this test, so the row must still be there when the
    // loop runs; the removal is tested after it.
    EXPECT_EQ(
        Int("SELECT price_cents FROM icecream_surcharges WHERE sku = 'B1' AND size = 'doble'"),
        45000);
  }
  EXPECT_EQ(Post(save, "sku=B1&size=doble&price=0").Header("Location"),
            "/admin?section=icecream_surcharges&msg=Sobrecargo+eliminado");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM icecream_surcharges WHERE sku = 'B1' AND size = 'doble'"), 0);
}

TEST_F(StockScreens, SurchargeSectionAndDelete) {
  // Rows already in the table are cleared first, because the SKU lists are compared whole.
  Exec(mt_,
       "DELETE FROM icecream_surcharges; "
       "INSERT INTO icecream_surcharges (sku, size, price_cents) VALUES "
       "('B2', 'doble', 125075), ('F1', 'factor', 99000)");
  server::Request r = server::NewRequest("GET", "/admin?section=icecream_surcharges");
  const view::Model body = console_->SectionModel(r, "icecream_surcharges", nullptr, "")["Body"];
  EXPECT_EQ(body["IceCreamSurchargesSKUs"], view::Model::array({"B2"}));
  // The page works in whole pesos and cuts the cents: 125075 gives 1250, where rounding would give
  // 1251. A size without a row, such as "triple", is shown as 0.
  EXPECT_EQ(body["IceCreamSurchargesBySKU"]["B2"]["doble"], 1250);
  EXPECT_EQ(body["IceCreamSurchargesBySKU"]["B2"]["triple"], 0);
  // The "factor" row goes to a list and a map of its own, which is why F1 is absent from the SKU
  // list checked above.
  EXPECT_EQ(body["IceCreamFactorSKUs"], view::Model::array({"F1"}));
  EXPECT_EQ(body["IceCreamFactorBySKU"]["F1"], 990);
  server::Response page = Get("/admin?section=icecream_surcharges");
  EXPECT_NE(page.body.find("ToGo Big ($)"), std::string::npos);
  EXPECT_NE(page.body.find("value=\"1250\""), std::string::npos);

  const std::string del = "/admin/icecream-surcharges/delete";
  // Any non-empty size is accepted (the page removes all six sizes of a SKU).
  EXPECT_EQ(Post(del, "sku=B2&size=Mediano").Header("Location"),
            "/admin?section=icecream_surcharges&msg=Sobrecargo+eliminado");
  // The size is lowered before the delete, so "DOBLE" removes the row stored as "doble".
  EXPECT_EQ(Post(del, "sku=B2&size=DOBLE").status, 303);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM icecream_surcharges WHERE sku = 'B2'"), 0);
  EXPECT_EQ(Post(del, "sku=B2&size=").Header("Location"),
            "/admin?section=icecream_surcharges&msg=Error%3A+SKU+o+tama%C3%B1o+inv%C3%A1lido");
  EXPECT_EQ(Get(del + "?sku=F1&size=factor").status, 405);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM icecream_surcharges WHERE sku = 'F1'"), 1);
}

// The handler is built with the administration service alone and called directly, past the router.
// Without a surcharge store it answers a plain 503 instead of the redirect that other errors get.
TEST_F(StockScreens, SurchargesWithoutTheirStoreAnswer503) {
  CatalogAdminDeps deps;
  deps.admin = admin_;
  CatalogAdmin bare(*console_, std::move(deps));
  server::Response w;
  bare.IceCreamSurchargeSave(
      server::NewFormRequest("POST", "/admin/icecream-surcharges/save", "sku=a&size=doble"), w);
  EXPECT_EQ(w.status, 503);
  EXPECT_EQ(w.body, "surcharge repo unavailable\n");
}

}  // namespace
}  // namespace pos::handler::admin_catalog::testing
