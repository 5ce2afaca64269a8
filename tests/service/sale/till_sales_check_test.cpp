// Every sale the till's own code makes passes the check every door asks of a sale
// (checkout::CheckWrittenSale): carts filled through the cart service as the selling screen
// fills them (cups at the line ceiling with their add-ons, weighed, factored and scale lines,
// modifiers, prepared cups with their base), priced by the till's pricing steps over every
// promotion type, codes and manual discounts, paid by mixed methods with change, then made into
// the sale by BuildSale and stamped as the sale service stamps it. Each is then stored through
// the sale service, which asks the same before it takes a folio.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/id.h"
#include "config/config.h"
#include "core/checkout/ceilings.h"
#include "core/checkout/till_writes.h"
#include "domain/enums.h"
#include "service/cart/cart_fixtures.h"
#include "service/cart/cart_service.h"
#include "service/cart/scale_barcode.h"
#include "service/cart/snapshot.h"
#include "service/promo/pricing.h"
#include "service/promo/pricing_pipeline.h"
#include "service/sale/checkout_fixture.h"
#include "service/sale/sale_builder.h"
#include "service/sale/terminal_processor.h"

namespace pos::service::testing {
namespace {

using money::Amount;
// Runs a table of carts through the whole path of a sale and demands that each result is accepted.
// A case fills a new CartService, Priced turns its snapshot into a priced and paid request, and
// that request is used twice: once to build, stamp and check a sale here, once to store it through
// sales_. The promotions are created before the first case and stay for all of them, so each is
// tied to its own product ids to keep it out of the other carts. All carts use this one key.
constexpr char kCart[] = "default";

// The sku, barcode and category are derived from the id, so two products with different ids share
// none of them. The price is in whole pesos; a tax_rate of 0 makes the line exempt, as for agua.
domain::Product Product(std::string id, std::string name, int64_t pesos, int64_t tax_rate = 1900) {
  domain::Product p;
  p.id = id;
  p.name = std::move(name);
  p.sku = "SKU-" + id;
  p.barcode = "780" + id;
  p.category_id = "cat-" + id;
  p.price = Amount::FromPesos(pesos);
  p.tax_rate = tax_rate;
  p.type = std::string(domain::kProductTypeSimple);
  p.is_active = true;
  return p;
}

// Makes an active promotion on items. The meaning of value depends on the type, and product_id may
// hold several ids separated by commas. What a type needs beyond that, such as quantities, a code,
// a payment method or hours, is left for the caller to set.
domain::Promotion Promotion(std::string id, std::string_view type, int64_t value,
                            std::string product_id) {
  domain::Promotion p;
  p.id = id;
  p.name = "Promo " + id;
  p.type = std::string(type);
  p.value = value;
  p.product_ids = std::move(product_id);
  p.applies_to = std::string(domain::kAppliesToItems);
  p.is_active = true;
  return p;
}

class TillSalesCheckTest : public CheckoutTest {
 protected:
  // Prices the cart as the checkout does, takes its payments through the till's processor and
  // makes the sale of it, stamped with a folio and the till's clock.
  pos::Result<checkout::FinalizeRequest> Priced(const Cart& cart,
                                                std::vector<checkout::PaymentInput> payments,
                                                std::string customer = "") {
    // The command starts with no lines, because its cart is replaced by the snapshot of the real
    // one just below.
    checkout::Command cmd = Command({}, std::move(payments));
    cmd.cart = SnapshotCart(cart);
    cmd.customer_id = std::move(customer);
    // Sales the till stores: a change past the largest note among them was confirmed.
    cmd.change_confirmed = true;
    auto now = [this] { return clock_; };
    // The order matters: the cart is normalized first, then the typed code is applied, then the
    // automatic promotions. All of them use the fixture's clock, so day and time promotions do not
    // depend on when the test runs.
    const PricingSteps steps = {std::make_shared<NormalizeCartPricing>(),
                                std::make_shared<PromoCodePricingExtension>(engine_, now),
                                std::make_shared<AutoPromotionPricingExtension>(engine_, now)};
    auto priced = RunPricingSteps(steps, cmd);
    if (!priced) return std::unexpected(priced.error());
    checkout::CancelToken cancel;
    // Payments are processed against the priced command, so that the change is worked out from the
    // total after discounts.
    auto paid = NewPaymentProcessor({}, now)->Process(cancel, *priced);
    if (!paid) return std::unexpected(paid.error());
    return checkout::FinalizeRequest{std::move(*priced), std::move(*paid)};
  }
};

TEST_F(TillSalesCheckTest, EverySaleTheTillBuildsPassesTheCheckOfEveryDoor) {
  const domain::Product cafe = Product("cafe", "Café", 1500);
  const domain::Product vaso = Product("vaso", "Vaso Mediano", 3500);
  const domain::Product agua = Product("agua", "Agua", 990, 0);
  const domain::Product queso = Product("queso", "Queso Gauda", 12990);
  // The price is 0 because the factored line brings its own unit price: 2.5 x 1990 = 4975, just
  // under the 5000 paid.
  const domain::Product torta = Product("torta", "Torta por porción", 0);
  domain::Product helado = Product("helado", "Helado Doble", 2500);
  helado.type = std::string(domain::kProductTypeComposite);
  const domain::Product chocolate = Product("choco", "Chocolate", 0);
  // Each promotion type on a product of its own, so that each case shows one.
  struct Promo {
    std::string_view type;
    // Percentages are whole numbers, while money is in hundredths of a peso: 250000 is the $2.500
    // of the "3 for $2.500" case. buy also serves as the group size there and as the threshold of
    // the quantity discount.
    int64_t value, buy, get;
    const char* code = "";
    const char* method = "";
  };
  const std::vector<std::pair<std::string, Promo>> promotions = {
      {"p-pct", {domain::kPromotionPercentage, 10, 0, 0}},
      {"p-fix", {domain::kPromotionFixedAmount, 50000, 0, 0}},
      {"p-bxgy", {domain::kPromotionBuyXGetY, 0, 2, 1}},
      {"p-nfp", {domain::kPromotionNForPrice, 250000, 3, 0}},
      {"p-pack,p-pack2", {domain::kPromotionPackPrice, 150000, 0, 0}},
      {"p-2nd", {domain::kPromotionSecondUnitPrice, 50, 0, 0}},
      {"p-qty", {domain::kPromotionQuantityDiscount, 15, 5, 0}},
      {"p-code", {domain::kPromotionPromoCode, 20, 0, 0, "VERANO"}},
      {"p-cash", {domain::kPromotionPaymentMethod, 5, 0, 0, "", "cash"}},
      {"p-day", {domain::kPromotionDayOfWeek, 7, 0, 0}},
      {"p-time", {domain::kPromotionTimeRange, 3, 0, 0}},
      {"p-client", {domain::kPromotionCustomer, 8, 0, 0}},
  };
  // The key is used as the promotion's product list, so "p-pack,p-pack2" becomes one promotion
  // over two products.
  for (const auto& [product_id, p] : promotions) {
    domain::Promotion promo = Promotion("promo-" + product_id, p.type, p.value, product_id);
    promo.buy_quantity = p.buy;
    promo.get_quantity = p.get;
    promo.promo_code = p.code;
    promo.payment_method = p.method;
    // Every weekday here, and nearly the whole day below, so that the two promotions apply
    // whatever the fixture's clock says.
    if (p.type == domain::kPromotionDayOfWeek) promo.days_of_week = "1,2,3,4,5,6,7";
    if (p.type == domain::kPromotionTimeRange) {
      promo.time_start = "00:00";
      promo.time_end = "23:59";
    }
    ASSERT_TRUE(promos_->Create(promo)) << product_id;
  }

  using Fill = std::function<void(CartService&)>;
  struct Case {
    std::string name;
    Fill fill;
    std::vector<checkout::PaymentInput> payments;
    // Set where the case is about a discount; without it, a promotion that silently failed to
    // apply would still give a valid sale and pass.
    bool discounted = false;  // a promotion or a discount must show on the sale
    std::string customer = "";
  };
  // The product is captured by value because the returned function runs much later, and promoted
  // passes a temporary that is gone by then.
  auto plain = [](const domain::Product& p, int64_t quantity) -> Fill {
    return
        [p, quantity](CartService& carts) { Must(carts.AddItem(kCart, p, quantity, {}, {}, "")); };
  };
  auto promoted = [&](const std::string& id, int64_t quantity) {
    return plain(Product(id, "Producto " + id, 1000), quantity);
  };
  config::ScaleConfig scale;
  // The fields follow each other: 2 digits of prefix, 5 of product code from position 2, 5 of
  // weight from position 7, and one last digit, 13 in all. In the label 2000123012345 the code is
  // 00123 and the weight 01234.
  scale.enabled = true;
  scale.prefix = "20";
  scale.total_length = 13;
  scale.plu_start = 2;
  scale.plu_length = 5;
  scale.weight_start = 7;
  scale.weight_length = 5;
  scale.weight_divisor = 1000;
  const std::vector<Case> cases = {
      {"100.000 cups, each with two add-ons",
       [&](CartService& carts) {
         // At the ceiling of 100.000 cups the product price alone comes to 350.000.000, so this
         // case tries large amounts, and the cash given leaves a very large change.
         Must(carts.AddItem(kCart, vaso, checkout::kMaxLineQuantity, {},
                            {{"crema", "Crema", Amount::FromPesos(500), 1},
                             {"salsa", "Salsa", Amount::FromPesos(300), 2}},
                            ""));
       },
       {Pay("cash", 1'000'000'000)}},
      {"60.000 prepared cups with their base",
       [&](CartService& carts) {
         // The steps depend on each other: the base is chosen while the composite is open, and
         // only confirming it gives the line at index 0 whose quantity is then raised. 60.000 x
         // 2500 = 150.000.000, so the credit payment covers 100.000.000 and half of the cash comes
         // back as change.
         CompositePlan plan;
         plan.base_bar_units = 2;
         Must(carts.StartComposite(kCart, helado, plan));
         Must(carts.ToggleCompositeChildScoped(kCart, chocolate, "base", true, "", 0));
         Must(carts.ConfirmComposite(kCart));
         Must(carts.UpdateQuantity(kCart, 0, 60'000));
       },
       {Pay("credit", 100'000'000), Pay("cash", 100'000'000)}},
      {"a weighed line",
       [&](CartService& c) { Must(c.AddWeightedItem(kCart, queso, 345, 1000)); },
       {Pay("cash", 5000)}},
      {"a factored line",
       [&](CartService& c) { Must(c.AddFactoredItem(kCart, torta, 2.5, Amount::FromPesos(1990))); },
       {Pay("cash", 5000)}},
      {"a scale label",
       [&](CartService& c) {
         auto label = ParseScaleBarcode("2000123012345", scale);
         ASSERT_TRUE(label);
         // The weight from the label goes in with the same divisor the scale was configured with,
         // so both sides agree on the unit.
         Must(c.AddWeightedItem(kCart, queso, label->grams, scale.weight_divisor));
       },
       {Pay("cash", 200'000)}},
      {"modifiers up and down",
       [&](CartService& c) {
         // One modifier raises the unit price and one lowers it: 1500 + 400 - 100 = 1800, three
         // times 5400.
         Must(c.AddItem(kCart, cafe, 3,
                        {{"g1", "o1", "Leche vegetal", Amount::FromPesos(400)},
                         {"g2", "o2", "Sin azúcar", Amount::FromPesos(-100)}},
                        {}, ""));
       },
       {Pay("cash", 10'000)}},
      {"an exempt line beside a taxed one",
       [&](CartService& c) {
         // 2 x 990 + 1500 = 3480: credit pays 2000, cash the remaining 1480, and 3520 is change.
         Must(c.AddItem(kCart, agua, 2, {}, {}, ""));
         Must(c.AddItem(kCart, cafe, 1, {}, {}, ""));
       },
       {Pay("credit", 2000), Pay("cash", 5000)}},
      {"a percentage", promoted("p-pct", 3), {Pay("cash", 5000)}, true},
      {"a fixed amount", promoted("p-fix", 2), {Pay("cash", 5000)}, true},
      {"buy 2, take 3", promoted("p-bxgy", 3), {Pay("cash", 5000)}, true},
      {"3 for $2.500", promoted("p-nfp", 7), {Pay("cash", 10'000)}, true},
      {"a pack of two products",
       [&](CartService& c) {
         // Uneven quantities, 3 and 2, leave one unit that cannot be paired into a pack.
         promoted("p-pack", 3)(c);
         promoted("p-pack2", 2)(c);
       },
       {Pay("cash", 10'000)},
       true},
      {"the second unit at half", promoted("p-2nd", 5), {Pay("cash", 10'000)}, true},
      {"a quantity discount", promoted("p-qty", 6), {Pay("cash", 10'000)}, true},
      {"a code",
       [&](CartService& c) {
         promoted("p-code", 2)(c);
         // Typed in lower case with a trailing space, the code still has to match VERANO, as this
         // case must show a discount.
         Must(c.SetPromoCode(kCart, "verano "));
       },
       {Pay("cash", 5000)},
       true},
      {"paid in cash", promoted("p-cash", 3), {Pay("cash", 5000)}, true},
      {"a weekday", promoted("p-day", 3), {Pay("debit", 1000), Pay("cash", 5000)}, true},
      {"a time of day", promoted("p-time", 3), {Pay("cash", 5000)}, true},
      {"a customer's", promoted("p-client", 3), {Pay("cash", 5000)}, true, "cliente-1"},
      {"a manual discount of $777 over three lines",
       [&](CartService& c) {
         // The lines differ on purpose: one taxed, one exempt, and one weighed whose 12990 x 0.25
         // = 3247.5 is no whole number of pesos before the discount is spread.
         Must(c.AddItem(kCart, cafe, 1, {}, {}, ""));
         Must(c.AddItem(kCart, agua, 3, {}, {}, ""));
         Must(c.AddWeightedItem(kCart, queso, 250, 1000));
         Must(c.ApplyDiscount(kCart, Amount::FromPesos(777)));
       },
       {Pay("debit", 3000), Pay("cash", 5000)},
       true},
      {"promotions, a code and a manual discount together",
       [&](CartService& c) {
         // Two automatic promotions and one by code each act on a line of their own, then the
         // manual discount comes on top of a cart that pricing will reduce further.
         promoted("p-pct", 3)(c);
         promoted("p-bxgy", 3)(c);
         promoted("p-code", 1)(c);
         Must(c.SetPromoCode(kCart, "VERANO"));
         Must(c.ApplyDiscount(kCart, Amount::FromPesos(333)));
       },
       {Pay("credit", 1000), Pay("cash", 20'000)},
       true},
  };
  int folio = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case gives an empty cart under the same key, so no line, code or
    // discount carries over.
    CartService carts;
    c.fill(carts);
    // A fatal assertion inside a fill function returns from that function only; this check ends
    // the test and keeps a half-filled cart from being priced.
    if (HasFatalFailure()) return;
    auto request = Priced(carts.GetCart(kCart), c.payments, c.customer);
    ASSERT_TRUE(request) << request.error().Message();
    auto built = BuildSale(*request, cfg_->Current().get(), [this] { return NewID(); });
    ASSERT_TRUE(built) << built.error().Message();
    // The stamp comes before the check, which is asked of a sale as it will be written, with its
    // folio and time. The counter is local to this loop and gives 1, 2, 3 and so on.
    StampSale(*built, ++folio, clock_);
    checkout::SalePlace where;
    auto st = checkout::CheckWrittenSale(*built, &where);
    // On a refusal, where names the column concerned, which together with the case name in the
    // trace points to the cause.
    EXPECT_TRUE(st) << st.error().Message() << " (" << where.column << ")";
    if (c.discounted) {
      EXPECT_TRUE(built->discount_total.IsPositive());
    }
    EXPECT_TRUE(built->total.IsPositive());
    // The sale service asks the same before it stores the sale.
    auto stored = sales_->FinalizeCheckout(*request);
    ASSERT_TRUE(stored) << stored.error().Message();
    // The service builds its own sale from the same request, so equal totals show that the sale
    // checked here stands for the one stored.
    EXPECT_EQ(stored->sale.total, built->total);
  }
}

}  // namespace
}  // namespace pos::service::testing
