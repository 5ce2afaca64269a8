/*
 * Builds cart lines from catalogue products, with each catalogue price passing through LinePrice
 * before it is stored or multiplied. NewLine fills in what the kinds of line share; the weighed
 * and factored makers first work out their own price, then call NewLine and replace its unit
 * price, quantity and pricing kind. Prices worked out by bars, weight or factor end in
 * WholePesosOf, which also catches results too large to store.
 */
#include "service/cart/line_factory.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "core/checkout/line_math.h"
#include "domain/base_bars.h"

namespace pos::service {

namespace {

// Hundredths worked out from a price become whole pesos (money::WholePesos): the hundredths
// first, the fraction of a hundredth dropped towards zero, which never moves a peso across its
// half. Nullopt when they leave the range of Amount.
std::optional<money::Amount> WholePesosOf(__int128 hundredths) {
  // The range is tested on the 128-bit value because the cast below would silently change a larger
  // one.
  if (hundredths > INT64_MAX || hundredths < INT64_MIN) return std::nullopt;
  return money::WholePesos(money::Amount(static_cast<int64_t>(hundredths)));
}

}  // namespace

money::Amount LinePrice(money::Amount catalogue_price) {
  return checkout::ChargedPrice(catalogue_price);
}

checkout::CartItem NewLine(const domain::Product& product,
                           std::vector<checkout::CartItemModifier> modifiers,
                           std::vector<checkout::CartItemAddon> addons) {
  checkout::CartItem item;
  item.product_id = product.id;
  item.product_name = product.name;
  item.sku = product.sku;
  item.barcode = product.barcode;
  item.category_id = product.category_id;
  item.unit_price = LinePrice(product.price);
  item.tax_rate = product.tax_rate;
  item.base_bar_units = product.base_bar_units > 0
                            ? product.base_bar_units
                            : domain::DefaultBaseBarUnitsForProductName(product.name);
  item.modifiers = std::move(modifiers);
  item.addons = std::move(addons);
  // The parameters were taken by value and moved in, so this reprices the line's own copies and
  // leaves the caller's lists as they were.
  for (auto& m : item.modifiers) m.price_adjustment = LinePrice(m.price_adjustment);
  for (auto& a : item.addons) a.price = LinePrice(a.price);
  return item;
}

checkout::CartChild NewChild(const domain::Product& component, const std::string& role,
                             int64_t quantity, const std::string& price_detail,
                             int64_t step_index) {
  checkout::CartChild child;
  child.product_id = component.id;
  child.product_name = component.name;
  // This is the price of one unit; the quantity is kept beside it and not multiplied in.
  child.price = LinePrice(component.price);
  child.category_id = component.category_id;
  child.category_role = role;
  child.quantity = quantity;
  child.step_index = step_index;
  child.price_detail = price_detail;
  return child;
}

std::optional<money::Amount> PriceByBars(money::Amount base, int64_t half_bar_units) {
  // Held in 128 bits so that the product of two 64-bit numbers below cannot overflow before
  // WholePesosOf tests it.
  const __int128 charged = LinePrice(base).Value();
  if (half_bar_units <= 0) return WholePesosOf(charged);
  // Multiplying before halving keeps the odd half bar: 500000 hundredths and 3 half-bar units give
  // 1500000 / 2 = 750000, where 3 / 2 taken first would give a single bar.
  return WholePesosOf(charged * half_bar_units / 2);
}

pos::Result<checkout::CartItem> NewWeighedLine(const domain::Product& product, int64_t weight,
                                               int64_t units_per_kg) {
  const int64_t divisor = units_per_kg > 0 ? units_per_kg : 1000;
  const money::Amount per_kg = LinePrice(product.price);
  // Multiplied first for the same reason: 1200000 hundredths per kilogram, weight 250 and divisor
  // 1000 give 300000, while 250 / 1000 in integers would be 0.
  auto price = WholePesosOf(static_cast<__int128>(per_kg.Value()) * weight / divisor);
  if (!price) return checkout::line_math::Overflow(product.name);
  checkout::CartItem item = NewLine(product);
  // NewLine left the price per kilogram here and a quantity of 0; both must be replaced for the
  // line to charge the weighed price once.
  item.unit_price = *price;
  item.quantity = 1;
  item.pricing = checkout::LinePricing::kWeighed;
  item.notes =
      fmt::format("Peso: {:.3f} kg @ {}/kg",
                  static_cast<double>(weight) / static_cast<double>(divisor), per_kg.CLPString());
  return item;
}

pos::Result<checkout::CartItem> NewFactoredLine(const domain::Product& product, double factor,
                                                money::Amount base) {
  // A NaN factor is not caught here, since its comparison is false; it reaches the finite test
  // below and is answered as an overflow.
  if (factor <= 0) factor = 1;
  base = LinePrice(base);
  // A factor is a measure, not an exact fraction: its hundredths are those of the double.
  const double hundredths = static_cast<double>(base.Value()) * factor;
  constexpr double kLimit = 9.2e18;  // inside the 64-bit range
  // Must come before the cast to int64_t, which is undefined for NaN, infinity or a value outside
  // the range.
  if (!std::isfinite(hundredths) || std::fabs(hundredths) >= kLimit) {
    return checkout::line_math::Overflow(product.name);
  }
  auto price = WholePesosOf(static_cast<__int128>(static_cast<int64_t>(hundredths)));
  if (!price) return checkout::line_math::Overflow(product.name);
  checkout::CartItem item = NewLine(product);
  item.unit_price = *price;
  item.quantity = 1;
  item.pricing = checkout::LinePricing::kFactored;
  item.notes = fmt::format("Cantidad: {} × {}", PlainDecimal(factor), base.CLPString());
  return item;
}

std::string PlainDecimal(double value) {
  char buf[400];  // the longest fixed form of a double is about 330 characters
  // Without a precision argument, to_chars picks the shortest digits that read back the same, and
  // it writes no terminator, so the text ends at r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return fmt::format("{}", value);
  return std::string(buf, r.ptr);
}

}  // namespace pos::service
