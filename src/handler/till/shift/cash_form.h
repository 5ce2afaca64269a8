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

// Opening or closing cash in whole pesos (screen::ReadTypedPesos: "25000", "25.000"): blank is
// $0; anything that does not read, is negative or is past kShiftMaxFormPesos gives nullopt
// (the form answers "Monto inválido").
std::optional<money::Amount> ParseCashField(std::string_view text);

// The declared amount of every active catalogue method whose "payment_declared_<code>" value is
// not blank, read as whole pesos (screen::ReadTypedPesos, a minus allowed) up to
// kShiftMaxFormPesos; fields of inactive or unknown methods are never read. A value that does not
// read refuses the whole close, naming the method: "Monto declarado inválido para Débito:
// "1,200"" (the trimmed text quoted as text::Quote does). A negative figure is declared as it
// stands: the closing form fills in the system's figure of each method, which old or restored
// sales can leave below 0, and a close must take what its own form filled in.
Result<service::DeclaredAmounts> ParseDeclaredPaymentAmounts(const server::Request& r);
inline constexpr char kInvalidDeclaredPrefix[] = "Monto declarado inválido para ";

}  // namespace pos::handler
