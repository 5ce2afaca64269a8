#pragma once
// How the shift forms read the cash amounts a cashier types in whole pesos.
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/money/amount.h"
#include "server/http.h"
#include "service/shift/shift_service.h"

namespace pos::handler {

// The largest number of whole pesos whose hundredths still fit a signed 64-bit amount.
inline constexpr int64_t kShiftMaxFormPesos = INT64_MAX / 100;  // 92,233,720,368,547,758

inline constexpr char kShiftInvalidAmount[] = "Monto inválido";
inline constexpr char kShiftDeclaredFieldPrefix[] = "payment_declared_";

// A whole number as the forms write it: an optional sign and decimal digits, nothing else
// (no blanks, no decimal or thousands marks).
enum class CashInputKind { kNotWhole, kInRange, kOutOfRange };
struct CashInput {
  CashInputKind kind = CashInputKind::kNotWhole;
  int64_t pesos = 0;  // set when kInRange
};
// kInRange for -kShiftMaxFormPesos..kShiftMaxFormPesos; a whole number beyond that (or beyond
// 64 bits) is kOutOfRange.
CashInput ReadCashPesos(std::string_view text);

// Opening or closing cash: empty text or anything that is not a whole number counts as 0 pesos;
// a whole number outside 0..kShiftMaxFormPesos gives nullopt (the form answers "Monto inválido").
std::optional<money::Amount> ParseCashField(std::string_view text);

// The declared amount of every active catalogue method whose "payment_declared_<code>" value is
// a whole number in range after trimming; blank, unreadable and out-of-range values, and
// fields of inactive or unknown methods, are left out. A negative figure is declared as it
// stands: the closing form fills in the system's figure of each method, which old or restored
// sales can leave below 0, and a close must take what its own form filled in.
service::DeclaredAmounts ParseDeclaredPaymentAmounts(const server::Request& r);

}  // namespace pos::handler
