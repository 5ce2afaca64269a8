#include "handler/till/promos/promos_handler.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "domain/fakes/customer_repository.h"
#include "handler/common/view/funcs.h"
#include "handler/till/assistant/till_fixture.h"
#include "handler/till/promos/promo_panel.h"
#include "service/cart/snapshot.h"
#include "service/promo/pricing_pipeline.h"

namespace pos::handler {
namespace {

using testing::Count;
using testing::FakeCatalogTill;

// The services the promotions panel uses, from the till it runs on.
PromosHandlerDeps PromosDeps(const FakeCatalogTill& till) {
  PromosHandlerDeps deps;
  deps.cart = till.carts;
  deps.promo = till.engine;
  return deps;
}

class PromosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    till.AddCategory("cat", "Tienda");
    till.AddProduct("p1", "cat", "Torta", 10000);  // subtotal 1.000.000 hundredths
    handler = std::make_unique<PromosHandler>(PromosDeps(till), till.pos);
    ASSERT_TRUE(till.pos->RegisterRoutes(till.router));
    ASSERT_TRUE(handler->RegisterRoutes(till.router));
  }

  domain::Promotion& AddPromo(std::string id, std::string type, int64_t value,
                              int64_t priority = 0) {
    domain::Promotion p;
    p.id = id;
    p.name = "Promo " + id;
    p.type = std::move(type);
    p.value = value;
    p.priority = priority;
    p.stackable = true;
    p.is_active = true;
    till.promos->rows.push_back(std::move(p));
    return till.promos->rows.back();
  }
  void FillCart() {
    ASSERT_TRUE(till.carts->AddItem(kCartKey, *till.catalog->GetProduct("p1"), 1, {}, {}, ""));
  }

  // The panel's row of a promotion, as rendered.
  static std::string Row(const server::Response& res, const std::string& id) {
    std::smatch m;
    std::regex row("<tr class=\"promo-row[^\"]*\" data-promo-id=\"" + id + "\"[\\s\\S]*?</tr>");
    return std::regex_search(res.body, m, row) ? m[0].str() : std::string();
  }
  static std::string Cell(const std::string& row, const std::string& cls) {
    std::smatch m;
    std::regex cell("class=\"" + cls + "\">([^<]*)<");
    return std::regex_search(row, m, cell) ? m[1].str() : std::string();
  }

  FakeCatalogTill till;
  std::unique_ptr<PromosHandler> handler;
};

TEST_F(PromosTest, PanelRowsFollowStatusAndWindow) {
  const Time now = Time::Now();
  AddPromo("auto10", "percentage", 10, 10);
  AddPromo("manual5", "fixed_amount", 50000).apply_mode = "manual";
  AddPromo("code15", "promo_code", 15, 20).promo_code = "VERANO";
  auto& idle = AddPromo("nada", "promo_code", 20);
  idle.promo_code = "NADA";
  idle.min_amount = money::Amount::FromPesos(1000000);  // the cart never reaches it
  AddPromo("big", "fixed_amount", 10000).min_amount = money::Amount::FromPesos(50000);
  AddPromo("ended", "percentage", 30).valid_until = now.Add(Duration::Hours(-1));
  AddPromo("later", "percentage", 30).valid_from = now.Add(Duration::Hours(24));
  AddPromo("off", "percentage", 30).is_active = false;
  FillCart();

  server::Response res = till.Call("GET", "/pos/promos");
  ASSERT_EQ(res.status, 200);
  EXPECT_NE(res.body.find("Promociones Activas (5)"), std::string::npos);
  for (const char* hidden : {"ended", "later", "off"}) EXPECT_EQ(Row(res, hidden), "") << hidden;

  struct Want {
    std::string id, status, saving, action;
  };
  const std::vector<Want> want = {
      {"auto10", "auto", "-$1.000", "✓ Auto"},
      {"manual5", "manual", "", "Aplicar"},
      // What the code would save on this cart, without the automatic promotions.
      {"code15", "code", "-$1.500", "Aplicar"},
      {"nada", "code", "", "Aplicar"},
      {"big", "ineligible", "", "No aplica"},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.id);
    const std::string row = Row(res, w.id);
    ASSERT_NE(row, "");
    EXPECT_NE(row.find("promo-status-" + w.status), std::string::npos);
    EXPECT_EQ(Cell(row, "promo-saving"), w.saving);
    EXPECT_NE(row.find(w.action), std::string::npos);
    EXPECT_EQ(row.find("promo-ineligible") != std::string::npos, w.status == "ineligible");
  }
  EXPECT_NE(Row(res, "code15").find("hx-post=\"/pos/promo/apply?promo_code=VERANO\""),
            std::string::npos);
  // The cart panel comes along out of band with the automatic preview.
  EXPECT_NE(res.body.find("hx-swap-oob=\"true\""), std::string::npos);
  EXPECT_NE(res.body.find("Promo auto10"), std::string::npos);
  EXPECT_EQ(res.body.find("promos-hint"), std::string::npos);
}

