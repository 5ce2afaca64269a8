/*
 * Works out what one promotion takes off a cart. The amounts of the cart lines are computed first,
 * with overflow checks, and then the promotion type picks the rule: a share of the undiscounted
 * rest, one entry per matching line, or one of the multi-unit rules. Line facts and cart items are
 * parallel lists, so an index into one is valid for the other and must stay so. Afterwards,
 * whole-cart entries of a promotion with product or category lists are given the lines they
 * matched. An amount that leaves the range ends the calculation with an error instead of a partial
 * result.
 */
#include "service/promo/discounts.h"

#include <cmath>

#include "base/text.h"
#include "core/checkout/line_math.h"
#include "service/promo/cart_facts.h"

namespace pos::service {

namespace detail = promo_detail;
using money::Amount;

std::vector<std::string> SplitCSV(std::string_view text) {
  if (text.empty()) return {};
  return text::SplitList(text);
}

// Splits both lists again on every call; loops over many lines keep one Scope instead.
bool MatchesProduct(const domain::Promotion& promo, const checkout::CartItem& item) {
  return detail::Scope(promo).Matches(item);
}

// Collects the line facts for this one call. Code that tries several promotions on the same cart
// can collect them once and call detail::Calculate directly.
pos::Result<std::vector<AppliedDiscount>> CalculateDiscount(const domain::Promotion& promo,
                                                            const PromotionContext& ctx,
                                                            Amount room) {
  auto facts = detail::CollectLineFacts(ctx.cart);
  if (!facts) return std::unexpected(facts.error());
  return detail::Calculate(promo, ctx.cart, *facts, room);
}

namespace promo_detail {

pos::Error Overflow(const std::string& what) {
  return Error::Wrap(what, checkout::ErrAmountOverflow());
}

// Entry i describes cart.items[i], and no line is skipped, because the rules index both lists
// together. One failing line fails the whole cart.
pos::Result<std::vector<LineFacts>> CollectLineFacts(const Cart& cart) {
  std::vector<LineFacts> facts;
  facts.reserve(cart.items.size());
  for (const checkout::CartItem& item : cart.items) {
    auto effective = item.EffectivePrice();
    if (!effective) return std::unexpected(effective.error());
    // Both amounts are computed, since the facts do not know yet whether a promotion leaves out
    // add-ons.
    auto effective_amount = effective->CheckedMul(item.quantity);
    auto unit_amount = item.unit_price.CheckedMul(item.quantity);
    if (!effective_amount || !unit_amount) {
      return std::unexpected(Overflow("línea \"" + item.product_name + "\""));
    }
    // The values follow the field order of LineFacts; swapping two amounts would still compile.
    facts.push_back({item.unit_price, *effective, *unit_amount, *effective_amount, item.quantity});
  }
  return facts;
}

// The flags look at the raw text, not at the split pieces. A list of "," therefore counts as
// filled but has no entries and matches no line, instead of covering the whole cart.
Scope::Scope(const domain::Promotion& promo)
    : has_products_(!promo.product_ids.empty()),
      has_categories_(!promo.category_ids.empty()),
      products_(SplitCSV(promo.product_ids)),
      categories_(SplitCSV(promo.category_ids)) {}

// The two lists are alternatives: a hit in either one is enough.
bool Scope::Matches(const checkout::CartItem& item) const {
  if (!has_products_ && !has_categories_) return true;
  for (const std::string& id : products_) {
    if (id == item.product_id || (!item.sku.empty() && id == item.sku)) return true;
  }
  for (const std::string& id : categories_) {
    if (id == item.category_id) return true;
    for (const checkout::CartChild& child : item.children) {
      if (id == child.category_id) return true;
    }
  }
  return false;
}

std::optional<Amount> Percent(Amount amount, int64_t percent) {
  // The same double-precision share MulPercent takes, checked before it becomes an integer.
  double share = static_cast<double>(amount.Value()) * static_cast<double>(percent) / 100.0;
  // As a double the literal is 2^63, one more than the largest int64_t, so the comparison must be
  // strict. A share past it could not be converted to an integer.
  if (!(std::fabs(std::round(share)) < 9223372036854775807.0)) return std::nullopt;
  return amount.MulPercent(percent);
}

// The limits are compared in the wide type, before the cast could cut off bits; both end values
// still pass.
std::optional<Amount> Narrow(Wide value) {
  if (value > INT64_MAX || value < INT64_MIN) return std::nullopt;
  return Amount(static_cast<int64_t>(value));
}

namespace {

AppliedDiscount Entry(const domain::Promotion& promo, int64_t index, Amount discount) {
  return {promo.id, promo.name, index, discount};
}

// The share is taken of what earlier discounts left: 10% of a room of 10000 is 1000, but with 9000
// left it is 900.
pos::Result<std::vector<AppliedDiscount>> WholeCartPercent(const domain::Promotion& promo,
                                                           Amount room) {
  auto share = Percent(room, promo.value);
  if (!share) return std::unexpected(Overflow("descuento \"" + promo.name + "\""));
  return std::vector<AppliedDiscount>{Entry(promo, kWholeCart, *share)};
}

// One entry per matching line: a percentage of the line's base amount, or a fixed amount.
pos::Result<std::vector<AppliedDiscount>> PerLine(const domain::Promotion& promo, const Cart& cart,
                                                  const std::vector<LineFacts>& facts, bool fixed) {
  Scope scope(promo);
  std::vector<AppliedDiscount> out;
  for (size_t i = 0; i < cart.items.size(); ++i) {
    if (!scope.Matches(cart.items[i])) continue;
    // A fixed amount is given once per line, whatever its quantity: a line of three units gets
    // promo.value, not three times that.
    Amount discount(promo.value);
    if (!fixed) {
      // With 15% and a base amount of 2000 the line gets 300. The base already includes the
      // quantity.
      auto share = Percent(facts[i].BaseAmount(promo.exclude_addons), promo.value);
      if (!share) return std::unexpected(Overflow("descuento \"" + promo.name + "\""));
      discount = *share;
    }
    out.push_back(Entry(promo, static_cast<int64_t>(i), discount));
  }
  return out;
}

// Types whose special rule is a condition, such as a code or a weekday. Once it holds, they are
// plain percentages.
bool IsPercentOfCartType(std::string_view type) {
  return type == domain::kPromotionCustomer || type == domain::kPromotionPromoCode ||
         type == domain::kPromotionTimeRange || type == domain::kPromotionDayOfWeek ||
         type == domain::kPromotionPaymentMethod;
}

}  // namespace

namespace {

// Chooses the rule by type. Only the whole-cart percentages use `room`; the other rules work from
// the promotion's value and the line facts.
pos::Result<std::vector<AppliedDiscount>> Entries(const domain::Promotion& promo, const Cart& cart,
                                                  const std::vector<LineFacts>& facts,
                                                  Amount room) {
  const std::string& type = promo.type;
  const bool item_mode = promo.applies_to == domain::kAppliesToItems;
  if (type == domain::kPromotionPercentage) {
    Scope scope(promo);
    // An empty applies_to is decided by the lists: with one filled in, the percentage goes line by
    // line, otherwise it is taken of the cart.
    if (item_mode || (promo.applies_to.empty() && scope.HasLists())) {
      return PerLine(promo, cart, facts, false);
    }
    // Here applies_to asks for the cart although lists exist. They act as a trigger: one matching
    // line is enough, and the percentage is then taken of the entire room.
    if (scope.HasLists()) {
      bool any = false;
      for (const checkout::CartItem& item : cart.items) any = any || scope.Matches(item);
      if (!any) return std::vector<AppliedDiscount>{};
    }
    return WholeCartPercent(promo, room);
  }
  if (type == domain::kPromotionFixedAmount) {
    if (item_mode) return PerLine(promo, cart, facts, true);
    // The full value is entered even when it exceeds `room`; limiting it is left to the caller.
    return std::vector<AppliedDiscount>{Entry(promo, kWholeCart, Amount(promo.value))};
  }
  if (IsPercentOfCartType(type)) {
    if (item_mode) return PerLine(promo, cart, facts, false);
    return WholeCartPercent(promo, room);
  }
  if (type == domain::kPromotionBuyXGetY) return BuyXGetY(promo, cart, facts);
  if (type == domain::kPromotionNForPrice) return NForPrice(promo, cart, facts);
  if (type == domain::kPromotionSecondUnitPrice) return SecondUnitPrice(promo, cart, facts);
  if (type == domain::kPromotionQuantityDiscount) return QuantityDiscount(promo, cart, facts);
  if (type == domain::kPromotionPackPrice) return PackPrice(promo, cart, facts);
  // An unknown type is worth nothing and is not an error.
  return std::vector<AppliedDiscount>{};
}

}  // namespace

pos::Result<std::vector<AppliedDiscount>> Calculate(const domain::Promotion& promo,
                                                    const Cart& cart,
                                                    const std::vector<LineFacts>& facts,
                                                    Amount room) {
  auto entries = Entries(promo, cart, facts, room);
  if (!entries) return entries;
  // A scoped promotion's whole-cart discount belongs to the lines it matched.
  Scope scope(promo);
  // Without lists there is no narrower set of lines to record, so the entries go out as they are.
  if (!scope.HasLists()) return entries;
  std::vector<size_t> matched;
  for (size_t i = 0; i < cart.items.size(); ++i) {
    if (scope.Matches(cart.items[i])) matched.push_back(i);
  }
  for (AppliedDiscount& e : *entries) {
    // Per-line entries already name their line through item_index, so only whole-cart entries
    // receive the list.
    if (e.item_index == kWholeCart) e.matched_lines = matched;
  }
  return entries;
}

}  // namespace promo_detail
}  // namespace pos::service
