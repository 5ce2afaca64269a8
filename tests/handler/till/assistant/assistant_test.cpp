/*
 * Runs the assistant's screens on a fake till with a small ice-cream catalogue. A test installs a
 * definition as JSON, starts a product, which puts a line being built in the cart, and then posts
 * selections and moves between steps until the line is confirmed or cancelled. Checks read both
 * sides: the answer, through its screen number, banner and HX headers, and the cart held by the
 * till. Steps are numbered from 0 in requests and from 1 on the screen, with the summary after the
 * last step.
 */
#include "handler/till/assistant/assistant_handler.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>

#include "handler/till/assistant/assistant_rules.h"
#include "handler/till/assistant/till_fixture.h"

namespace pos::handler {
namespace {

using testing::Count;
using testing::FakeCatalogTill;

// The services the assistant uses, from the till it runs on.
AssistantHandlerDeps AssistantDeps(const FakeCatalogTill& till) {
  // The handler gets the till's own services, so what a test changes through `till`, such as a
  // cart line or a surcharge, is what the handler works with.
  AssistantHandlerDeps deps;
  deps.catalog = till.catalog;
  deps.cart = till.carts;
  deps.assistants = till.assistants;
  deps.ice_surcharge = till.surcharges;
  return deps;
}

// An ice-cream counter: a double cup built from flavours and toppings.
class AssistantTest : public ::testing::Test {
 protected:
  // Prices here are in whole pesos, while the cart's amounts are compared in hundredths: the cup
  // at 3000 is 300000 in a cart total.
  void SetUp() override {
    // Without an open shift every start would be refused, as NoShiftNoProduct shows.
    till.OpenShift();
    till.AddCategory("cat-cups", "Copas", 1);
    till.AddCategory("cat-flav", "Helados Artesanales", 2);
    till.AddCategory("cat-top", "Toppings", 3);
    till.AddProduct("p-cup", "cat-cups", "Copa Doble", 3000);
    till.AddProduct("f-choc", "cat-flav", "Chocolate", 1000);
    till.AddProduct("f-van", "cat-flav", "Vainilla", 1000);
    till.AddProduct("f-fru", "cat-flav", "Frutilla", 1000);
    till.AddProduct("t-nuts", "cat-top", "Nueces", 500);
    handler = std::make_unique<AssistantHandler>(AssistantDeps(till), till.pos);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with missing
    // routes.
    ASSERT_TRUE(till.pos->RegisterRoutes(till.router));
    ASSERT_TRUE(handler->RegisterRoutes(till.router));
  }

  // One definition "copa" opened by the cup, with these steps.
  void UseSteps(const std::string& steps, bool enabled = true, int base_bar_units = 0) {
    // `steps` is pasted in as raw JSON, one object or several separated by commas. The document
    // holds just this one definition, so calling again with other arguments changes the definition
    // in the middle of a test.
    till.SetAssistantsJSON(R"({"assistants":[{"id":"copa","name":"Copa armada","enabled":)" +
                           std::string(enabled ? "true" : "false") +
                           R"(,"trigger":{"product_ids":["p-cup"]},"base_bar_units":)" +
                           std::to_string(base_bar_units) + R"(,"steps":[)" + steps + "]}]}");
  }

  server::Response Start(const std::string& product = "p-cup") {
    return till.Call("POST", "/pos/compose/start?product_id=" + product);
  }
  // The values go into the form body without any encoding, so they must not contain characters
  // such as "&" or "%".
  server::Response Act(const std::string& route, const std::string& step,
                       const std::string& product = "", const std::string& delta = "",
                       const std::string& id = "copa") {
    std::string body = "assistant_id=" + id + "&step=" + step;
    // Empty values leave their field out altogether. An absent delta makes a selection a toggle
    // when the step is a multiple choice without repeats.
    if (!product.empty()) body += "&product_id=" + product;
    if (!delta.empty()) body += "&delta=" + delta;
    return till.Post("/pos/assistant/" + route, body);
  }

  // The screen number the wizard shows, or 0 when the answer is not a screen.
  static int Screen(const server::Response& res) {
    // The number is one more than the step's index: step 0 is screen 1, and a definition with one
    // step shows its summary as screen 2.
    std::smatch m;
    if (!std::regex_search(res.body, m, std::regex("data-screen=\"(\\d+)\""))) return 0;
    return std::stoi(m[1]);
  }
  // The text of the screen's error banner ("" without one).
  static std::string Banner(const server::Response& res, const std::string& kind = "aw-error") {
    // Captures the text between the opening tag and the closing div, so a banner with markup
    // inside would not match. `kind` goes into the pattern as it is, which suits a plain class
    // name.
    std::smatch m;
    if (!std::regex_search(res.body, m, std::regex(kind + "\"[^>]*>([^<]*)</div>"))) return "";
    return m[1];
  }
  // Counts only the line being built. After a confirm or a cancel the result is 0, whatever the
  // other lines hold.
  int64_t UnitsInStep(int64_t step) { return SumUnits(SelectedByStep(till.Cart(), step)); }
  // Keeps a copy of the cart in `cart_` so that the returned reference outlives the call. The next
  // call replaces that copy and ends the earlier reference. The cart must hold at least one line.
  const checkout::CartItem& Line() {
    cart_ = till.Cart();
    EXPECT_FALSE(cart_.items.empty());
    return cart_.items.back();
  }