// Each row shows what the cart takes: a promotion the cart takes through its code (whatever its
// type) is applied with its saving, as the cart's discount row shows it; one the cart earns on
// its own is "Auto"; a code not on the cart quotes what it would save.
TEST_F(PromosTest, ThePanelShowsWhatTheCartTakes) {
  AddPromo("libro4", "percentage", 4).promo_code = "LIBRO4";
  AddPromo("verano", "promo_code", 15).promo_code = "VERANO";
  AddPromo("big", "fixed_amount", 10000).min_amount = money::Amount::FromPesos(50000);
  FillCart();  // $10.000

  struct Want {
    std::string id, status, saving, action;
  };
  struct Case {
    std::string code;  // on the cart; empty: none
    std::string cart_row;
    std::vector<Want> rows;
  };
  const std::vector<Case> cases = {
      {"",
       "",
       {{"libro4", "auto", "-$400", "✓ Auto"},
        {"verano", "code", "-$1.500", "Aplicar"},
        {"big", "ineligible", "", "No aplica"}}},
      {"LIBRO4",
       "Descuento (LIBRO4)</span><span>-$400",
       {{"libro4", "code", "-$400", "✓ Por código"},
        {"verano", "code", "-$1.500", "Aplicar"},
        {"big", "ineligible", "", "No aplica"}}},
      {"VERANO",
       "Descuento (VERANO)</span><span>-$1.500",
       {{"libro4", "auto", "-$400", "✓ Auto"},
        {"verano", "code", "-$1.500", "✓ Por código"},
        {"big", "ineligible", "", "No aplica"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + c.code);
    ASSERT_TRUE(till.carts->ApplyDiscount(kCartKey, money::Amount(0)));
    if (!c.code.empty()) {
      const server::Response cart = till.Post("/pos/promo/apply", "promo_code=" + c.code);
      EXPECT_NE(cart.body.find(c.cart_row), std::string::npos) << cart.body;
    }
    const server::Response panel = till.Call("GET", "/pos/promos");
    for (const Want& w : c.rows) {
      SCOPED_TRACE(w.id);
      const std::string row = Row(panel, w.id);
      ASSERT_NE(row, "");
      EXPECT_NE(row.find("promo-status-" + w.status), std::string::npos) << row;
      EXPECT_EQ(Cell(row, "promo-saving"), w.saving);
      EXPECT_NE(row.find(w.action), std::string::npos) << row;
      EXPECT_EQ(row.find("No aplica") != std::string::npos, w.status == "ineligible") << row;
    }
  }
}

// The panel prices for the cart's customer: a promotion only for VIP customers is earned by a
// customer marked VIP alone.
TEST_F(PromosTest, ThePanelPricesForTheCartsCustomer) {
  AddPromo("vip10", "percentage", 10).require_vip = true;
  auto customers = std::make_shared<domain::fakes::FakeCustomerRepository>();
  customers->Add("vip", "Cliente VIP", true);
  customers->Add("plain", "Cliente", false);
  PromosHandlerDeps deps = PromosDeps(till);
  deps.pricing = std::make_shared<service::PricingPipeline>(till.engine, &Time::Now, customers);
  PromosHandler priced(std::move(deps), till.pos);
  server::Router router;
  ASSERT_TRUE(priced.RegisterRoutes(router));
  FillCart();
  struct Case {
    std::string customer_id, status, saving;
  };
  for (const Case& c : std::vector<Case>{
           {"vip", "auto", "-$1.000"}, {"plain", "ineligible", ""}, {"", "ineligible", ""}}) {
    SCOPED_TRACE("customer " + c.customer_id);
    ASSERT_TRUE(till.carts->SetCustomer(kCartKey, c.customer_id, c.customer_id));
    const std::string row = Row(router.Serve(server::NewRequest("GET", "/pos/promos")), "vip10");
    EXPECT_NE(row.find("promo-status-" + c.status), std::string::npos) << row;
    EXPECT_EQ(Cell(row, "promo-saving"), c.saving);
  }
}

TEST_F(PromosTest, TogglingAManualPromotion) {
  AddPromo("manual5", "fixed_amount", 50000).apply_mode = "manual";
  AddPromo("auto10", "percentage", 10);
  FillCart();
  struct Step {
    std::string promo_id;
    std::vector<std::string> manual_ids;
    std::string saving;  // of manual5 in the returned panel
    std::string action;
  };
  const std::vector<Step> steps = {
      {"manual5", {"manual5"}, "-$500", "✕ Quitar"},
      {"auto10", {"manual5"}, "-$500", "✕ Quitar"},  // not a manual promotion
      {"nope", {"manual5"}, "-$500", "✕ Quitar"},
      {"", {"manual5"}, "-$500", "✕ Quitar"},
      {" manual5 ", {}, "", "Aplicar"},  // trimmed
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.promo_id);
    server::Response res = till.Post("/pos/promo/toggle-manual", "promo_id=" + s.promo_id);
    EXPECT_EQ(till.Cart().manual_promo_ids, s.manual_ids);
    const std::string row = Row(res, "manual5");
    EXPECT_EQ(Cell(row, "promo-saving"), s.saving);
    EXPECT_NE(row.find(s.action), std::string::npos);
  }
}

TEST_F(PromosTest, PanelWithoutPromotionsOrCart) {
  server::Response res = till.Call("GET", "/pos/promos");
  EXPECT_NE(res.body.find("No hay promociones activas en este momento."), std::string::npos);
  EXPECT_NE(res.body.find("promos-hint"), std::string::npos);

  till.promos->FailWith(Error("disco lleno"));
  const std::pair<const char*, const char*> routes[] = {
      {"GET", "/pos/promos"}, {"POST", "/pos/promo/toggle-manual?promo_id=x"}};
  for (const auto& [method, route] : routes) {
    SCOPED_TRACE(route);
    server::Response failed = till.Call(method, route);
    EXPECT_NE(failed.body.find("alert-error"), std::string::npos);
    EXPECT_NE(failed.body.find("Error cargando promociones: disco lleno"), std::string::npos);
  }
}

TEST_F(PromosTest, PromotionCodes) {
  AddPromo("auto10", "percentage", 10, 10);
  AddPromo("code15", "promo_code", 15, 20).promo_code = "VERANO";
  auto& idle = AddPromo("nada", "promo_code", 20);
  idle.promo_code = "NADA";
  idle.min_amount = money::Amount::FromPesos(1000000);
  AddPromo("ended", "promo_code", 50).promo_code = "VIEJO";
  till.promos->rows.back().valid_until = Time::Now().Add(Duration::Hours(-1));
  FillCart();

  server::Response empty = till.Post("/pos/promo/apply", "promo_code=%20%20");
  EXPECT_NE(empty.body.find("cart-lines"), std::string::npos);
  EXPECT_EQ(till.Cart().promo_code, "");

  for (const char* code : {"NOEXISTE", "VIEJO"}) {
    SCOPED_TRACE(code);
    server::Response bad = till.Post("/pos/promo/apply", std::string("promo_code=") + code);
    EXPECT_NE(bad.body.find("Código promocional no válido: " + std::string(code)),
              std::string::npos);
    EXPECT_EQ(till.Cart().promo_code, "");
  }

  // The code's own share becomes the discount; the automatic 10 % stays a preview only.
  server::Response ok = till.Post("/pos/promo/apply", "promo_code=%20VERANO%20");
  EXPECT_EQ(till.Cart().promo_code, "VERANO");
  EXPECT_EQ(till.Cart().discount.Value(), 150000);
  EXPECT_NE(ok.body.find("<span class=\"cart-total\">$7.500</span>"), std::string::npos);

  // A valid code whose conditions this cart does not meet yet is held: it replaces the earlier
  // code, grants nothing, and the cart says what it still needs.
  server::Response idle_code = till.Post("/pos/promo/apply", "promo_code=NADA");
  EXPECT_EQ(idle_code.body.find("no aplica"), std::string::npos) << idle_code.body;
  EXPECT_NE(idle_code.body.find("Código: <strong>NADA</strong> <span class=\"promo-needs\">"
                                "requiere una compra mínima de $1.000.000</span>"),
            std::string::npos)
      << idle_code.body;
  EXPECT_EQ(till.Cart().promo_code, "NADA");
  EXPECT_EQ(till.Cart().discount.Value(), 0);
  EXPECT_NE(idle_code.body.find("<span class=\"cart-total\">$9.000</span>"), std::string::npos);

  // A manual discount replaces the code, which leaves the cart; removing it leaves none.
  till.Post("/pos/discount/apply", "discount_type=fixed&discount_value=1000");
  EXPECT_EQ(till.Cart().discount.Value(), 100000);
  EXPECT_EQ(till.Cart().promo_code, "");
  server::Response removed = till.Post("/pos/promo/remove");
  EXPECT_NE(removed.body.find("cart-lines"), std::string::npos);
  EXPECT_EQ(till.Cart().promo_code, "");
  EXPECT_EQ(till.Cart().discount.Value(), 0);
}

// A code is refused only for what no sale made now can meet (its dates, its usage limit, its
// weekdays and hours), which the refusal names. Any other condition the sale can still meet: the
// code is held, the cart shows it with its "Quitar" and what it still needs, and grants it as
// soon as the cart qualifies, as when the code comes last.
TEST_F(PromosTest, ACodeIsRefusedOnlyWhenNoSaleCanMeetIt) {
  // Neither today nor tomorrow (Monday 1 ... Sunday 7), so a test near midnight holds too.
  const Weekday today = Time::Now().Local().DayOfWeek();
  const int64_t iso_today = today == Weekday::Sunday ? 7 : static_cast<int64_t>(today);
  const int64_t other_day = (iso_today + 1) % 7 + 1;
  const Civil now = Time::Now().Local().ToCivil();
  const std::string later = fmt::format("{:02}:00", (now.hour + 2) % 24);
  const std::string later_end = fmt::format("{:02}:00", (now.hour + 3) % 24);
  struct Case {
    const char* code;
    std::function<void(domain::Promotion&)> promo;
    std::string refused;  // after "El código X no aplica a este carro: "; "" when it is held
    std::string needs;    // what the cart says beside a held code
    const char* second_unit_total;  // with two units, when the code is held
  };
  const std::vector<Case> cases = {
      {"OTRODIA", [&](auto& p) { p.days_of_week = std::to_string(other_day); },
       "vale solo los días " + view::DaysOfWeekLabel(std::to_string(other_day)), "", ""},
      {"OTRAHORA", [&](auto& p) { p.time_start = later, p.time_end = later_end; },
       "vale solo de " + later + " a " + later_end, "", ""},
      {"AGOTADO", [](auto& p) { p.usage_limit = 3, p.usage_count = 3; },
       "ya alcanzó su límite de 3 usos", "", ""},
      {"MINIMO", [](auto& p) { p.min_amount = money::Amount::FromPesos(20000); }, "",
       "requiere una compra mínima de $20.000", "$18.000"},
      {"POSTRES", [](auto& p) { p.applies_to = "items", p.category_ids = "postres,helados"; }, "",
       "ningún producto del carro está entre sus productos o categorías", "$20.000"},
      {"VIP", [](auto& p) { p.require_vip = true; }, "", "es solo para clientes VIP", "$20.000"},
      {"CLIENTE", [](auto& p) { p.type = "customer"; }, "", "requiere un cliente en la venta",
       "$20.000"},
      // Two units are needed; with one the code waits on the cart, saying nothing.
      {"LLEVADOS",
       [](auto& p) {
         p.type = "buy_x_get_y", p.value = 100, p.buy_quantity = 1, p.get_quantity = 1;
       },
       "", "", "$10.000"},
  };
  FillCart();  // one Torta of $10.000
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto& p = AddPromo(std::string("id-") + c.code, "promo_code", 10);
    p.promo_code = c.code;
    c.promo(p);
    ASSERT_TRUE(till.Post("/pos/promo/remove").status == 200);
    till.Post("/pos/cart/update", "index=0&quantity=1");
    server::Response res = till.Post("/pos/promo/apply", std::string("promo_code=") + c.code);
    if (!c.refused.empty()) {
      EXPECT_NE(res.body.find("El código " + std::string(c.code) +
                              " no aplica a este carro: " + c.refused),
                std::string::npos)
          << res.body;
      EXPECT_EQ(till.Cart().promo_code, "");
      continue;
    }
    EXPECT_EQ(res.body.find("no aplica"), std::string::npos) << res.body;
    EXPECT_EQ(till.Cart().promo_code, c.code);
    const std::string held = std::string("Código: <strong>") + c.code + "</strong>";
    EXPECT_NE(res.body.find(held + (c.needs.empty()
                                        ? std::string(" <button")
                                        : " <span class=\"promo-needs\">" + c.needs + "</span>")),
              std::string::npos)
        << res.body;
    till.Post("/pos/cart/update", "index=0&quantity=2");
    const std::string two = till.Call("GET", "/pos/cart").body;
    EXPECT_NE(two.find(std::string("<span class=\"cart-total\">") + c.second_unit_total + "<"),
              std::string::npos)
        << two;
  }
}

