// Prices of products sold by a factor and of composite bases priced by bars.
#include <cmath>
#include <limits>

#include "handler/pos/pos_handler.h"
#include "handler/view/funcs.h"

namespace pos::handler {

// The surcharge service's base price wins when it has one for the SKU; without the service, on an
// error or with no entry, the product's own price stands.
money::Amount POSHandler::FactorBaseFor(const domain::Product& product) {
  if (deps_.ice_surcharge) {
    auto base = deps_.ice_surcharge->FactorBase(product.sku);
    if (base && base->found) return base->price;
  }
  return product.price;
}

CompositePrice POSHandler::CompositeFactorBase(const domain::Product& product,
                                               int64_t half_bar_units) {
  // Each early return hands back this value: the product at its own price, with found false.
  CompositePrice out{product, "", false};
  if (!deps_.ice_surcharge || product.sku.empty()) return out;
  auto base = deps_.ice_surcharge->FactorBase(product.sku);
  if (!base || !base->found) return out;
  // Units are half bars, so 3 units are 1.5 bars; zero or less is priced as one whole bar.
  long double bars = static_cast<long double>(half_bar_units) * 0.5L;
  if (bars <= 0) bars = 1;
  // Amounts are in hundredths, and the result is rounded to whole pesos: 1.5 bars at 250000 give
  // 3750 pesos, stored as 375000.
  long double pesos = std::round(bars * static_cast<long double>(base->price.Value()) / 100.0L);
  // A price outside the range of Amount is refused rather than wrapped.
  constexpr long double kMaxPesos =
      static_cast<long double>(std::numeric_limits<int64_t>::max() / 100);
  if (!std::isfinite(pesos) || pesos > kMaxPesos || pesos < -kMaxPesos) return out;
  out.product.price = money::Amount(static_cast<int64_t>(pesos) * 100);
  out.found = true;
  out.detail = half_bar_units <= 0
                   ? base->price.CLPString()
                   : view::BaseBarsFmt(half_bar_units) + " × " + base->price.CLPString();
  return out;
}

int64_t POSHandler::CurrentCompositeBaseBarUnits() const {
  service::Cart cart = deps_.cart->GetCart(kCartKey);
  if (!cart.composite_ctx) return 0;
  int64_t i = cart.composite_ctx->item_index;
  // An index that no longer fits the cart gives 0, the same as having no composite in progress.
  if (i < 0 || i >= static_cast<int64_t>(cart.items.size())) return 0;
  return cart.items[static_cast<size_t>(i)].base_bar_units;
}

}  // namespace pos::handler
