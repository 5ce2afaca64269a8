#pragma once
// Reading the posted payment form: each `payment_method` pairs with the `payment_amount` and
// `payment_reference` at the same position. Amounts are typed in whole pesos.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/checkout/records.h"
#include "domain/money/amount.h"
#include "server/http.h"

namespace pos::handler {

inline constexpr char kInvalidPayFormMessage[] = "El formulario de cobro es inválido";

// The amount received in one payment row, typed in whole pesos as screen::ReadTypedPesos reads
// them ("1200", "1.200"), not negative. The amount in hundredths, or the cashier's message:
// kInvalidPayFormMessage for anything else, checkout::kTenderedOutOfRange above the sale
// ceiling ($1.000.000.000), however many digits.
Result<money::Amount> ParseTenderedPesos(std::string_view text);

// The payment rows of the form in the order posted, or the message the cashier is shown.
struct PayRows {
  std::vector<checkout::PaymentInput> rows;
  std::string error;  // empty when the rows are good
};
PayRows PaymentRowsFromForm(const server::Request& r);

// The field in which every payment request names the total its screen showed, in whole pesos.
inline constexpr char kShownTotalField[] = "shown_total";
// That total; none when the request names none (an empty field included); the cashier's
// message when it is not decimal digits alone, or past the sale ceiling.
Result<std::optional<money::Amount>> ShownTotalFromForm(const server::Request& r);

// The field in which a payment form says the cashier confirmed a change past the largest note,
// with "1"; any other value, or none, is not a confirmation.
inline constexpr char kChangeConfirmedField[] = "change_confirmed";
bool ChangeConfirmedInForm(const server::Request& r);

}  // namespace pos::handler