// Typed on an empty cart, a code is held there: the cart it creates shows it with "Quitar" and
// what it needs, and the lines added after it are priced as if it came last.
TEST_F(PromosTest, ACodeTypedFirstIsHeld) {
  auto& p = AddPromo("min", "promo_code", 5);
  p.promo_code = "MIN2000";
  p.min_amount = money::Amount::FromPesos(20000);
  server::Response res = till.Post("/pos/promo/apply", "promo_code=min2000");
  EXPECT_EQ(res.body.find("alert-error"), std::string::npos) << res.body;
  EXPECT_NE(res.body.find("Código: <strong>MIN2000</strong> <span class=\"promo-needs\">requiere "
                          "una compra mínima de $20.000</span>"),
            std::string::npos)
      << res.body;
  EXPECT_EQ(till.Cart().promo_code, "MIN2000");
  FillCart();
  FillCart();  // $20.000: the minimum is met
  const std::string cart = till.Call("GET", "/pos/cart").body;
  EXPECT_NE(cart.find("<span class=\"cart-total\">$19.000</span>"), std::string::npos) << cart;
  EXPECT_EQ(cart.find("promo-needs"), std::string::npos) << cart;
  // Its promotion switched off: the code stays on the cart, which says so, and grants nothing.
  till.promos->rows.back().is_active = false;
  const std::string gone = till.Call("GET", "/pos/cart").body;
  EXPECT_NE(gone.find("<span class=\"promo-needs\">ya no es válido</span>"), std::string::npos)
      << gone;
  EXPECT_NE(gone.find("<span class=\"cart-total\">$20.000</span>"), std::string::npos);
}

