#pragma once
// View models of the payment forms and the sale-complete box. Amounts go to the templates in
// hundredths (shown with x-money) and, where a form field needs them, in whole pesos. The forms
// that take an amount received carry its ceiling (MaxTenderedPesos) as the fields' max.
#include <vector>

#include "core/checkout/records.h"
#include "domain/payments.h"
#include "handler/common/view/view.h"
#include "service/cart/cart.h"

namespace pos::handler {

// A payment method with the total the checkout will charge when it pays the whole cart.
struct PricedMethod {
  domain::PaymentMethodInfo info;
  money::Amount total;
};

// partials/checkout.html: the first row starts with the first method and its total; every
// method carries its own total so the row follows the method the cashier picks.
view::Model CheckoutFormModel(const service::Cart& cart, const std::vector<PricedMethod>& methods,
                              const PricedMethod& cash);
// partials/checkout_cash.html.
view::Model CashFormModel(const service::Cart& cart, money::Amount total);
// partials/checkout_reference.html.
view::Model ReferenceFormModel(const service::Cart& cart, const PricedMethod& method);
// partials/payment_methods_extra.html.
view::Model ExtraMethodsModel(const service::Cart& cart, money::Amount total,
                              const std::vector<PricedMethod>& methods);
// How the sale-complete box names the sale's numbers, as the receipt does: the till's number as
// "Nro Boleta:", or, in electronic-boleta mode, "Boleta N°" with the service's folio (or
// "Boleta electrónica pendiente") and "Venta N°" with the till's.
struct SaleNumbers {
  bool electronic_boleta = false;
  int64_t boleta_folio = 0;  // 0 while none was issued
};
// partials/sale_complete.html.
view::Model SaleCompleteModel(const checkout::Result& result, const SaleNumbers& numbers = {});

// "/pos/receipt/" and the sale id escaped as one path segment.
std::string ReceiptPath(const std::string& sale_id);

}  // namespace pos::handler
