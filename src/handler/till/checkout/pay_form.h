#pragma once
// Reading the posted payment form: each `payment_method` pairs with the `payment_amount` and
// `payment_reference` at the same position. Amounts are typed in whole pesos.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/checkout/records.h"
#include "domain/money/amount.h"
#include "server/http.h"

namespace pos::handler {

// The largest whole number of pesos whose hundredths still fit in 64 bits.
inline constexpr int64_t kMaxPesos = 92233720368547758;

inline constexpr char kInvalidPayFormMessage[] = "El formulario de cobro es inválido";

// Optional sign and decimal digits only, from 0 to kMaxPesos; the amount in hundredths.
std::optional<money::Amount> ParsePesos(std::string_view text);

// The payment rows of the form in the order posted, or the message the cashier is shown.
struct PayRows {
  std::vector<checkout::PaymentInput> rows;
  std::string error;  // empty when the rows are good
};
PayRows PaymentRowsFromForm(const server::Request& r);

// Why the request's urlencoded body or query cannot be read as a form (a bad percent escape),
// or nothing when it reads.
std::optional<std::string> FormParseError(const server::Request& r);

}  // namespace pos::handler