// The panel quotes a code through the checkout's own step: a 15 % code for items capped at
// $150 on three lines saves $150 on each, as the cart then charges.
TEST_F(PromosTest, ThePanelQuotesWhatTheCartCharges) {
  till.AddProduct("c1", "cat", "Galletas", 1495);
  till.AddProduct("c2", "cat", "Cereal", 2345);
  till.AddProduct("c3", "cat", "Aceite", 4995);
  auto& p = AddPromo("quince", "promo_code", 15);
  p.promo_code = "QUINCE";
  p.applies_to = "items";
  p.max_discount = money::Amount::FromPesos(150);
  for (const char* id : {"c1", "c2", "c3"}) {
    ASSERT_TRUE(till.carts->AddItem(kCartKey, *till.catalog->GetProduct(id), 1, {}, {}, ""));
  }
  const std::string row = Row(till.Call("GET", "/pos/promos"), "quince");
  EXPECT_EQ(Cell(row, "promo-saving"), "-$450") << row;
  server::Response applied = till.Post("/pos/promo/apply", "promo_code=QUINCE");
  EXPECT_NE(applied.body.find("Descuento (QUINCE)</span><span>-$450"), std::string::npos)
      << applied.body;
  EXPECT_NE(applied.body.find("<span class=\"cart-total\">$8.385</span>"), std::string::npos);
}

