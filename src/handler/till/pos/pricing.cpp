// The cart panel's preview, and the prices of products sold by a factor and of composite bases
// priced by bars.
#include <optional>

#include "core/checkout/offered_methods.h"
#include "domain/payment_catalog.h"
#include "handler/common/view/funcs.h"
#include "handler/till/pos/code_needs.h"
#include "handler/till/pos/pos_handler.h"
#include "handler/till/pos/removed_lines_notice.h"
#include "service/cart/line_factory.h"

namespace pos::handler {

namespace {

// The cart's fields but its lines: what the totals of a preview start from.
service::Cart WithoutLines(const service::Cart& cart) {
  service::Cart out;
  out.customer_id = cart.customer_id;
  out.customer_name = cart.customer_name;
  out.subtotal = cart.subtotal;
  out.tax_total = cart.tax_total;
  out.discount = cart.discount;
  out.discount_origin = cart.discount_origin;
  out.total = cart.total;
  out.promo_code = cart.promo_code;
  out.manual_promo_ids = cart.manual_promo_ids;
  out.composite_ctx = cart.composite_ctx;
  out.version = cart.version;
  return out;
}

}  // namespace

void POSHandler::PriceInto(const service::Cart& cart, service::Cart& preview) const {
  // The quick buttons are the methods this till can take, whether or not pricing works: one
  // entry each, at the cart's total until the method's own price is known.
  preview.method_totals.clear();
  for (const domain::PaymentMethodInfo& info :
       checkout::OfferedMethods(deps_.sales.get(), domain::QuickPaymentMethods())) {
    preview.method_totals.emplace_back(info.method, preview.total);
  }
  auto priced = deps_.pricing->PriceCart(cart);
  // A failing engine only leaves the preview out; the checkout reports the failure itself.
  if (!priced || !priced->command.cart) return;
  const checkout::Cart& out = *priced->command.cart;
  preview.subtotal = out.subtotal;
  preview.total = out.total;
  const money::Amount code = priced->CodeDiscount();
  // The screen's own discount row: the promo code's grant or the manual amount, whichever the
  // pricing applied; its label names the code only when the code's discount applies.
  preview.discount = priced->manual_discount;
  if (auto with_code = preview.discount.CheckedAdd(code)) preview.discount = *with_code;
  preview.discount_origin = code.IsPositive() ? checkout::DiscountOrigin::kPromoCode
                            : priced->manual_discount.IsPositive()
                                ? checkout::DiscountOrigin::kManual
                                : checkout::DiscountOrigin::kNone;
  // A held code that grants nothing says why, while the sale can still meet it.
  preview.promo_code_needs.clear();
  const bool held =
      !cart.promo_code.empty() && cart.discount_origin != checkout::DiscountOrigin::kManual;
  if (held && deps_.promo && !code.IsPositive()) {
    if (!priced->code_promotion) {
      preview.promo_code_needs = kCodeNoLongerValid;
    } else if (priced->code_unmet) {
      preview.promo_code_needs = CodeNeedsText(*priced->code_promotion, *priced->code_unmet);
    }
  }
  preview.auto_discount = priced->AutoDiscount();
  preview.auto_promotions.clear();
  const auto& records = priced->command.promotions;
  for (std::size_t i = priced->code_promotions; i < records.size(); ++i) {
    preview.auto_promotions.push_back({records[i].promotion_name, records[i].discount_amount});
  }
  // Lines a bulk change took out are said by the first panel drawn after it.
  if (!cart.unsaid_removals.empty()) {
    const std::vector<std::string> names = deps_.cart->TakeUnsaidRemovals(kCartKey);
    if (!names.empty()) preview.removals_notice = RemovedLinesNotice(names, preview.total);
  }
  for (auto& entry : preview.method_totals) entry.second = preview.total;
  if (cart.items.empty()) return;
  // What the panel shows is noted: a payment refused for a total changed since says what
  // changed against it. Each quick button names what its method charges when that differs.
  deps_.cart->NoteShownPrice(kCartKey, "", service::PriceOf(priced->command, cart.version));
  for (auto& [method, total] : preview.method_totals) {
    auto paid = deps_.pricing->PriceCart(cart, {checkout::PaymentInput{method, cart.total, ""}});
    if (!paid || !paid->command.cart) continue;
    total = paid->command.cart->total;
    deps_.cart->NoteShownPrice(kCartKey, method, service::PriceOf(paid->command, cart.version));
  }
}

service::Cart POSHandler::PreviewCart(const service::Cart& cart) const {
  service::Cart preview = cart;
  PriceInto(cart, preview);
  return preview;
}

service::Cart POSHandler::PreviewTotals(const service::Cart& cart) const {
  service::Cart preview = WithoutLines(cart);
  PriceInto(cart, preview);
  return preview;
}

money::Amount POSHandler::FactorBaseFor(const domain::Product& product) {
  if (deps_.ice_surcharge) {
    auto base = deps_.ice_surcharge->FactorBase(product.sku);
    if (base && base->found) return base->price;
  }
  return product.price;
}

CompositePrice POSHandler::CompositeFactorBase(const domain::Product& product,
                                               int64_t half_bar_units) {
  CompositePrice out{product, "", false};
  if (!deps_.ice_surcharge || product.sku.empty()) return out;
  auto found = deps_.ice_surcharge->FactorBase(product.sku);
  if (!found || !found->found) return out;
  const money::Amount base = service::LinePrice(found->price);
  // A price outside the range of Amount is refused rather than wrapped.
  const std::optional<money::Amount> price = service::PriceByBars(found->price, half_bar_units);
  if (!price) return out;
  out.product.price = *price;
  out.found = true;
  out.detail = half_bar_units <= 0 ? base.CLPString()
                                   : view::BaseBarsFmt(half_bar_units) + " × " + base.CLPString();
  return out;
}

int64_t POSHandler::CurrentCompositeBaseBarUnits() const {
  service::Cart cart = deps_.cart->GetCart(kCartKey);
  if (!cart.composite_ctx) return 0;
  int64_t i = cart.composite_ctx->item_index;
  if (i < 0 || i >= static_cast<int64_t>(cart.items.size())) return 0;
  return cart.items[static_cast<size_t>(i)].base_bar_units;
}

}  // namespace pos::handler
