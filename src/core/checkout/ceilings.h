#pragma once
// The ceilings of one sale. No shop sells more than 100.000 units on one line or more than
// $1.000.000.000 in one sale: past them a figure is a slip of the finger or forged input, and
// taking it would carry absurd amounts into the shift's figures and the tax documents.
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "core/checkout/cart.h"
#include "domain/money/amount.h"

namespace pos::checkout {

inline constexpr int64_t kMaxLineQuantity = 100'000;
inline constexpr money::Amount kMaxSaleTotal = money::Amount::FromPesos(1'000'000'000);
// A tax rate is in hundredths of a percent: 0 (exempt) to 100 %.
inline constexpr int64_t kMaxTaxRate = 10'000;

// "La cantidad de "NAME" supera el máximo de 100.000 unidades por línea".
Status CheckLineQuantity(std::string_view product_name, int64_t quantity);
// "El total de la venta supera el máximo de $1.000.000.000".
Status CheckSaleTotal(money::Amount total);
// No payment of one sale takes more (or gives back more) than the sale ceiling: the cashier
// reads kTenderedOutOfRange, and no sum of payments or change can overflow.
inline constexpr char kTenderedOutOfRange[] = "Monto recibido fuera de rango";
Status CheckTenderedAmount(money::Amount amount);
// Every line's quantity, then the subtotal and the total.
Status CheckCeilings(const Cart& cart);

}  // namespace pos::checkout