// Each automatic promotion's "Ahorro" is what the cart charges for it, in whole pesos: the
// figure of the cart's own promotion row, also when the engine's share ends in half a peso.
TEST_F(PromosTest, ThePanelSavesWhatTheCartRowsSay) {
  struct Case {
    const char* name;
    int64_t price_pesos;
    int64_t quantity;
    int64_t percent;
    const char* saving;  // the panel's and the cart row's
  };
  const std::vector<Case> cases = {
      {"10 % of $995 is $99,50", 995, 1, 10, "-$100"},
      {"10 % of $1.005 is $100,50", 1005, 1, 10, "-$101"},
      {"15 % of $1.230 is $184,50", 1230, 1, 15, "-$185"},
      {"5 % of three $1.990 is $298,50", 1990, 3, 5, "-$299"},
      {"10 % of $990 has no half peso", 990, 1, 10, "-$99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCatalogTill t;
    t.AddCategory("cat", "Tienda");
    t.AddProduct("x", "cat", "Artículo", c.price_pesos);
    domain::Promotion p;
    p.id = "pct";
    p.name = "Por ciento";
    p.type = "percentage";
    p.value = c.percent;
    p.is_active = true;
    t.promos->rows.push_back(p);
    PromosHandler promos(PromosDeps(t), t.pos);
    ASSERT_TRUE(t.pos->RegisterRoutes(t.router));
    ASSERT_TRUE(promos.RegisterRoutes(t.router));
    ASSERT_TRUE(t.carts->AddItem(kCartKey, *t.catalog->GetProduct("x"), c.quantity, {}, {}, ""));
    const server::Response panel = t.Call("GET", "/pos/promos");
    EXPECT_EQ(Cell(Row(panel, "pct"), "promo-saving"), c.saving);
    const std::string cart = t.Call("GET", "/pos/cart").body;
    EXPECT_NE(cart.find(std::string("🏷️ Por ciento</span><span>") + c.saving + "</span>"),
              std::string::npos)
        << cart;
  }
}

// The cart panel shows what the checkout charges, whichever of the code and a manual discount
// was applied last, and its discount row names the code only while the code's discount applies.
TEST_F(PromosTest, TheCartPanelShowsWhatTheCheckoutCharges) {
  AddPromo("auto10", "percentage", 10, 10);
  AddPromo("code15", "promo_code", 15, 20).promo_code = "VERANO";
  FillCart();  // $10.000
  // The checkout's own pricing, built apart from the screen's.
  const service::PricingPipeline checkout(till.engine);
  auto charged = [&](const std::string& method) {
    checkout::Command cmd;
    cmd.cart = service::SnapshotCart(till.Cart());
    if (!method.empty()) cmd.payments.push_back({method, money::Amount(), ""});
    auto priced = service::RunPricingSteps(checkout.Steps(), cmd);
    EXPECT_TRUE(priced.has_value());
    return priced ? view::MoneyFmt(priced->cart->total) : std::string("?");
  };
  auto shown = [](const server::Response& res) {
    std::smatch m;
    static const std::regex total("<span class=\"cart-total\">([^<]*)</span>");
    return std::regex_search(res.body, m, total) ? m[1].str() : std::string();
  };

  struct Case {
    const char* name;
    const char* target;
    const char* body;
    const char* total;
    const char* label;   // the discount row's label, "" when there is no row
    const char* code;    // the code the cart shows with its "Quitar", "" when none
    const char* notice;  // what the answer says the change replaced, "" when nothing
  };
  const std::vector<Case> steps = {
      {"the code: its 15 % and the automatic 10 %", "/pos/promo/apply", "promo_code=VERANO",
       "$7.500", "Descuento (VERANO)", "VERANO", ""},
      {"a manual discount replaces the code, and says so", "/pos/discount/apply",
       "discount_type=fixed&discount_value=1000", "$8.000", "Descuento", "",
       "El descuento manual reemplaza el código VERANO"},
      {"said once: the next answer is quiet", "/pos/cart/update", "index=0&quantity=1", "$8.000",
       "Descuento", "", ""},
      {"the code again replaces the manual one, and says so", "/pos/promo/apply",
       "promo_code=VERANO", "$7.500", "Descuento (VERANO)", "VERANO",
       "El código VERANO reemplaza el descuento manual"},
      {"the discount removed: none is left", "/pos/discount/remove", "", "$9.000", "", "", ""},
      {"the panel page previews the same", "/pos/promos", "", "$9.000", "", "", ""},
      {"so does the whole page after a reload", "/pos", "", "$9.000", "", "", ""},
      {"the code once more, then removed by its own button", "/pos/promo/apply",
       "promo_code=VERANO", "$7.500", "Descuento (VERANO)", "VERANO", ""},
      {"removed by the code's button: none is left", "/pos/promo/remove", "", "$9.000", "", "", ""},
  };
  for (const Case& c : steps) {
    SCOPED_TRACE(c.name);
    // Pages are read with GET; state changes are posted.
    const std::string_view target = c.target;
    server::Response res = (target == "/pos" || target == "/pos/promos")
                               ? till.Call("GET", target)
                               : till.Post(target, c.body);
    EXPECT_EQ(shown(res), c.total);
    EXPECT_EQ(charged(""), c.total);
    EXPECT_EQ(charged("cash"), c.total);
    std::smatch m;
    static const std::regex label("tot-discount\"><span>([^<]*)</span>");
    const bool has_row = std::regex_search(res.body, m, label);
    EXPECT_EQ(has_row ? m[1].str() : std::string(), c.label);
    static const std::regex code("promo-applied\">Código: <strong>([^<]*)</strong>");
    const bool has_code = std::regex_search(res.body, m, code);
    EXPECT_EQ(has_code ? m[1].str() : std::string(), c.code);
    static const std::regex notice("cart-notice\" role=\"status\">([^<]*)<");
    const bool has_notice = std::regex_search(res.body, m, notice);
    EXPECT_EQ(has_notice ? m[1].str() : std::string(), c.notice);
  }
}

TEST_F(PromosTest, ManualDiscountForms) {
  server::Response refused =
      till.Post("/pos/discount/apply", "discount_type=fixed&discount_value=5");
  EXPECT_NE(refused.body.find("Carrito vacío"), std::string::npos);
  server::Response form = till.Call("GET", "/pos/discount/form");
  EXPECT_NE(form.body.find("El carrito está vacío. Agrega productos primero."), std::string::npos);
  EXPECT_EQ(form.body.find("discount_value"), std::string::npos);

  FillCart();
  form = till.Call("GET", "/pos/discount/form");
  EXPECT_NE(form.body.find("Descuento Manual"), std::string::npos);
  EXPECT_NE(form.body.find("hx-post=\"/pos/discount/apply\""), std::string::npos);
  EXPECT_NE(form.body.find("value=\"percentage\" checked"), std::string::npos);
  EXPECT_NE(form.body.find("$10.000"), std::string::npos);

  struct Case {
    std::string body;
    int64_t discount;     // the cart's discount afterwards
    std::string message;  // error box text, "" when the cart panel answers
  };
  const std::vector<Case> cases = {
      {"discount_type=percentage&discount_value=15", 150000, ""},
      {"discount_type=percentage&discount_value=101", 150000,
       "Porcentaje inválido: &quot;101&quot; en «Valor» (máximo 100%)"},
      {"discount_type=fixed&discount_value=-500", 150000,
       "Monto inválido: &quot;-500&quot; en «Valor»"},
      {"discount_type=fixed&discount_value=92233720368547759", 150000,
       "Monto inválido: &quot;92233720368547759&quot; en «Valor» (máximo $1.000.000.000)"},
      // "1.500" is $1.500 as the till reads pesos, never a silent $0.
      {"discount_type=fixed&discount_value=1.500", 150000, ""},
      {"discount_type=fixed&discount_value=1%2C500", 150000,
       "Monto inválido: &quot;1,500&quot; en «Valor»"},
      {"discount_type=other&discount_value=5", 150000, "Tipo de descuento no válido"},
      {"discount_type=fixed&discount_value=999999", 1000000, ""},  // bounded by the subtotal
      {"discount_type=fixed&discount_value=", 0, ""},              // clears the discount
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server::Response res = till.Post("/pos/discount/apply", c.body);
    EXPECT_EQ(till.Cart().discount.Value(), c.discount);
    if (c.message.empty()) {
      EXPECT_NE(res.body.find("cart-lines"), std::string::npos);
    } else {
      EXPECT_NE(res.body.find("alert-error"), std::string::npos);
      EXPECT_NE(res.body.find(c.message), std::string::npos);
    }
  }

  // A body that cannot be read is refused, not taken for an empty form.
  server::Request broken = server::NewRequest("POST", "/pos/discount/apply");
  broken.headers.emplace("Content-Type", "multipart/form-data; boundary=zz");
  broken.body = "--zz\r\nbroken";
  server::ParseBody(broken);  // as the server does before dispatch
  till.Post("/pos/discount/apply", "discount_type=fixed&discount_value=10");
  EXPECT_EQ(till.router.Serve(std::move(broken)).status, 400);
  EXPECT_EQ(till.Cart().discount.Value(), 1000);

  // Removing the manual discount leaves no discount and no code behind.
  till.carts->SetPromoCode(kCartKey, "VERANO");
  till.Post("/pos/discount/apply", "discount_type=percentage&discount_value=10");
  till.Post("/pos/discount/remove");
  EXPECT_EQ(till.Cart().discount.Value(), 0);
  EXPECT_EQ(till.Cart().promo_code, "");
}

}  // namespace
}  // namespace pos::handler
