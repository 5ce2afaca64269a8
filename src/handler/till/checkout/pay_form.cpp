/*
 * Turns the posted payment form into values the checkout can use, reporting each fault as the
 * message the cashier reads. Typed amounts and the shown total both end in ParseTenderedPesos, so
 * one ceiling and one pair of messages hold for both. Nothing is kept between calls; every
 * function reads the request it is given.
 */
#include "handler/till/checkout/pay_form.h"

#include "base/text.h"
#include "core/checkout/ceilings.h"
#include "domain/payment_catalog.h"
#include "handler/common/screen/forms.h"

namespace pos::handler {

Result<money::Amount> ParseTenderedPesos(std::string_view text) {
  auto pesos = screen::ReadTypedPesos(text, checkout::kMaxSaleTotal.Pesos());
  if (pesos) return money::Amount::FromPesos(*pesos);
  return Fail(pesos.error() == screen::PesosFault::kTooLarge ? checkout::kTenderedOutOfRange
                                                             : kInvalidPayFormMessage);
}

// Stops at the first bad row, leaving the earlier ones in `rows`, so a caller must look at `error`
// before using them.
PayRows PaymentRowsFromForm(const server::Request& r) {
  PayRows out;
  const std::vector<std::string> methods = r.FormValues("payment_method");
  const std::vector<std::string> amounts = r.FormValues("payment_amount");
  const std::vector<std::string> references = r.FormValues("payment_reference");
  for (size_t i = 0; i < methods.size(); ++i) {
    // The methods set the number of rows: one without an amount fails the form, while amounts past
    // the last method are ignored.
    if (i >= amounts.size()) {
      out.error = kInvalidPayFormMessage;
      return out;
    }
    auto amount = ParseTenderedPesos(amounts[i]);
    if (!amount) {
      out.error = amount.error().Message();
      return out;
    }
    // A missing reference counts as blank, which matters just for methods that require one.
    std::string reference = i < references.size() ? text::Trim(references[i]) : "";
    domain::PaymentMethodInfo info = domain::LookupPaymentMethod(methods[i]);
    if (info.requires_reference && reference.empty()) {
      out.error = "El medio de pago " + info.label + " requiere código de referencia.";
      return out;
    }
    out.rows.push_back(checkout::PaymentInput{methods[i], *amount, std::move(reference)});
  }
  return out;
}

Result<std::optional<money::Amount>> ShownTotalFromForm(const server::Request& r) {
  if (!r.HasFormValue(kShownTotalField)) return std::nullopt;
  const std::string raw = text::Trim(r.FormValue(kShownTotalField));
  if (raw.empty()) return std::nullopt;
  // The screen writes this figure itself, digits alone: no other spelling stands for what it
  // drew.
  if (raw.find_first_not_of("0123456789") != std::string::npos) {
    // "1.200" is refused here, though a typed amount may be written so.
    return Fail(kInvalidPayFormMessage);
  }
  auto total = ParseTenderedPesos(raw);
  if (!total) return std::unexpected(total.error());
  return *total;
}

bool ChangeConfirmedInForm(const server::Request& r) {
  return r.FormValue(kChangeConfirmedField) == "1";
}

}  // namespace pos::handler
