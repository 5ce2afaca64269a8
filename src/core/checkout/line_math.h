#pragma once
// The price rule of one cart line. Every sum and product is overflow-checked: prices and
// quantities come from outside and a wrapped total would charge a wrong amount.
#include <cstdint>
#include <string>

#include "base/error.h"
#include "core/checkout/cart.h"
#include "domain/money/amount.h"

namespace pos::checkout {

// The VAT contained in a VAT-inclusive total at `rate` hundredths of a percent (1900 is 19 %):
// total × rate / (10000 + rate), rounded half away from zero to a whole hundredth.
pos::Result<money::Amount> TaxOfTotal(money::Amount line_total, int64_t rate);

// What a sale charges for a price taken from the catalogue (a product, a component, an add-on,
// a modifier's adjustment): whole pesos, hundredths rounded half away from zero. Every line is
// built from such prices, so its total, the sale's payments and change, the receipt, the shift
// report and the tax document all carry the one whole figure the cart shows, whatever the
// stored price holds.
inline money::Amount ChargedPrice(money::Amount catalogue_price) {
  return money::WholePesos(catalogue_price);
}

namespace line_math {

inline std::unexpected<Error> Overflow(const std::string& product_name) {
  return Fail(Error::Wrap("línea \"" + product_name + "\"", ErrAmountOverflow()));
}

inline bool AddTo(money::Amount& sum, money::Amount value) {
  auto r = sum.CheckedAdd(value);
  if (!r) return false;
  sum = *r;
  return true;
}

inline bool AddProduct(money::Amount& sum, money::Amount price, int64_t quantity) {
  auto p = price.CheckedMul(quantity);
  return p && AddTo(sum, *p);
}

// Unit price, plus every modifier's adjustment, plus each add-on's price times its quantity
// (used as given, 0 adds nothing), plus each child's price times its effective quantity.
template <class Item>
pos::Result<money::Amount> EffectivePrice(const Item& item) {
  money::Amount price = item.unit_price;
  for (const auto& m : item.modifiers) {
    if (!AddTo(price, m.price_adjustment)) return Overflow(item.product_name);
  }
  for (const auto& a : item.addons) {
    if (!AddProduct(price, a.price, a.quantity)) return Overflow(item.product_name);
  }
  for (const auto& c : item.children) {
    if (!AddProduct(price, c.price, EffectiveChildQuantity(c.quantity))) {
      return Overflow(item.product_name);
    }
  }
  return price;
}

template <class Item>
pos::Result<money::Amount> LineTotal(const Item& item) {
  auto price = EffectivePrice(item);
  if (!price) return std::unexpected(price.error());
  auto total = price->CheckedMul(item.quantity);
  if (!total) return Overflow(item.product_name);
  return *total;
}

template <class Item>
pos::Result<money::Amount> TaxAmount(const Item& item) {
  auto total = LineTotal(item);
  if (!total) return std::unexpected(total.error());
  return TaxOfTotal(*total, item.tax_rate);
}

}  // namespace line_math
}  // namespace pos::checkout
