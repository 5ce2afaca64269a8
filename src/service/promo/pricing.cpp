#include "service/promo/pricing.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/id.h"
#include "base/text.h"
#include "core/checkout/cart.h"
#include "core/checkout/line_math.h"
#include "domain/cart_discount.h"
#include "domain/errors.h"
#include "service/promo/cart_facts.h"
#include "service/promo/discounts.h"

namespace pos::service {

using checkout::Command;
using money::Amount;
using Wide = promo_detail::Wide;

namespace {

std::unexpected<Error> AmountOverflow(const std::string& what) {
  return Fail(promo_detail::Overflow(what));
}

// max(0, a − b), worked out without wrapping.
std::optional<Amount> NonNegativeDiff(Amount a, Amount b) {
  Wide d = Wide(a.Value()) - b.Value();
  if (d <= 0) return Amount();
  return promo_detail::Narrow(d);
}

// The cart's discount lowered to its subtotal, and the total that follows.
std::optional<Amount> SettleDiscount(checkout::Cart& cart, Wide discount) {
  if (discount > cart.subtotal.Value()) discount = cart.subtotal.Value();
  auto narrowed = promo_detail::Narrow(discount);
  if (!narrowed) return std::nullopt;
  cart.discount = *narrowed;
  auto total = NonNegativeDiff(cart.subtotal, cart.discount);
  if (total) cart.total = *total;
  return total;
}

// `amount` (0 or more) rounded down to whole pesos.
Amount PesosDown(Amount amount) {
  return Amount(amount.Value() / 100 * 100);
}

std::vector<int64_t> LineTotals(const std::vector<checkout::CartItem>& lines) {
  std::vector<int64_t> totals;
  totals.reserve(lines.size());
  for (const checkout::CartItem& item : lines) {
    auto total = item.LineTotal();
    totals.push_back(total ? total->Value() : 0);  // pricing refused such a cart already
  }
  return totals;
}

}  // namespace

pos::Result<Command> NormalizeCartPricing::Apply(const Command& command) {
  if (!command.cart) return command;
  Command out = command;
  checkout::Cart& cart = *out.cart;
  if (!cart.items.empty()) {
    Amount subtotal;
    for (const checkout::CartItem& item : cart.items) {
      auto line = item.LineTotal();
      if (!line) return std::unexpected(line.error());
      if (!checkout::line_math::AddTo(subtotal, *line)) return AmountOverflow("subtotal del carro");
    }
    cart.subtotal = subtotal;
  }
  Wide discount = std::max<int64_t>(WholePesos(cart.discount).Value(), 0);
  if (!SettleDiscount(cart, discount)) return AmountOverflow("total del carro");
  return out;
}

pos::Result<Command> CustomerMarkPricing::Apply(const Command& command) {
  Command out = command;
  out.customer_vip = false;
  if (!customers_ || command.customer_id.empty()) return out;
  auto customer = customers_->GetByID(command.customer_id);
  if (!customer) {
    if (customer.error().Is(domain::ErrNoRows())) return out;
    return Fail("loading customer " + text::Quote(command.customer_id), customer.error());
  }
  out.customer_vip = customer->is_vip;
  return out;
}

pos::Result<Command> PromoCodePricingExtension::Apply(const Command& command) {
  auto priced = Price(command);
  if (!priced) return std::unexpected(priced.error());
  return std::move(priced->command);
}

pos::Result<CodePricing> PromoCodePricingExtension::Price(const Command& command) const {
  if (!engine_ || !command.cart) return CodePricing{command, std::nullopt, {}, {}};
  // What the cart's discount holds beyond the promotions of an earlier run is the manual part.
  // A discount the code itself set is no manual part: the code's promotion is worked out
  // again below, and keeping the stored amount too would grant the code twice.
  const checkout::DiscountOrigin origin = command.cart->discount_origin;
  Wide manual = 0;
  if (origin != checkout::DiscountOrigin::kPromoCode) {
    manual = command.cart->discount.Value();
    for (const domain::AppliedPromotion& p : command.promotions) {
      manual -= p.discount_amount.Value();
    }
    if (manual < 0) manual = 0;
  }
  auto manual_amount = promo_detail::Narrow(manual);
  if (!manual_amount) return AmountOverflow("descuento manual");

  Command out = command;
  checkout::Cart& cart = *out.cart;
  cart.discount = *manual_amount;
  auto total = NonNegativeDiff(cart.subtotal, cart.discount);
  if (!total) return AmountOverflow("total del carro");
  cart.total = *total;
  out.promotions.clear();

  const std::string code(text::TrimSpace(cart.promo_code));
  // A manual discount given after the code replaced the code's: the code grants nothing more.
  if (code.empty() || origin == checkout::DiscountOrigin::kManual) {
    return CodePricing{out, {}, {}, {}};
  }
  auto promo = engine_->GetByCode(code);
  if (!promo) {
    if (promo.error().Is(domain::ErrNoRows())) return CodePricing{out, {}, {}, {}};
    return Fail("leyendo el código de promoción " + text::Quote(code), promo.error());
  }

  PromotionContext ctx;
  ctx.cart = CheckoutCartToPromotionCart(&cart);
  ctx.customer_id = command.customer_id;
  ctx.is_vip = command.customer_vip;
  ctx.promo_code = code;
  ctx.now = clock_();
  auto unmet = engine_->FirstUnmet(*promo, ctx);
  if (!unmet) return Fail("evaluando la promoción del código " + text::Quote(code), unmet.error());
  if (*unmet) return CodePricing{out, *unmet, promo->id, *promo};

  auto available = NonNegativeDiff(cart.subtotal, *manual_amount);
  if (!available) return AmountOverflow("total del carro");
  auto discounts = CalculateDiscount(*promo, ctx, *available);
  if (!discounts)
    return Fail("evaluando la promoción del código " + text::Quote(code), discounts.error());
  // Through a code the cap holds for each entry by itself; Evaluate caps the sum. In whole
  // pesos, so that rounding the entry cannot take it past the cap.
  if (promo->max_discount.IsPositive()) {
    const Amount cap = PesosDown(promo->max_discount);
    for (AppliedDiscount& d : *discounts) d.discount = std::min(d.discount, cap);
  }
  GrantedPromotions granted =
      AppliedPromotionsFromDiscounts(*discounts, *available, clock_(), cart.items);
  out.promotions = std::move(granted.records);
  if (!SettleDiscount(cart, Wide(manual_amount->Value()) + granted.total.Value())) {
    return AmountOverflow("total del carro");
  }
  std::optional<UnmetCondition> left_out;
  // A promotion kept to some products or categories that grants nothing on a cart holding
  // none of them is left out by its scope, not by the cart's quantities.
  if (!granted.total.IsPositive()) {
    const promo_detail::Scope scope(*promo);
    if (scope.HasLists() && std::none_of(cart.items.begin(), cart.items.end(),
                                         [&](const auto& item) { return scope.Matches(item); })) {
      left_out = UnmetCondition::kProducts;
    }
  }
  // A braced list is evaluated in order: the id is copied before the promotion moves.
  return CodePricing{std::move(out), left_out, promo->id, std::move(*promo)};
}

pos::Result<Command> AutoPromotionPricingExtension::Apply(const Command& command) {
  if (!engine_ || !command.cart || command.cart->items.empty()) return command;
  PromotionContext ctx;
  ctx.cart = CheckoutCartToPromotionCart(&*command.cart);
  if (!command.payments.empty()) ctx.payment_method = command.payments.front().method;
  ctx.customer_id = command.customer_id;
  ctx.is_vip = command.customer_vip;
  ctx.manual_promo_ids = command.cart->manual_promo_ids;
  ctx.now = clock_();
  auto result = engine_->Evaluate(ctx);
  if (!result) return Fail("evaluando las promociones automáticas", result.error());
  if (result->applied.empty()) return command;

  // The promo code's promotion is already on the command: it is not granted twice.
  std::unordered_set<std::string> present;
  for (const domain::AppliedPromotion& p : command.promotions) present.insert(p.promotion_id);
  std::vector<AppliedDiscount> kept;
  kept.reserve(result->applied.size());
  for (const AppliedDiscount& d : result->applied) {
    if (!present.contains(d.promotion_id)) kept.push_back(d);
  }
  if (kept.empty()) return command;

  auto available = NonNegativeDiff(command.cart->subtotal, command.cart->discount);
  if (!available) return AmountOverflow("total del carro");
  GrantedPromotions granted = AppliedPromotionsFromDiscounts(
      kept, *available, clock_(), command.cart->items, command.promotions);
  if (!granted.total.IsPositive()) return command;
  Command out = command;
  checkout::Cart& cart = *out.cart;
  out.promotions.reserve(out.promotions.size() + granted.records.size());
  for (domain::AppliedPromotion& r : granted.records) out.promotions.push_back(std::move(r));
  if (!SettleDiscount(cart, Wide(cart.discount.Value()) + granted.total.Value())) {
    return AmountOverflow("total del carro");
  }
  return out;
}

Cart CheckoutCartToPromotionCart(const checkout::Cart* cart) {
  Cart out;
  if (cart == nullptr) return out;
  out.customer_name = cart->customer_name;
  out.subtotal = cart->subtotal;
  out.tax_total = cart->tax_total;
  out.discount = cart->discount;
  out.total = cart->total;
  out.promo_code = cart->promo_code;
  out.items = cart->items;
  return out;
}

GrantedPromotions AppliedPromotionsFromDiscounts(
    const std::vector<AppliedDiscount>& discounts, Amount available, const Time& now,
    const std::vector<checkout::CartItem>& lines,
    const std::vector<domain::AppliedPromotion>& earlier) {
  GrantedPromotions out;
  if (!available.IsPositive()) return out;
  const std::vector<int64_t> totals = LineTotals(lines);
  std::vector<domain::TargetedDiscount> placed = domain::TargetedDiscounts(earlier);
  std::vector<int64_t> room = domain::RoomLeftByTargeted(totals, placed);
  std::unordered_map<std::string, Amount> given;  // by promotion, against its cap
  out.records.reserve(discounts.size());
  for (const AppliedDiscount& d : discounts) {
    if (!available.IsPositive()) break;
    // Granted in whole pesos, so that the lines, discounts and total of a sale add up on its
    // receipt; the engine's own figures keep their hundredths. Rounding up never takes a
    // promotion past its cap, nor its lines below zero.
    Amount grant = std::min(WholePesos(d.discount), available);
    if (d.cap.IsPositive()) {
      grant = std::min(grant, PesosDown(std::max(d.cap - given[d.promotion_id], Amount())));
    }
    std::vector<size_t> positions;
    if (d.item_index >= 0) {
      positions = {static_cast<size_t>(d.item_index)};
    } else {
      positions = d.matched_lines;
    }
    // Lines outside the cart are ignored, as the shares ignore them.
    std::vector<size_t> held_by;
    for (size_t i : positions) {
      if (i < totals.size()) held_by.push_back(i);
    }
    std::sort(held_by.begin(), held_by.end());
    held_by.erase(std::unique(held_by.begin(), held_by.end()), held_by.end());
    if (!held_by.empty()) {
      Wide held = 0;
      for (size_t i : held_by) held += PesosDown(Amount(room[i])).Value();
      if (held < grant.Value()) grant = Amount(static_cast<int64_t>(held));
    }
    if (!grant.IsPositive()) continue;
    domain::AppliedPromotion record;
    record.id = NewID();
    record.promotion_id = d.promotion_id;
    record.promotion_name = d.promotion_name;
    record.discount_amount = grant;
    record.created_at = now;
    record.line_positions = std::move(positions);
    if (!held_by.empty()) {
      placed.push_back({grant, record.line_positions});
      room = domain::RoomLeftByTargeted(totals, placed);
    }
    out.records.push_back(std::move(record));
    given[d.promotion_id] += grant;
    available -= grant;
    out.total += grant;
  }
  return out;
}

}  // namespace pos::service
