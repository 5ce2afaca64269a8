#pragma once
// How the shift forms read the cash amounts a cashier types in whole pesos.
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/money/amount.h"
#include "handler/common/screen/figures.h"
#include "server/http.h"
#include "service/shift/shift_service.h"

namespace pos::handler {

inline constexpr char kShiftDeclaredFieldPrefix[] = "payment_declared_";

// Opening or closing cash (screen::fields::kOpeningCash, kClosingCash) in whole pesos as the till
// reads them ("25000", "25.000") up to the drawer's bound: blank is $0; anything else that does
// not read, is negative or is past the bound is refused naming the field: "Monto inválido:
// "15,5" en «Efectivo en caja»".
Result<money::Amount> ParseCashField(const server::Request& r, const screen::FigureField& field);

// The declared amount of every active catalogue method whose "payment_declared_<code>" value is
// not blank, read as whole pesos (screen::fields::kDeclaredRule: a minus allowed, within the
// drawer's bound either way); fields of inactive or unknown methods are never read. A value that
// does not read refuses the whole close, naming the method's field as the form labels it:
// "Monto inválido: "1,200" en «Declarado Débito»". A negative figure is declared as it stands:
// the closing form fills in the system's figure of each method, which old or restored sales can
// leave below 0, and a close must take what its own form filled in.
Result<service::DeclaredAmounts> ParseDeclaredPaymentAmounts(const server::Request& r);
inline constexpr char kDeclaredLabelPrefix[] = "Declarado ";

}  // namespace pos::handler
