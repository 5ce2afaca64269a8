/*
 * Works out the money figures of a cart line. A CartItem's methods hand over to the line_math
 * templates, whose tax step comes back here to TaxOfTotal; a figure out of range comes back as an
 * error wrapping ErrAmountOverflow.
 */
#include "core/checkout/cart.h"

#include "core/checkout/line_math.h"

namespace pos::checkout {

const Error& ErrAmountOverflow() {
  static const Error err("monto fuera de rango");
  return err;
}

pos::Result<money::Amount> TaxOfTotal(money::Amount line_total, int64_t rate) {
  // A rate at or below -100 % has no meaning and would divide by zero or flip the sign.
  if (rate <= -10000) return Fail("tasa de impuesto inválida: " + std::to_string(rate));
  __int128 num = static_cast<__int128>(line_total.Value()) * rate;
  __int128 den = 10000 + static_cast<__int128>(rate);
  __int128 q = num / den;
  __int128 r = num % den;
  if (r < 0) r = -r;
  // Rounds half away from zero: 100000 at 1900 gives 15966 remainder 4600, and 9200 is below
  // 11900, so it stays.
  if (2 * r >= den) q += num < 0 ? -1 : 1;
  // Only a negative rate can leave the range: -9999 makes the divisor 1.
  if (q > INT64_MAX || q < INT64_MIN) return Fail(Error::Wrap("impuesto", ErrAmountOverflow()));
  return money::Amount(static_cast<int64_t>(q));
}

pos::Result<money::Amount> CartChild::LineTotal() const {
  auto total = price.CheckedMul(EffectiveQuantity());
  // The error names the component, not its line.
  if (!total) return line_math::Overflow(product_name);
  return *total;
}

pos::Result<money::Amount> CartItem::EffectivePrice() const {
  return line_math::EffectivePrice(*this);
}
pos::Result<money::Amount> CartItem::LineTotal() const {
  return line_math::LineTotal(*this);
}
pos::Result<money::Amount> CartItem::TaxAmount() const {
  return line_math::TaxAmount(*this);
}

}  // namespace pos::checkout
