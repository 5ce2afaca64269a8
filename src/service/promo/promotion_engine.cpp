/*
 * Decides which promotions a cart earns and how much each takes off. Evaluate makes one greedy
 * pass from the highest priority down: each grant shrinks the room left in the cart, and may
 * shrink a line's room and shut out later promotions, so the order decides the outcome. A
 * promotion stopped by a rule between promotions is reported only if it would have granted
 * something. The remaining methods look promotions up and turn granted ones into usage counts and
 * claims, one per promotion however many entries it has.
 */
#include "service/promo/promotion_engine.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "domain/errors.h"
#include "service/promo/cart_facts.h"
#include "service/promo/discounts.h"
#include "service/promo/promotion_clock.h"

namespace pos::service {

using money::Amount;
namespace detail = promo_detail;

PromotionEngine::PromotionEngine(std::shared_ptr<domain::PromotionRepository> promos)
    : promos_(std::move(promos)) {}

pos::Result<std::vector<domain::Promotion>> PromotionEngine::GetActive() const {
  return promos_->GetActive();
}

pos::Result<domain::Promotion> PromotionEngine::GetByCode(const std::string& code) const {
  return promos_->GetByCode(code);
}

namespace {

// Ids mapped to the name of the granted promotion they relate to.
using NameByID = std::unordered_map<std::string, std::string>;

// The granted promotion that the candidate's own exclusion list names, if any: exclusion works
// both ways, so the order of priorities cannot undo what the administrator excluded.
const std::string* ExcludedGranted(const domain::Promotion& promo, const NameByID& granted) {
  if (promo.exclude_with.empty() || granted.empty()) return nullptr;
  for (const std::string& id : SplitCSV(promo.exclude_with)) {
    // The result points into `granted` and lives no longer than that map.
    if (auto it = granted.find(id); it != granted.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace

pos::Result<PromotionResult> PromotionEngine::Evaluate(const PromotionContext& ctx) const {
  auto loaded = promos_->GetActive();
  if (!loaded) return Fail("leyendo las promociones", loaded.error());
  std::vector<domain::Promotion> candidates = std::move(*loaded);
  if (!ctx.promo_code.empty()) {
    // A failed lookup only means the code brings no extra candidate.
    auto coded = promos_->GetByCode(ctx.promo_code);
    // A code's promotion may already be among the active ones; listed twice, it could be granted
    // twice.
    if (coded && std::none_of(candidates.begin(), candidates.end(),
                              [&](const domain::Promotion& p) { return p.id == coded->id; })) {
      candidates.push_back(std::move(*coded));
    }
  }
  // Stable, so equal priorities keep the order they were loaded in, with the code's extra
  // candidate last among its equals.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const domain::Promotion& a, const domain::Promotion& b) {
                     return a.priority > b.priority;
                   });

  auto facts = detail::CollectLineFacts(ctx.cart);
  if (!facts) return std::unexpected(facts.error());

  PromotionResult result;
  const Amount subtotal = ctx.cart.subtotal;
  const std::set<std::string> manual(ctx.manual_promo_ids.begin(), ctx.manual_promo_ids.end());
  NameByID excluded;  // shut out, by the granted promotion whose list names them
  NameByID granted;
  bool exclusive = false;
  std::string exclusive_by;  // the name of the first non-stackable promotion granted
  // What each line can still give up. Only entries aimed at a single line draw it down; the others
  // are held by the cart's room alone.
  std::vector<Amount> line_room;
  line_room.reserve(facts->size());
  for (const detail::LineFacts& f : *facts) line_room.push_back(f.effective_amount);
  const int64_t lines = static_cast<int64_t>(line_room.size());

  // A promotion left out by a rule between promotions is worth naming only when the cart would
  // otherwise have earned something from it; finding out changes nothing.
  auto would_grant = [&](const domain::Promotion& promo, bool conditions_checked) {
    // Callers that already passed IsApplicable skip it here. An error counts as granting nothing,
    // so working out a mere report cannot fail the evaluation.
    if (!conditions_checked) {
      auto applicable = IsApplicable(promo, ctx);
      if (!applicable || !*applicable) return false;
    }
    auto entries = detail::Calculate(promo, ctx.cart, *facts, subtotal - result.total_discount);
    return entries && std::any_of(entries->begin(), entries->end(),
                                  [](const AppliedDiscount& e) { return e.discount.IsPositive(); });
  };
  auto pass_over = [&](const domain::Promotion& promo, PassedOverReason reason,
                       const std::string& by, bool conditions_checked) {
    if (would_grant(promo, conditions_checked)) {
      result.passed_over.push_back({promo.id, reason, by});
    }
  };

  for (const domain::Promotion& promo : candidates) {
    // This holds for a promotion brought in by the code too: if it is manual, its id must also be
    // in the context.
    if (promo.IsManual() && !manual.contains(promo.id)) continue;
    if (auto it = excluded.find(promo.id); it != excluded.end()) {
      pass_over(promo, PassedOverReason::kExcluded, it->second, false);
      continue;
    }
    if (const std::string* by = ExcludedGranted(promo, granted)) {
      pass_over(promo, PassedOverReason::kExcluded, *by, false);
      continue;
    }
    auto applicable = IsApplicable(promo, ctx);
    if (!applicable) return std::unexpected(applicable.error());
    if (!*applicable) continue;
    // Only a further non-stackable promotion is turned away. With A non-stackable, B stackable and
    // C non-stackable in that order, A and B can both be granted and C is passed over.
    if (exclusive && !promo.stackable) {
      pass_over(promo, PassedOverReason::kNotStackable, exclusive_by, true);
      continue;
    }
    // The cart room never overflows: the total granted stays between 0 and the subtotal.
    if (subtotal - result.total_discount < Amount(1)) return result;

    auto entries = detail::Calculate(promo, ctx.cart, *facts, subtotal - result.total_discount);
    if (!entries) return std::unexpected(entries.error());
    Amount granted_here;
    bool any = false;
    for (AppliedDiscount entry : *entries) {
      // The cap travels with the entry because AppliedPromotionsFromDiscounts needs it again when
      // it rounds to whole pesos.
      entry.cap = promo.max_discount;
      if (promo.max_discount.IsPositive()) {
        // The cap covers the promotion's entries together: with a cap of 1000, entries of 700 and
        // 600 grant 700 and 300, and a third ends the loop.
        Amount left = promo.max_discount - granted_here;
        if (left < Amount(1)) break;
        entry.discount = std::min(entry.discount, left);
      }
      const bool on_line = entry.item_index >= 0 && entry.item_index < lines;
      if (on_line) entry.discount = std::min(entry.discount, line_room[entry.item_index]);
      Amount room = subtotal - result.total_discount;
      if (room < Amount(1)) break;
      entry.discount = std::min(entry.discount, room);
      // Goes on instead of stopping, since a used-up line says nothing about entries on other
      // lines.
      if (!entry.discount.IsPositive()) continue;
      if (on_line) line_room[entry.item_index] -= entry.discount;
      result.total_discount += entry.discount;
      granted_here += entry.discount;
      result.applied.push_back(std::move(entry));
      any = true;
    }
    // A promotion that applied but granted nothing shuts nobody out. try_emplace keeps the first
    // granted promotion as the one named for an exclusion.
    if (any) {
      for (std::string& id : SplitCSV(promo.exclude_with)) excluded.try_emplace(id, promo.name);
      granted.try_emplace(promo.id, promo.name);
      if (!promo.stackable && !exclusive) {
        exclusive = true;
        exclusive_by = promo.name;
      }
    }
  }
  return result;
}

// Runs the full evaluation, so active promotions can appear beside the code's. Customer, payment
// method and manual ids stay unset.
pos::Result<PromotionResult> PromotionEngine::EvaluateByCode(const std::string& code,
                                                             const Cart& cart) const {
  PromotionContext ctx;
  ctx.cart = cart;
  ctx.promo_code = code;
  ctx.now = PromotionNow();
  return Evaluate(ctx);
}

// A failed lookup is an error; an empty optional means the promotion was found but is switched off
// or outside its dates. Both end moments still count as valid and a zero date leaves that end
// open. Cart conditions are not looked at.
pos::Result<std::optional<domain::Promotion>> PromotionEngine::ValidatePromoCode(
    const std::string& code) const {
  auto promo = promos_->GetByCode(code);
  if (!promo) return std::unexpected(promo.error());
  const Time now = PromotionNow();
  if (!promo->is_active) return std::optional<domain::Promotion>();
  if (!promo->valid_from.IsZero() && now < promo->valid_from) {
    return std::optional<domain::Promotion>();
  }
  if (!promo->valid_until.IsZero() && now > promo->valid_until) {
    return std::optional<domain::Promotion>();
  }
  return std::optional<domain::Promotion>(std::move(*promo));
}

// Entries for A, A and B make two writes. The first failure stops the loop, and undoing the writes
// before it is left to the caller.
Status PromotionEngine::RecordUsage(const std::string& sale_id, const std::string& customer_id,
                                    const std::vector<AppliedDiscount>& discounts) const {
  std::unordered_set<std::string> seen;
  for (const AppliedDiscount& d : discounts) {
    if (!seen.insert(d.promotion_id).second) continue;
    Status st = customer_id.empty()
                    ? promos_->IncrementUsage(d.promotion_id)
                    : promos_->RecordCustomerUsage(d.promotion_id, customer_id, sale_id);
    if (!st) return st;
  }
  return Ok();
}

pos::Result<std::vector<UsageClaim>> PromotionEngine::UsageClaims(
    const std::vector<domain::AppliedPromotion>& applied) const {
  std::vector<UsageClaim> claims;
  std::unordered_set<std::string> seen;
  for (const domain::AppliedPromotion& a : applied) {
    if (!seen.insert(a.promotion_id).second) continue;
    UsageClaim claim{a.promotion_id, a.promotion_name, 0, 0};
    auto promo = promos_->GetByID(a.promotion_id);
    if (promo) {
      claim.usage_limit = promo->usage_limit;
      claim.usage_limit_per_customer = promo->usage_limit_per_customer;
    } else if (!promo.error().Is(domain::ErrNoRows())) {
      return Fail("leyendo la promoción " + a.promotion_id, promo.error());
    }
    claims.push_back(std::move(claim));
  }
  return claims;
}

}  // namespace pos::service
