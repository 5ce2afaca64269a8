#pragma once
// New cart lines made from a product: plain, weighed, factored and composite.
#include <cstdint>

#include "base/error.h"
#include "domain/catalog.h"
#include "domain/money/amount.h"
#include "service/cart/cart.h"

namespace pos::service {

// Identity, catalogue price as charged (checkout::ChargedPrice), tax rate and base bars of the
// product (its own when above 0, else the default for its name); quantity 0, nothing chosen.
checkout::CartItem NewLine(const domain::Product& product);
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