  FakeCatalogTill till;
  std::unique_ptr<AssistantHandler> handler;
  service::Cart cart_;
};

// A step of flavours; `rule` holds the step's selection fields.
std::string FlavourStep(const std::string& rule) {
  // `rule` follows a comma in the JSON, so it must hold at least one field. A rule without a
  // stock_role makes the flavours add-ons.
  return R"({"key":"sabores","title":"Sabores","source":{"product_ids":["f-choc","f-van","f-fru"]},)" +
         rule + "}";
}

// Fills in the fields the promotion tests have in common. Quantities, value and products depend on
// the type and are set by each test.
domain::Promotion ActivePromotion(std::string id, std::string name, std::string type) {
  domain::Promotion p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.type = std::move(type);
  p.is_active = true;
  return p;
}

// One request of a selection case. The empty defaults let a case name just a route and a product,
// which sends no delta and acts on step 0.
struct Tap {
  std::string route;  // select or next
  std::string product{};
  std::string delta{};
  std::string step = "0";
};

// Expectations cover the last answer and the cart after it, so a refused tap has to show its
// message and also leave the earlier choices as they were.
struct SelectionCase {
  std::string name;
  std::string rule;
  std::vector<Tap> taps;
  std::string message;  // banner of the last answer; "" for none
  int64_t units;        // units chosen in the step afterwards
  int screen;           // screen number of the last answer
};

TEST_F(AssistantTest, SelectionRulesAndTheirMessages) {
  const std::string kExact3 =
      "Este paso lleva exactamente 3 unidades: quita una opción para cambiar la mezcla.";
  // In the first case 1 + 1 + 1 fills the mix of 3, and the fourth tap is refused with the count
  // still at 3. In the toggle case a second tap on f-van takes 2 choices back to 1. With a single
  // step, a request for step 7 is clamped to index 1, the summary, which is screen 2.
  const std::vector<SelectionCase> cases = {
      {"three taps fill an exact mix; a fourth is refused",
       R"("max_select":3,"min_select":3,"allow_repeat":true)",
       {{"select", "f-choc", "1"},
        {"select", "f-choc", "1"},
        {"select", "f-choc", "1"},
        {"select", "f-van", "1"}},
       kExact3,
       3,
       1},
      {"leaving an exact mix short",
       R"("max_select":3,"min_select":3,"allow_repeat":true)",
       {{"select", "f-choc", "1"}, {"select", "f-van", "1"}, {"next", "", ""}},
       "Debes seleccionar exactamente 3 unidades en este paso (llevas 2).",
       2,
       1},
      {"a fifth unit of a range",
       R"("max_select":4,"min_select":2,"allow_repeat":true)",
       {{"select", "f-choc", "3"}, {"select", "f-van", "1"}, {"select", "f-fru", "1"}},
       "Máximo 4 unidades en este paso.",
       4,
       1},
      {"a delta past the 64-bit range is past the cap",
       R"("max_select":4,"min_select":2,"allow_repeat":true)",
       {{"select", "f-choc", "1"}, {"select", "f-van", "9223372036854775807"}},
       "Máximo 4 unidades en este paso.",
       1,
       1},
      {"leaving a range below its minimum",
       R"("max_select":4,"min_select":2,"allow_repeat":true)",
       {{"select", "f-choc", "1"}, {"next", "", ""}},
       "Selecciona al menos 2 unidades para continuar (llevas 1).",
       1,
       1},
      {"a range met moves on",
       R"("max_select":4,"min_select":2,"allow_repeat":true)",
       {{"select", "f-choc", "2"}, {"next", "", ""}},
       "",
       2,
       2},
      {"a toggled third choice over a cap of two",
       R"("max_select":2)",
       {{"select", "f-choc"}, {"select", "f-van"}, {"select", "f-fru"}},
       "Máximo 2 unidades en este paso.",
       2,
       1},
      {"a chosen option toggled again is removed, even at the cap",
       R"("max_select":2)",
       {{"select", "f-choc"}, {"select", "f-van"}, {"select", "f-van"}},
       "",
       1,
       1},
      {"a required single choice left empty",
       R"("required":true,"max_select":1)",
       {{"next", "", ""}},
       "Selecciona una opción para continuar.",
       0,
       1},
      {"a single choice replaces the earlier one",
       R"("required":true,"max_select":1)",
       {{"select", "f-choc"}, {"select", "f-van"}, {"next", "", ""}},
       "",
       1,
       2},
      {"max_select 1 with allow_repeat stays a single choice",
       R"("max_select":1,"allow_repeat":true)",
       {{"select", "f-choc", "1"}, {"select", "f-choc", "1"}},
       "",
       0,
       1},
      {"an optional empty step is skipped", R"("max_select":0)", {{"next", "", ""}}, "", 0, 2},
      {"minus on the last unit removes the child",
       R"("allow_repeat":true)",
       {{"select", "f-choc", "1"}, {"select", "f-choc", "-1"}},
       "",
       0,
       1},
      {"minus on an option not chosen changes nothing",
       R"("allow_repeat":true)",
       {{"select", "f-choc", "2"}, {"select", "f-van", "-1"}},
       "",
       2,
       1},
      {"a delta of 0 or text adds one unit",
       R"("allow_repeat":true)",
       {{"select", "f-choc", "0"}, {"select", "f-choc", "x"}, {"select", "f-choc", ""}},
       "",
       3,
       1},
      {"a step past the steps only shows the clamped summary",
       R"("allow_repeat":true)",
       {{"select", "f-choc", "1", "7"}},
       "",
       0,
       2},
      {"a negative step shows the first step unchanged",
       R"("allow_repeat":true)",
       {{"select", "f-choc", "1", "-3"}},
       "",
       0,
       1},
      {"next from the summary shows the summary again",
       R"("max_select":0)",
       {{"next", "", "", "1"}},
       "",
       0,
       2},
      {"an unknown option shows the step unchanged",
       R"("allow_repeat":true)",
       {{"select", "nope", "1"}},
       "",
       0,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed between cases: with a preparation still under way, Start would bring that line back
    // instead of opening a new one.
    till.carts->ClearCart(kCartKey);
    UseSteps(FlavourStep(c.rule));
    ASSERT_EQ(Screen(Start()), 1);
    server::Response last;
    // Only the last answer is kept. Earlier taps are checked through the number of units they
    // leave behind.
    for (const auto& tap : c.taps) last = Act(tap.route, tap.step, tap.product, tap.delta);
    EXPECT_EQ(Banner(last), c.message);
    EXPECT_EQ(UnitsInStep(0), c.units);
    EXPECT_EQ(Screen(last), c.screen);
    // Each last answer of these cases is a screen, refusals included, so the assistant stays open
    // whether the tap was accepted or not.
    EXPECT_EQ(last.Header("HX-Trigger"), "pos:assistant-open");
  }
}

TEST_F(AssistantTest, ScreensAndClosingAnswersCarryTheirHeaders) {
  UseSteps(FlavourStep(R"("max_select":1)"));
  // An answer with a screen is sent to the modal whatever element made the request, which is why
  // the target and the swap are set by headers.
  server::Response screen = Start();
  EXPECT_EQ(screen.status, 200);
  EXPECT_EQ(screen.Header("HX-Retarget"), "#modal-content");
  EXPECT_EQ(screen.Header("HX-Reswap"), "innerHTML");
  EXPECT_EQ(screen.Header("HX-Trigger"), "pos:assistant-open");
  // The cart panel follows every screen out of band, showing the line being built.
  EXPECT_EQ(Count(screen.body, "id=\"cart-container\""), 1u);
  EXPECT_NE(screen.body.find("hx-swap-oob=\"true\""), std::string::npos);
  EXPECT_NE(screen.body.find("id=\"assistant-wizard\""), std::string::npos);
  EXPECT_NE(screen.body.find("configurando"), std::string::npos);

  // Closing uses the same target and swap as a screen, so an answer without the wizard replaces it
  // in the modal. Only the trigger differs, and the line being built is gone from the cart.
  server::Response closed = Act("cancel", "0");
  EXPECT_EQ(closed.Header("HX-Retarget"), "#modal-content");
  EXPECT_EQ(closed.Header("HX-Reswap"), "innerHTML");
  EXPECT_EQ(closed.Header("HX-Trigger"), "pos:assistant-closed");
  EXPECT_EQ(closed.body.find("assistant-wizard"), std::string::npos);
  EXPECT_NE(closed.body.find("id=\"cart-container\""), std::string::npos);
  EXPECT_TRUE(till.Cart().items.empty());
}

// The cart panel that follows the screens out of band, and the one of the closing answer, are
// previewed like every other cart answer: a 2x1 already in the cart stays on show.
TEST_F(AssistantTest, ScreensAndClosingShowTheCartsPromotions) {
  domain::Promotion two_for_one = ActivePromotion("2x1-choc", "2x1 Chocolate", "buy_x_get_y");
  // Buy one, get one: two chocolates at $1.000 cost $1.000.
  two_for_one.buy_quantity = 1;
  two_for_one.get_quantity = 1;
  two_for_one.product_ids = "f-choc";
  till.promos->rows.push_back(two_for_one);
  // Added straight to the cart service, so two plain chocolates are in the cart before the cup is
  // started.
  ASSERT_TRUE(till.carts->AddItem(kCartKey, *till.catalog->GetProduct("f-choc"), 2, {}, {}, ""));
  UseSteps(FlavourStep(R"("max_select":1)"));
  server::Response screen = Start();
  EXPECT_NE(screen.body.find("2x1 Chocolate"), std::string::npos) << screen.body;
  server::Response closed = Act("cancel", "0");
  EXPECT_NE(closed.body.find("2x1 Chocolate"), std::string::npos) << closed.body;
  // The cup has been dropped, so the total is the two chocolates alone: $2.000 less the $1.000
  // given by the promotion.
  EXPECT_NE(closed.body.find("<span class=\"cart-total\">$1.000</span>"), std::string::npos);
}

// The summary's "Total" is what the cart will charge with the cup in it: the lines already in
// the cart and the cart's promotions included, the figure of the cart panel beneath.
TEST_F(AssistantTest, TheSummaryTotalIsWhatTheCartCharges) {
  domain::Promotion general = ActivePromotion("general-10", "10% General", "percentage");
  // Ten per cent off the whole cart: $5.000 comes down to $4.500, both in the summary and in the
  // panel.
  general.value = 10;
  general.applies_to = "cart";
  general.priority = 1;
  till.promos->rows.push_back(general);
  ASSERT_TRUE(till.carts->AddItem(kCartKey, *till.catalog->GetProduct("f-van"), 1, {}, {}, ""));
  // With adds_price the base is charged. No surcharge is set up in this test, so the flavour costs
  // its catalogue price of $1.000.
  UseSteps(FlavourStep(R"("required":true,"max_select":1,"stock_role":"base","adds_price":true)"));
  Start();
  Act("select", "0", "f-choc");
  const server::Response summary = Act("next", "0");
  ASSERT_EQ(Screen(summary), 2) << summary.body;
  std::smatch total;
  std::smatch panel;
  // The matches point into the body they searched, so `summary` has to be a named response that
  // outlives them.
  ASSERT_TRUE(std::regex_search(summary.body, total,
                                std::regex("<span class=\"aw-total\">([^<]*)</span>")));
  ASSERT_TRUE(std::regex_search(summary.body, panel,
                                std::regex("<span class=\"cart-total\">([^<]*)</span>")));
  // $1.000 + $3.000 + $1.000, less 10 %.
  EXPECT_EQ(total[1], "$4.500");
  EXPECT_EQ(panel[1], "$4.500");
  till.Post("/pos/assistant/confirm");
  // Confirming must not change the price: the same $4.500, now in hundredths.
  EXPECT_EQ(till.pos->PreviewCart(till.Cart()).total.Value(), 450000);
}

TEST_F(AssistantTest, AFullPreparationIsConfirmedInStepOrder) {
  // The role is written with blanks and capitals on purpose, since the children must still end up
  // as "base". The flavours have no adds_price and are therefore included at no charge.
  UseSteps(
      FlavourStep(R"("required":true,"max_select":2,"stock_role":" BASE ")") + "," +
      R"({"key":"toppings","title":"Toppings","source":{"category_ids":["cat-top"]},"adds_price":true})");
  Start();
  Act("select", "0", "f-choc");
  Act("next", "0");
  Act("select", "1", "t-nuts");
  // Back to the flavours and add a second one after the topping was chosen.
  EXPECT_EQ(Screen(Act("back", "1")), 1);
  // This flavour is chosen after the topping, so the order of the taps is f-choc, t-nuts, f-van.
  // The confirmed line has to follow the order of the steps instead.
  Act("select", "0", "f-van");
  EXPECT_EQ(Screen(Act("next", "0")), 2);
  server::Response summary = Act("next", "1");
  EXPECT_EQ(Screen(summary), 3);
  EXPECT_NE(summary.body.find("Confirmar preparación"), std::string::npos);
  EXPECT_NE(summary.body.find("Principal"), std::string::npos);
  // Two flavours from the base step and one topping from the other, each shown with its role.
  EXPECT_EQ(Count(summary.body, ">Base<"), 2u);
  EXPECT_EQ(Count(summary.body, ">Extra<"), 1u);
  EXPECT_EQ(Count(summary.body, "Incluido"), 2u);  // flavours of a free step
  EXPECT_NE(summary.body.find("+$500"), std::string::npos);
  EXPECT_NE(summary.body.find("$3.500"), std::string::npos);  // cart total

  server::Response closed = till.Post("/pos/assistant/confirm");
  EXPECT_EQ(closed.Header("HX-Trigger"), "pos:assistant-closed");
  const service::Cart cart = till.Cart();
  ASSERT_EQ(cart.items.size(), 1u);
  // Confirming ends the building of the line: it stays in the cart, but no context points to it
  // any more.
  EXPECT_FALSE(cart.composite_ctx.has_value());
  const auto& children = cart.items[0].children;
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[0].product_id, "f-choc");
  EXPECT_EQ(children[1].product_id, "f-van");
  EXPECT_EQ(children[2].product_id, "t-nuts");
  EXPECT_EQ(children[0].category_role, "base");
  EXPECT_EQ(children[2].category_role, "addon");
  EXPECT_EQ(children[0].price.Value(), 0);
  EXPECT_EQ(children[2].price.Value(), 50000);
  // 300000 for the cup, nothing for the two flavours and 50000 for the nuts.
  EXPECT_EQ(cart.total.Value(), 350000);
}

// A preparation is never stuck: the selling screen opened again (a reload, another tab) asks
// for the screen the line last showed, a second start brings the same line back, and the line
// is kept only once its base is chosen.
TEST_F(AssistantTest, APreparationUnderWayComesBackWhereItWas) {
  UseSteps(
      FlavourStep(R"("required":true,"max_select":1,"stock_role":"base")") + "," +
      R"({"key":"toppings","title":"Toppings","source":{"category_ids":["cat-top"]},"adds_price":true})");
  // This markup makes the browser post the resume as soon as the page loads. The page must carry
  // it only while a line is being built, so the test looks for it before, during and after a
  // preparation.
  const std::string kResume = "hx-post=\"/pos/assistant/resume\" hx-trigger=\"load\"";
  EXPECT_EQ(till.Call("GET", "/pos").body.find(kResume), std::string::npos);
  Start();
  Act("select", "0", "f-choc");
  EXPECT_EQ(Screen(Act("next", "0")), 2);

  // The page drawn again reopens the assistant, which comes back at the toppings.
  EXPECT_NE(till.Call("GET", "/pos").body.find(kResume), std::string::npos);
  server::Response resumed = till.Post("/pos/assistant/resume");
  EXPECT_EQ(resumed.Header("HX-Trigger"), "pos:assistant-open");
  EXPECT_EQ(resumed.Header("HX-Retarget"), "#modal-content");
  EXPECT_EQ(Screen(resumed), 2);
  // A tap on the cup in another tab (or a scan of it) brings the same preparation back, not a
  // second cup, and says why.
  server::Response again = Start();
  // The answer is screen 2, the step the line had reached, and not the first screen a new cup
  // would show.
  EXPECT_EQ(Screen(again), 2);
  EXPECT_EQ(Banner(again), "Termine la preparación de Copa Doble antes de empezar otra");
  ASSERT_EQ(till.Cart().items.size(), 1u);
  // The screen asked for again (a reload) carries no such message.
  EXPECT_EQ(Banner(till.Post("/pos/assistant/resume")), "");

  // Confirming with the base taken away again shows the base step with its rule.
  Act("select", "0", "f-choc");
  EXPECT_EQ(UnitsInStep(0), 0);
  server::Response refused = till.Post("/pos/assistant/confirm");
  EXPECT_EQ(Screen(refused), 1);
  EXPECT_EQ(Banner(refused), "Selecciona una opción para continuar.");
  EXPECT_TRUE(till.Cart().composite_ctx.has_value());
  // The refused confirm also moved the place remembered for the line, so a resume now opens the
  // base step and not the toppings.
  EXPECT_EQ(Screen(till.Post("/pos/assistant/resume")), 1);

  Act("select", "0", "f-van");
  EXPECT_EQ(till.Post("/pos/assistant/confirm").Header("HX-Trigger"), "pos:assistant-closed");
  EXPECT_FALSE(till.Cart().composite_ctx.has_value());
  EXPECT_EQ(till.Call("GET", "/pos").body.find(kResume), std::string::npos);
  // Nothing being built: the resume closes the assistant and leaves the cart alone.
  EXPECT_EQ(till.Post("/pos/assistant/resume").Header("HX-Trigger"), "pos:assistant-closed");
  EXPECT_EQ(till.Cart().items.size(), 1u);

  // A half-made copy of the cup being built says so in the cart; the one being built says it
  // is being configured.
  auto cup = till.catalog->GetProduct("p-cup");
  ASSERT_TRUE(cup);
  const service::CompositePlan plan{"copa", {{0, 1}}};
  ASSERT_TRUE(till.carts->StartComposite(kCartKey, *cup, plan));
  ASSERT_TRUE(till.carts->DuplicateItem(kCartKey, 1));
  const std::string panel = till.Call("GET", "/pos/cart").body;
  EXPECT_EQ(Count(panel, "⚠ preparación incompleta"), 1u) << panel;
  EXPECT_EQ(Count(panel, "⏳ configurando…"), 1u);
  // A definition that is gone drops the line being built rather than leave it stuck.
  till.SetAssistantsJSON(R"({"assistants":[]})");
  EXPECT_EQ(till.Post("/pos/assistant/resume").Header("HX-Trigger"), "pos:assistant-closed");
  // There were three lines: the confirmed cup, the one being built and its copy. Only the one
  // being built is dropped.
  EXPECT_EQ(till.Cart().items.size(), 2u);
  EXPECT_FALSE(till.Cart().composite_ctx.has_value());
}

TEST_F(AssistantTest, ChildPrices) {
  // Rows are keyed by SKU and hold either a price for a size or a price for a whole bar, "factor".
  // Frutilla has both, so that one case can show which of them wins.
  till.AddSurcharge("SKU-f-choc", "doble", 1500);
  till.AddSurcharge("SKU-f-van", "factor", 2000);
  till.AddSurcharge("SKU-f-fru", "factor", 2000);
  till.AddSurcharge("SKU-f-fru", "doble", 1200);
  struct Case {
    std::string name;
    std::string cup_size;  // stored size of the cup ("" for none: "Copa Doble" gives doble)
    std::string cup_name;
    std::string step;
    int base_bar_units;
    std::string product;
    int64_t price;  // hundredths of the child
    std::string detail;
    std::string option_price;  // price text the option shows ("" for none)
    bool warning;
  };
  // This step has no adds_price, yet its base is still charged when the flavour has a factor
  // price. The cases with f-van rely on that.
  const std::string kBaseFree =
      R"({"key":"base","source":{"product_ids":["f-choc","f-van"]},"max_select":1,"stock_role":"base"})";
  const std::string kBasePriced =
      R"({"key":"base","source":{"product_ids":["f-fru"]},"max_select":1,"stock_role":"base","adds_price":true})";
  const std::string kAddonPriced =
      R"({"key":"extra","source":{"product_ids":["f-choc","f-van"]},"max_select":1,"adds_price":true})";
  // Three bar units are 1.5 bars, so a factor price of $2.000 gives $3.000, or 300000. Zero units
  // count as one bar, or 200000. Where a size price exists it is taken first: frutilla costs
  // $1.200 despite its factor row. A cup named just "Copa" has no size and brings the warning,
  // while a stored "triple" is a known size without a row, so the catalogue price applies and no
  // warning is shown.
  const std::vector<Case> cases = {
      {"size price of the cup's size", "", "Copa Doble", kAddonPriced, 0, "f-choc", 150000,
       "tamaño doble", "$1.500", false},
      {"catalogue price without a size row", "", "Copa Doble", kAddonPriced, 0, "f-van", 100000, "",
       "$1.000", false},
      {"a free step prices an add-on at 0", "", "Copa Doble",
       R"({"key":"extra","source":{"product_ids":["f-choc"]},"max_select":1})", 0, "f-choc", 0, "",
       "", false},
      {"a base by bars takes the factor price", "", "Copa Doble", kBaseFree, 3, "f-van", 300000,
       "1.5 barras × $2.000", "", false},
      {"a base without bars counts one bar", "", "Copa Doble", kBaseFree, 0, "f-van", 200000,
       "$2.000", "", false},
      {"a size price wins over the factor price", "", "Copa Doble", kBasePriced, 3, "f-fru", 120000,
       "tamaño doble", "$1.200", false},
      {"no size profile: catalogue price and the warning", "", "Copa", kAddonPriced, 0, "f-choc",
       100000, "", "$1.000", true},
      {"a stored size wins over the name", "triple", "Copa Doble", kAddonPriced, 0, "f-choc",
       100000, "", "$1.000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    till.carts->ClearCart(kCartKey);
    // Each case writes both the name and the size, so nothing set by an earlier case carries over.
    // It has to be done before Start, whose first screen already shows the prices.
    for (auto& p : till.products->rows) {
      if (p.id == "p-cup") {
        p.name = c.cup_name;
        p.ice_cream_size = c.cup_size;
      }
    }
    UseSteps(c.step, true, c.base_bar_units);
    server::Response first = Start();
    ASSERT_EQ(Screen(first), 1);
    // Comparing the two truth values checks both directions: the warning appears where expected
    // and is absent everywhere else.
    EXPECT_EQ(Banner(first, "aw-warning") == kSizeProfileWarning, c.warning);
    // A free step shows no price beside its options, even where the chosen base is then charged by
    // bars.
    if (c.option_price.empty()) {
      EXPECT_EQ(first.body.find("class=\"aw-option-price\""), std::string::npos);
    } else {
      EXPECT_NE(first.body.find("<span class=\"aw-option-price\">" + c.option_price),
                std::string::npos);
    }
    Act("select", "0", c.product);
    const checkout::CartItem& line = Line();
    ASSERT_EQ(line.children.size(), 1u);
    EXPECT_EQ(line.children[0].price.Value(), c.price);
    EXPECT_EQ(line.children[0].price_detail, c.detail);
  }
}

// A definition that lists the product by id is preferred, even when one matching by category comes
// earlier in the list. An assistant generated from the product's own categories is found when no
// definition matches.
TEST_F(AssistantTest, FindingTheAssistantOfAProduct) {
  till.AddProduct("p-plain", "cat-top", "Agua", 800);
  auto& composite = till.AddProduct("p-comp", "cat-top", "Copa libre", 2500);
  // The blanks around the id must not stop the product from counting as a composite.
  composite.addon_cat_id = " cat-top ";
  struct Case {
    std::string name;
    std::string assistants;  // the definitions
    std::string product;
    std::string expect;  // id of the definition found, "" for none
  };
  const std::string kByCategory =
      R"({"id":"by-cat","enabled":true,"trigger":{"category_match":["%s"]},"steps":[]})";
  // Puts the text in place of the two characters "%s" and wraps the definition in a list. The text
  // goes in without escaping, so it must be valid inside a JSON string.
  auto by_match = [&](const std::string& text) {
    std::string def = kByCategory;
    def.replace(def.find("%s"), 2, text);
    return "[" + def + "]";
  };
  const std::vector<Case> cases = {
      {"listed by id wins over a category match",
       R"([{"id":"by-cat","enabled":true,"trigger":{"category_ids":["cat-flav"]},"steps":[]},)"
       R"({"id":"by-id","enabled":true,"trigger":{"product_ids":[" f-choc "]},"steps":[]}])",
       "f-choc", "by-id"},
      {"a disabled definition is never found",
       R"([{"id":"off","enabled":false,"trigger":{"product_ids":["f-choc"]},"steps":[]}])",
       "f-choc", ""},
      {"category id",
       R"([{"id":"cid","enabled":true,"trigger":{"category_ids":["cat-flav"]},"steps":[]}])",
       "f-van", "cid"},
      {"a blank category id matches nothing",
       R"([{"id":"blank","enabled":true,"trigger":{"category_ids":[" "]},"steps":[]}])", "f-van",
       ""},
      {"first word of the category name", by_match("helados"), "f-van", "by-cat"},
      {"second word of the category name", by_match("artesanales"), "f-van", "by-cat"},
      {"a match written with accents and capitals", by_match("ARTESÁNALES"), "f-van", "by-cat"},
      {"a match that is not in the name", by_match("paletas"), "f-van", ""},
      {"the generated assistant of a composite product", "[]", "p-comp", "auto:p-comp"},
      {"a plain product has none", "[]", "p-plain", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    till.SetAssistantsJSON(R"({"assistants":)" + c.assistants + "}");
    auto product = till.catalog->GetProduct(c.product);
    ASSERT_TRUE(product);
    // Called directly and not through a route, so no line is started and the cart needs no
    // clearing between cases.
    auto found = handler->FindAssistant(*product);
    EXPECT_EQ(found ? found->id : std::string(), c.expect);
  }
}

// Without a base category the generated assistant has the add-on step alone. That step is
// optional, and with the summary it makes two screens.
TEST_F(AssistantTest, GeneratedAssistantWithOnlyAnAddOnCategory) {
  auto& composite = till.AddProduct("p-comp", "cat-cups", "Copa libre", 2500);
  composite.addon_cat_id = "cat-top";
  server::Response first = Start("p-comp");
  EXPECT_EQ(Screen(first), 1);
  EXPECT_NE(first.body.find("data-screen-count=\"2\""), std::string::npos);
  EXPECT_NE(first.body.find(">Adicionales<"), std::string::npos);  // stepper label
  EXPECT_NE(first.body.find("Opcional. Puedes continuar sin elegir."), std::string::npos);
  EXPECT_NE(first.body.find("Omitir"), std::string::npos);
  // The generated id is rebuilt from the line being built, whatever follows "auto:".
  Act("select", "0", "t-nuts", "", "auto:other");
  // The posted id was "auto:other", a product that does not exist here, yet the choice was
  // recorded on the cup being built.
  EXPECT_EQ(UnitsInStep(0), 1);
  EXPECT_EQ(Screen(Act("next", "0", "", "", "auto:p-comp")), 2);
  till.Post("/pos/assistant/confirm");
  // The generated add-on step charges for its options: $500 is 50000.
  EXPECT_EQ(till.Cart().items.at(0).children.at(0).price.Value(), 50000);
}

TEST_F(AssistantTest, GeneratedBaseStepTitles) {
  struct Case {
    std::string base_cat;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"cat-flav", "Seleccione: Helados Artesanales"},
      {"missing", "Seleccione la base"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base_cat);
    // Built by hand and not added to the till, since the generator works from the product it is
    // given and the lookup passed to it.
    domain::Product p;
    p.id = "x";
    p.name = "Copa";
    p.base_cat_id = c.base_cat;
    p.addon_cat_id = "cat-top";
    // The lookup gives no name for an unknown category. The base step then keeps a general title,
    // and the step itself is still generated.
    auto def = service::SyntheticCompositeAssistant(
        p, [&](const std::string& id) -> std::optional<std::string> {
          auto cat = till.catalog->GetCategory(id);
          return cat ? std::optional<std::string>(cat->name) : std::nullopt;
        });
    ASSERT_EQ(def.steps.size(), 2u);
    EXPECT_EQ(def.id, "auto:x");
    EXPECT_EQ(def.steps[0].title, c.title);
    EXPECT_EQ(def.steps[0].key, "base");
    EXPECT_TRUE(def.steps[0].required);
    EXPECT_EQ(def.steps[0].max_select, 1);
    EXPECT_EQ(def.steps[1].title, "Toppings");
    EXPECT_FALSE(def.steps[1].required);
  }
}

TEST_F(AssistantTest, StartingFromTheGrid) {
  UseSteps(FlavourStep(R"("max_select":1)"));
  till.AddProduct("p-plain", "cat-top", "Agua", 800);

  // A product without an assistant is added as a plain line and the product area comes back.
  server::Response plain = Start("p-plain");
  EXPECT_EQ(plain.status, 200);
  // No trigger means the browser is not told to open the assistant for a plain product.
  EXPECT_EQ(plain.Header("HX-Trigger"), "");
  EXPECT_NE(plain.body.find("id=\"products-container\""), std::string::npos);
  ASSERT_EQ(till.Cart().items.size(), 1u);
  EXPECT_FALSE(till.Cart().items[0].is_composite);

  server::Response missing = Start("nope");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "Producto no encontrado\n");

  // This route only opens assistants: a plain product gets a 404 and is not added, whereas
  // /pos/compose/start adds it as a line. The encoded blanks check that the id is trimmed, because
  // the message is about a missing assistant and not about an unknown product.
  server::Response refused = till.Call("POST", "/pos/assistant/start?product_id=%20p-plain%20");
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(refused.body, "No hay asistente configurado para este producto\n");
  EXPECT_EQ(till.Cart().items.size(), 1u);

  server::Response trimmed = till.Call("POST", "/pos/assistant/start?product_id=%20p-cup%20");
  EXPECT_EQ(Screen(trimmed), 1);
  EXPECT_TRUE(till.Cart().composite_ctx.has_value());
}

// Every door a product comes in by treats a cup as a tap on its card does: a scan, an add or an
// add by factor opens its first screen and the cart gains no plain line; a second door while it
// is open brings the same cup back; a product no assistant makes is added as before.
TEST_F(AssistantTest, EveryDoorOpensTheAssistantOfACup) {
  UseSteps(FlavourStep(R"("max_select":1,"required":true)"));
  till.AddProduct("p-plain", "cat-top", "Agua", 800).barcode = "7802";
  // The cup came from SetUp, so its barcode is set on the stored row before the first scan.
  for (domain::Product& p : till.products->rows) {
    if (p.id == "p-cup") p.barcode = "7801";
  }
  const std::vector<std::pair<std::string, std::string>> doors = {
      {"scan", "/pos/barcode?code=7801"},
      {"add", "/pos/cart/add?product_id=p-cup&quantity=3"},
      {"add by factor", "/pos/cart/factor/add?product_id=p-cup&factor=2"},
  };
  // Each round begins with an empty cart, because the cancel at the end of the round before
  // dropped the cup.
  for (const auto& [name, door] : doors) {
    SCOPED_TRACE(name);
    server::Response opened = till.Post(door);
    EXPECT_EQ(opened.Header("HX-Trigger"), "pos:assistant-open") << opened.body;
    EXPECT_EQ(opened.Header("HX-Retarget"), "#modal-content");
    EXPECT_EQ(Screen(opened), 1);
    ASSERT_EQ(till.Cart().items.size(), 1u);
    EXPECT_TRUE(till.Cart().items[0].is_composite);
    // The add door asks for 3 and the factor door for 2, yet an assistant builds a single cup.
    EXPECT_EQ(till.Cart().items[0].quantity, 1);
    Act("select", "0", "f-choc");
    EXPECT_EQ(Screen(till.Post(door)), 1);  // the same cup, with its choice
    EXPECT_EQ(till.Cart().items.size(), 1u);
    EXPECT_EQ(UnitsInStep(0), 1);
    till.Post("/pos/assistant/cancel");
    EXPECT_TRUE(till.Cart().items.empty());
  }
  // The same scan route without an assistant behind the product: a plain line and no trigger.
  server::Response plain = till.Post("/pos/barcode?code=7802");
  EXPECT_EQ(plain.Header("HX-Trigger"), "");
  ASSERT_EQ(till.Cart().items.size(), 1u);
  EXPECT_EQ(till.Cart().items[0].product_id, "p-plain");
}

// A product switched off after the screen was drawn is refused at every door that adds it or
// chooses it, with its name; the lines already in the cart keep what they had.
TEST_F(AssistantTest, AProductSwitchedOffIsRefusedAtEveryDoor) {
  UseSteps(FlavourStep(R"("max_select":1,"required":true)"));
  till.AddProduct("p-plain", "cat-top", "Agua", 800);
  // Changes the stored row in place, as if the product were switched off while a screen showing it
  // was still open.
  auto switch_off = [&](const std::string& id) {
    for (domain::Product& p : till.products->rows) {
      if (p.id == id) p.is_active = false;
    }
  };
  // This line is added while the product is still active, and it has to survive each refusal
  // below.
  ASSERT_TRUE(till.Post("/pos/cart/add?product_id=p-plain&quantity=1").status == 200);
  ASSERT_EQ(Screen(Start()), 1);

  // A flavour on the screen, switched off: refused, and the step drawn again leaves it out.
  switch_off("f-choc");
  server::Response chosen = Act("select", "0", "f-choc");
  EXPECT_EQ(Banner(chosen), "Producto no disponible: Chocolate");
  EXPECT_EQ(UnitsInStep(0), 0);
  EXPECT_EQ(chosen.body.find("data-product-id=\"f-choc\""), std::string::npos);
  // The refusal leaves the step usable, so another flavour can still be chosen.
  Act("select", "0", "f-van");
  EXPECT_EQ(UnitsInStep(0), 1);
  // Ends the preparation first, since a start made during one would bring back its screen and not
  // the answer expected below.
  till.Post("/pos/assistant/cancel");

  // The cup and a plain product switched off: every door that adds them says so.
  switch_off("p-cup");
  switch_off("p-plain");
  struct Door {
    const char* name;
    const char* target;
    const char* product;
  };
  const Door doors[] = {
      {"the cup's card", "/pos/compose/start?product_id=p-cup", "Copa Doble"},
      {"the cup added", "/pos/cart/add?product_id=p-cup&quantity=1", "Copa Doble"},
      {"a plain tile", "/pos/cart/add?product_id=p-plain&quantity=1", "Agua"},
      {"a plain product by factor", "/pos/cart/factor/add?product_id=p-plain&factor=2", "Agua"},
  };
  // A refusal is a normal answer with status 200 and a notice in the cart. It opens no assistant,
  // and the quantity and subtotal of the earlier line stay as they were.
  for (const Door& d : doors) {
    SCOPED_TRACE(d.name);
    server::Response res = till.Post(d.target);
    EXPECT_EQ(res.status, 200);
    EXPECT_NE(res.body.find(std::string("cart-notice\" role=\"status\">Producto no disponible: ") +
                            d.product + "<"),
              std::string::npos)
        << res.body;
    EXPECT_EQ(res.Header("HX-Trigger"), "");
    // The Agua added before it was switched off stays, at its price.
    ASSERT_EQ(till.Cart().items.size(), 1u);
    EXPECT_EQ(till.Cart().items[0].product_id, "p-plain");
    EXPECT_EQ(till.Cart().items[0].quantity, 1);
    EXPECT_EQ(till.Cart().subtotal, money::Amount::FromPesos(800));
  }
}

TEST_F(AssistantTest, NoShiftNoProduct) {
  // SetUp has already opened a shift on the fixture's till, so this test needs a till and a
  // handler of its own.
  FakeCatalogTill closed;  // a till without an open shift
  closed.AddProduct("p-plain", "", "Agua", 800);
  AssistantHandler h(AssistantDeps(closed), closed.pos);
  ASSERT_TRUE(h.RegisterRoutes(closed.router));
  server::Response res = closed.Call("POST", "/pos/compose/start?product_id=p-plain");
  // The product exists and is active, so the missing shift is the only reason for the refusal.
  EXPECT_NE(res.body.find("alert-error"), std::string::npos);
  EXPECT_NE(res.body.find("Debe abrir una jornada antes de agregar productos"), std::string::npos);
  EXPECT_TRUE(closed.Cart().items.empty());
}

TEST_F(AssistantTest, DefinitionsReachedById) {
  // Switched off after the preparation started: the action still finishes it.
  UseSteps(FlavourStep(R"("max_select":1)"));
  Start();
  // Finding an assistant for a product skips disabled definitions, but an action reaches its
  // definition by id and does not look at that switch. A preparation already started can therefore
  // be finished.
  UseSteps(FlavourStep(R"("max_select":1)"), /*enabled=*/false);
  Act("select", "0", "f-choc");
  EXPECT_EQ(UnitsInStep(0), 1);
  EXPECT_EQ(Screen(Act("next", "0")), 2);

  // An id that names nothing drops the line being built and closes.
  server::Response closed = Act("next", "0", "", "", "gone");
  EXPECT_EQ(closed.Header("HX-Trigger"), "pos:assistant-closed");
  EXPECT_TRUE(till.Cart().items.empty());
  EXPECT_FALSE(till.Cart().composite_ctx.has_value());
}

TEST_F(AssistantTest, BackFromTheFirstStepDropsTheLine) {
  till.AddProduct("p-plain", "cat-top", "Agua", 800);
  // Done before the definitions are installed. The product has no assistant, so the start simply
  // adds it.
  Start("p-plain");  // a plain line that must survive
  UseSteps(FlavourStep(R"("max_select":1)"));
  Start();
  Act("select", "0", "f-choc");
  ASSERT_EQ(till.Cart().items.size(), 2u);
  // There is no screen before step 0, so going back from it closes the assistant and drops the cup
  // with the flavour already chosen.
  server::Response res = Act("back", "0");
  EXPECT_EQ(res.Header("HX-Trigger"), "pos:assistant-closed");
  ASSERT_EQ(till.Cart().items.size(), 1u);
  EXPECT_EQ(till.Cart().items[0].product_id, "p-plain");
  // Any action without a line being built closes too.
  EXPECT_EQ(Act("select", "0", "f-choc").Header("HX-Trigger"), "pos:assistant-closed");
  // The cancel button asks first; the back button does not.
  UseSteps(FlavourStep(R"("max_select":1)"));
  server::Response screen = Start();
  EXPECT_NE(screen.body.find("hx-confirm=\"Vas a descartar la preparación en curso. ¿Continuar?\""),
            std::string::npos);
  // Exactly one button asks for confirmation. A second match would mean that going back asks as
  // well.
  EXPECT_EQ(Count(screen.body, "hx-confirm"), 1u);
}

TEST_F(AssistantTest, StepProductsThatCannotBeFound) {
  struct Case {
    std::string name;
    std::string source;
    std::vector<std::string> offered;
    std::string error;
    bool empty_block;
  };
  // Menta belongs to the flavours category too, so the case that matches "HELÁDOS" also checks
  // that a product switched off is left out of a whole category.
  auto& inactive = till.AddProduct("f-old", "cat-flav", "Menta", 1000);
  inactive.is_active = false;
  // A category that cannot be read is passed over: "missing" is skipped, cat-top is used and
  // cat-flav is not added to it. An empty match text picks Copas, the first active category, and
  // so offers the cup. A match that names no category gives a message, while a step without any
  // source only shows the empty block.
  const std::vector<Case> cases = {
      {"unknown ids and switched-off ones are left out: neither can be sold",
       R"({"product_ids":["nope"," f-van ","","f-old"]})",
       {"f-van"},
       "",
       false},
      {"the first readable category decides",
       R"({"category_ids":["missing","cat-top","cat-flav"]})",
       {"t-nuts"},
       "",
       false},
      {"a match naming no category",
       R"({"category_match":["paletas"]})",
       {},
       kNoStepProductsMessage,
       true},
      {"an empty match text picks the first active category",
       R"({"category_match":[""]})",
       {"p-cup"},
       "",
       false},
      {"a folded match",
       R"({"category_match":["HELÁDOS"]})",
       {"f-choc", "f-fru", "f-van"},
       "",
       false},
      {"no source at all", R"({})", {}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    till.carts->ClearCart(kCartKey);
    UseSteps(R"({"key":"x","source":)" + c.source + R"(,"max_select":0})");
    server::Response res = Start();
    std::vector<std::string> offered;
    // Collects the ids in the order of the page, so the comparison covers order as well as
    // content. The flavours come out as chocolate, frutilla, vainilla, which is not the order in
    // which SetUp added them.
    std::regex option("class=\"aw-option[^\"]*\"[^>]*data-product-id=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(res.body.begin(), res.body.end(), option);
         it != std::sregex_iterator(); ++it) {
      offered.push_back((*it)[1]);
    }
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(Banner(res), c.error);
    EXPECT_EQ(res.body.find("Sin opciones configuradas") != std::string::npos, c.empty_block);
  }
}

TEST_F(AssistantTest, RemovingAnAddOnFromTheCartPanel) {
  UseSteps(
      FlavourStep(R"("max_select":1,"stock_role":"base")") + "," +
      R"({"key":"t","source":{"category_ids":["cat-top"]},"adds_price":true,"allow_repeat":true})");
  Start();
  Act("select", "0", "f-choc");
  // Two units of nuts are one child with quantity 2, so the line has two children in all. The
  // topping is posted for step 1 directly, without a "next" in between.
  Act("select", "1", "t-nuts", "2");
  till.Post("/pos/assistant/confirm");
  ASSERT_EQ(till.Cart().items.at(0).children.size(), 2u);

  struct Case {
    std::string body;
    size_t children;
  };
  // The cases run in turn on the same cart, so their order matters: the first two must change
  // nothing, and the last removes the nuts. It takes the whole child away, with both of its units.
  const std::vector<Case> cases = {
      {"index=0&addon_product_id=f-choc", 2},  // a base is not an add-on
      {"index=3&addon_product_id=t-nuts", 2},  // outside the cart
      {"index=x&addon_product_id=t-nuts", 1},  // unreadable index counts as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server::Response res = till.Post("/pos/cart/remove-addon", c.body);
    EXPECT_EQ(res.status, 200);
    // The cart's lines are drawn again even when nothing was removed.
    EXPECT_NE(res.body.find("cart-lines"), std::string::npos);
    EXPECT_EQ(till.Cart().items.at(0).children.size(), c.children);
  }
}

TEST_F(AssistantTest, AnUnreadableFormKeepsTheLineBeingBuilt) {
  UseSteps(FlavourStep(R"("max_select":1)"));
  Start();
  for (const char* route :
       {"/pos/assistant/select", "/pos/assistant/back", "/pos/cart/remove-addon"}) {
    SCOPED_TRACE(route);
    // Made by hand because the body has to be broken: it announces multipart parts divided by "zz"
    // but ends before any part is complete.
    server::Request r = server::NewRequest("POST", route);
    r.headers.emplace("Content-Type", "multipart/form-data; boundary=zz");
    r.body = "--zz\r\nbroken";
    server::ParseBody(r);  // as the server does before dispatch
    server::Response res = till.router.Serve(std::move(r));
    // The form is refused before the handler acts on it. If it were read as empty fields, the
    // definition would not be found and the line being built would be dropped.
    EXPECT_EQ(res.status, 400);
    EXPECT_TRUE(till.Cart().composite_ctx.has_value());
  }
}

TEST_F(AssistantTest, TemplatesEscapeWhatTheCatalogueHolds) {
  // The name carries markup and the colour carries more than a colour, to check two separate
  // places: the text of the option and its style.
  till.AddProduct("f-evil", "cat-flav", "<script>alert(1)</script>", 1000).color =
      "red;background:url(javascript:alert(1))";
  // Key, title and help hold markup or quotes as well, since they come from the definition and not
  // from the catalogue.
  UseSteps(
      R"({"key":"<b>k</b>","title":"<i>t</i>","help":"\"h\"","source":{"product_ids":["f-evil"]},"max_select":1})");
  server::Response res = Start();
  EXPECT_EQ(res.body.find("<script>alert"), std::string::npos);
  EXPECT_EQ(res.body.find("<b>k</b>"), std::string::npos);
  EXPECT_EQ(res.body.find("javascript:"), std::string::npos);
  // The name must appear in escaped form, which shows that it was kept and not simply left out.
  EXPECT_NE(res.body.find("&lt;script&gt;"), std::string::npos);
  // The stored value is not used as a colour: the option is drawn with this one in its place.
  EXPECT_NE(res.body.find("border-left-color: #10B981"), std::string::npos);
}

}  // namespace
}  // namespace pos::handler
