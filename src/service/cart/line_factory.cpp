#include "service/cart/line_factory.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "core/checkout/line_math.h"
#include "domain/base_bars.h"

namespace pos::service {

namespace {

// Prices worked out in floating point become whole pesos, halves away from zero. Anything
// that does not fit an Amount (or is not a number at all) is refused.
pos::Result<money::Amount> WholePesos(double pesos, const std::string& product_name) {
  constexpr double kLimit = 9.2e16;  // ×100 still fits in 64 bits
  if (!std::isfinite(pesos) || std::fabs(pesos) >= kLimit) {
    return checkout::line_math::Overflow(product_name);
  }
  return money::Amount(money::RoundHalfAwayFromZero(pesos) * 100);
}

}  // namespace

checkout::CartItem NewLine(const domain::Product& product) {
  checkout::CartItem item;
  item.product_id = product.id;
  item.product_name = product.name;
  item.sku = product.sku;
  item.barcode = product.barcode;
  item.category_id = product.category_id;
  item.unit_price = checkout::ChargedPrice(product.price);
  item.tax_rate = product.tax_rate;
  item.base_bar_units = product.base_bar_units > 0
                            ? product.base_bar_units
                            : domain::DefaultBaseBarUnitsForProductName(product.name);
  return item;
}

pos::Result<checkout::CartItem> NewWeighedLine(const domain::Product& product, int64_t weight,
                                               int64_t units_per_kg) {
  const double divisor = units_per_kg > 0 ? static_cast<double>(units_per_kg) : 1000.0;
  const money::Amount per_kg = checkout::ChargedPrice(product.price);
  const double pesos =
      static_cast<double>(per_kg.Value()) * static_cast<double>(weight) / divisor / 100.0;
  auto price = WholePesos(pesos, product.name);
  if (!price) return std::unexpected(price.error());
  checkout::CartItem item = NewLine(product);
  item.unit_price = *price;
  item.quantity = 1;
  item.pricing = checkout::LinePricing::kWeighed;
  item.notes = fmt::format("Peso: {:.3f} kg @ {}/kg", static_cast<double>(weight) / divisor,
                           per_kg.CLPString());
  return item;
}

pos::Result<checkout::CartItem> NewFactoredLine(const domain::Product& product, double factor,
                                                money::Amount base) {
  if (factor <= 0) factor = 1;
  base = checkout::ChargedPrice(base);
  const double pesos = static_cast<double>(base.Value()) * factor / 100.0;
  auto price = WholePesos(pesos, product.name);
  if (!price) return std::unexpected(price.error());
  checkout::CartItem item = NewLine(product);
  item.unit_price = *price;
  item.quantity = 1;
  item.pricing = checkout::LinePricing::kFactored;
  item.notes = fmt::format("Cantidad: {} × {}", PlainDecimal(factor), base.CLPString());
  return item;
}

std::string PlainDecimal(double value) {
  char buf[400];  // the longest fixed form of a double is about 330 characters
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return fmt::format("{}", value);
  return std::string(buf, r.ptr);
}

}  // namespace pos::service
