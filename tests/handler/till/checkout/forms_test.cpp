// The payment forms: what they name as the amount to charge (the checkout's own pricing with
// the chosen method), their fields, and the reference form's refusals.
#include <gtest/gtest.h>

#include "checkout_fixture.h"

namespace pos::handler {
namespace {

using testing::IsErrorBox;

bool Has(const server::Response& w, std::string_view text) {
  return w.body.find(text) != std::string::npos;
}

class Forms : public testing::CheckoutHandlerTest {};

TEST_F(Forms, AmountsToChargeFollowThePricingOfTheChosenMethod) {
  OpenShift();
  AddLine("p1", 500000, 2);         // $10.000
  AddMethodPromotion("cash", 10);   // $9.000 paid in cash
  AddMethodPromotion("other", 20);  // $8.000 paid with "other"

  auto cash = Post("/pos/quickpay?method=cash", "");
  EXPECT_TRUE(Has(cash, "💵 Pago Efectivo — Total: $9.000")) << cash.body;
  EXPECT_TRUE(Has(cash, "data-total=\"9000\""));
  // The amount received is a text field ("2.000" is typed as the till reads it), bounded by
  // the sale ceiling in the form too.
  EXPECT_TRUE(Has(cash,
                  "type=\"text\" id=\"pc-amount\" name=\"payment_amount\" required "
                  "inputmode=\"numeric\" data-figure=\"pesos\" data-own-refusal "
                  "data-pesos-most=\"1000000000\" value=\"9000\""));
  EXPECT_TRUE(Has(cash, "<div class=\"pc-value pc-total\">$9.000</div>"));

  auto ref = Get("/pos/payment/reference?method=transfer");
  EXPECT_TRUE(Has(ref, "name=\"payment_amount\" value=\"10000\"")) << ref.body;
  EXPECT_TRUE(Has(ref, "value=\"$10.000\" readonly"));

  auto form = Get("/pos/checkout");
  EXPECT_TRUE(Has(form, "💰 Cobrar — Total: <span class=\"pm-total\">$9.000</span>")) << form.body;
  EXPECT_TRUE(Has(form, "<option value=\"cash\" data-total=\"9000\""));
  EXPECT_TRUE(Has(form, "<option value=\"debit\" data-total=\"10000\""));
  EXPECT_TRUE(Has(form, "<option value=\"other\" data-total=\"8000\""));
  // the first row: cash, first in order
  EXPECT_TRUE(Has(form, "value=\"9000\" data-input=\"multi-amount\""));
  EXPECT_TRUE(Has(form,
                  "type=\"text\" name=\"payment_amount\" class=\"pm-amount\" required "
                  "inputmode=\"numeric\" data-figure=\"pesos\" data-own-refusal "
                  "data-pesos-most=\"1000000000\""));

  auto extra = Get("/pos/payment-methods/extra");
  EXPECT_TRUE(Has(extra, "cobrar el total: <strong class=\"pe-total\">$10.000</strong>"))
      << extra.body;
  EXPECT_TRUE(Has(extra, "<small class=\"pe-own-total\">$8.000</small>"));

  // The quick charge of a method asks for exactly what the checkout will price.
  auto paid = Post("/pos/quickpay?method=other", "");
  EXPECT_TRUE(Has(paid, "alert-success")) << paid.body;
  ASSERT_EQ(sales_->Commands().size(), 1u);
  EXPECT_EQ(sales_->Commands()[0].payments[0].amount.Value(), 800000);
}

// Each form is drawn for the cart state the tab shows: a tab that missed a change made
// elsewhere gets no form (it would charge lines it never showed) and is told to redraw.
TEST_F(Forms, NoFormForATabThatMissedAChange) {
  AddLine("p1", 100000);
  const std::string shown = std::to_string(cart_->GetCart("default").version);
  AddLine("p2", 200000);
  const std::string now = std::to_string(cart_->GetCart("default").version);
  for (const std::string target :
       {"/pos/checkout?cart_version=", "/pos/payment/reference?method=transfer&cart_version="}) {
    auto stale = Get(target + shown);
    EXPECT_TRUE(Has(stale, "El carrito cambió en otra pestaña")) << target << stale.body;
    EXPECT_EQ(stale.Header("HX-Trigger"), "{\"pos:cart-stale\":true}") << target;
    auto fresh = Get(target + now);
    EXPECT_TRUE(Has(fresh, "name=\"cart_version\" value=\"" + now + "\"")) << target << fresh.body;
  }
  auto cash = Post("/pos/quickpay?method=cash&cart_version=" + shown, "");
  EXPECT_TRUE(Has(cash, "El carrito cambió en otra pestaña")) << cash.body;
}

TEST_F(Forms, WithoutPromotionsTheFormsNameTheCartTotal) {
  AddLine("p1", 123456);  // $1.234,56 is charged, and shown, as 1235 whole pesos
  auto cash = Post("/pos/quickpay?method=cash", "");
  EXPECT_TRUE(Has(cash, "Total: $1.235")) << cash.body;
  EXPECT_TRUE(Has(cash, "data-total=\"1235\""));
  EXPECT_TRUE(Has(Get("/pos/checkout"), "<option value=\"cash\" data-total=\"1235\""));
}

TEST_F(Forms, TheCheckoutFormOffersEveryActiveMethodAndTheRowControls) {
  AddLine("p1", 100000);
  auto w = Get("/pos/checkout");
  for (std::string_view code : {"cash", "debit", "credit", "transfer", "voucher", "other"}) {
    EXPECT_TRUE(Has(w, "<option value=\"" + std::string(code) + "\"")) << code;
  }
  EXPECT_TRUE(Has(w, "value=\"transfer\" data-total=\"1000\" data-requires-reference=\"1\""));
  EXPECT_TRUE(Has(w, "hx-post=\"/pos/pay\" hx-target=\"#cart-container\""));
  EXPECT_TRUE(Has(w, "+ Agregar medio de pago"));
  EXPECT_TRUE(Has(w, "Pago rápido efectivo:"));
  EXPECT_TRUE(Has(w, "placeholder=\"Referencia (opcional)\""));
  // Labels are escaped.
  EXPECT_TRUE(Has(w, "Vale &lt;b&gt;almuerzo&lt;/b&gt;")) << w.body;
  EXPECT_FALSE(Has(w, "<b>almuerzo"));
}

TEST_F(Forms, TheExtraListShowsOnlyNonQuickMethodsWithTheirPaymentData) {
  AddLine("p1", 100000);
  auto w = Get("/pos/payment-methods/extra");
  EXPECT_TRUE(Has(w, "💳 Otros medios de pago"));
  EXPECT_TRUE(Has(w, "data-method=\"voucher\" data-terminal=\"\""));
  EXPECT_TRUE(Has(w, "data-method=\"other\""));
  EXPECT_FALSE(Has(w, "data-method=\"cash\""));
  EXPECT_FALSE(Has(w, "data-method=\"transfer\""));
  // A colour that is not a plain colour does not reach the style attribute.
  EXPECT_FALSE(Has(w, "url(x)")) << w.body;
  EXPECT_FALSE(Has(w, "No hay más medios de pago configurados."));

  domain::ResetPaymentMethodCatalog({domain::LookupPaymentMethod("cash")});
  EXPECT_TRUE(Has(Get("/pos/payment-methods/extra"), "No hay más medios de pago configurados."));
}

TEST_F(Forms, TheReferenceFormIsOnlyForMethodsThatNeedOne) {
  const std::pair<std::string, std::string> refusals[] = {
      {"/pos/payment/reference", "Medio de pago no especificado"},
      {"/pos/payment/reference?method=%20%20", "Medio de pago no especificado"},
      {"/pos/payment/reference?method=transfer", "Carrito vacío"},
  };
  for (const auto& [target, message] : refusals) {
    EXPECT_TRUE(IsErrorBox(Get(target), message)) << target;
  }
  AddLine("p1", 100000);
  EXPECT_TRUE(IsErrorBox(Get("/pos/payment/reference?method=cash"),
                         "El medio de pago seleccionado no requiere referencia"));
  auto w = Get("/pos/payment/reference?method=%20transfer%20");
  EXPECT_TRUE(Has(w, "<strong>Transferencia</strong> requiere un código de referencia")) << w.body;
  EXPECT_TRUE(Has(w, "name=\"payment_reference\" required maxlength=\"80\""));
}

}  // namespace
}  // namespace pos::handler
