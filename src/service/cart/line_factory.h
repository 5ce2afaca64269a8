#pragma once
// New cart lines made from a product: plain, weighed, factored and composite. The one place
// where a line's prices are set from the catalogue's: each as charged (checkout::ChargedPrice,
// whole pesos), and a price worked out from one (by weight, factor or bars) in whole pesos
// (money::WholePesos). A screen that shows what a line will charge asks here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "domain/catalog.h"
#include "domain/money/amount.h"
#include "service/cart/cart.h"

namespace pos::service {

// What a line charges for a price taken from the catalogue (a product's, a base's, a
// component's): checkout::ChargedPrice.
money::Amount LinePrice(money::Amount catalogue_price);

// Identity, catalogue price as charged, tax rate and base bars of the product (its own when
// above 0, else the default for its name); quantity 0; the modifiers and add-ons given, each
// priced as charged.
checkout::CartItem NewLine(const domain::Product& product,
                           std::vector<checkout::CartItemModifier> modifiers = {},
                           std::vector<checkout::CartItemAddon> addons = {});
// A component of a composite line, priced as charged.
checkout::CartChild NewChild(const domain::Product& component, const std::string& role,
                             int64_t quantity, const std::string& price_detail, int64_t step_index);
// A base priced by its bars: the base as charged times the bars (half-bar units / 2; one bar
// when none), in whole pesos; nullopt when that leaves the range of Amount.
std::optional<money::Amount> PriceByBars(money::Amount base, int64_t half_bar_units);
// Priced from the product's price per kilogram as charged and the weight, in whole pesos;
// quantity 1.
pos::Result<checkout::CartItem> NewWeighedLine(const domain::Product& product, int64_t weight,
                                               int64_t units_per_kg);
// Priced as the base amount as charged times the factor, in whole pesos; quantity 1.
pos::Result<checkout::CartItem> NewFactoredLine(const domain::Product& product, double factor,
                                                money::Amount base);
// The shortest plain decimal that reads back as the same number, never with an exponent.
std::string PlainDecimal(double value);

}  // namespace pos::service
