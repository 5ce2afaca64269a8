// The conditions of one promotion. Weekdays and the daily window are judged on the shop's
// local clock, whatever zone the moment was given in.
#include <fmt/format.h>

#include <charconv>

#include "base/text.h"
#include "service/promo/promotion_clock.h"
#include "service/promo/promotion_engine.h"

namespace pos::service {

namespace {

// A weekday entry as a decimal integer with an optional sign; anything else never matches.
std::optional<int64_t> ParseDay(std::string_view entry) {
  // std::from_chars takes a minus sign but no plus, so one leading plus is removed by hand: "+3"
  // gives 3.
  const bool plus = !entry.empty() && entry.front() == '+';
  if (plus) entry.remove_prefix(1);
  // Once the plus is gone, a second sign is refused, so "++3" and "+-3" give nothing, as do an
  // empty entry and a lone "+".
  if (entry.empty() || entry.front() == '+' || (plus && entry.front() == '-')) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), value);
  // The whole entry must be used up: "3x" is refused, and so is a number outside int64_t.
  if (ec != std::errc() || end != entry.data() + entry.size()) return std::nullopt;
  return value;
}

// Monday 1 ... Sunday 7.
int64_t IsoWeekday(const Time& local) {
  Weekday d = local.DayOfWeek();
  // Sunday alone is renumbered; the other days keep their enum value.
  return d == Weekday::Sunday ? 7 : static_cast<int64_t>(d);
}

// An unreadable piece is skipped and does not spoil the list: "1,x,2" still holds on Monday and
// Tuesday. A list without a readable day holds on no day.
bool DayListHolds(std::string_view days, int64_t today) {
  for (const std::string& piece : text::Split(days, ",")) {
    auto day = ParseDay(text::TrimSpace(piece));
    if (day && *day == today) return true;
  }
  return false;
}

// "HH:MM" texts compared as text, both ends inclusive to the minute; a start after the end
// crosses midnight.
bool WindowHolds(const std::string& start, const std::string& end, const std::string& clock) {
  // From "22:00" to "02:00", 23:30 passes the first test, 01:15 the second and 12:00 neither. Text
  // order equals clock order only while hours and minutes have two digits.
  if (start > end) return clock >= start || clock <= end;
  return start <= clock && clock <= end;
}

// A filled list binds a promotion of any type. Without one every day holds, except for the
// day-of-week type, which then never holds.
bool DaysHold(const domain::Promotion& promo, const Time& local) {
  if (!promo.days_of_week.empty()) return DayListHolds(promo.days_of_week, IsoWeekday(local));
  return promo.type != domain::kPromotionDayOfWeek;
}

// The window counts only when both ends are filled. Otherwise it is ignored, and the time-range
// type does not hold at all.
bool HoursHold(const domain::Promotion& promo, const Time& local) {
  if (!promo.time_start.empty() && !promo.time_end.empty()) {
    Civil c = local.ToCivil();
    // Seconds are dropped, so 19:00:59 still lies in a window that ends at "19:00".
    return WindowHolds(promo.time_start, promo.time_end,
                       fmt::format("{:02}:{:02}", c.hour, c.minute));
  }
  return promo.type != domain::kPromotionTimeRange;
}

// A zero date leaves its side open, and both limits belong to the period.
bool WithinDates(const domain::Promotion& promo, const Time& now) {
  if (!promo.valid_from.IsZero() && now < promo.valid_from) return false;
  return promo.valid_until.IsZero() || !(now > promo.valid_until);
}

// A limit of 0 or below means no limit; with a limit of 5 the promotion is used up once the count
// reaches 5.
bool UsedUp(const domain::Promotion& promo) {
  return promo.usage_limit > 0 && promo.usage_count >= promo.usage_limit;
}

}  // namespace

// Leaves out whatever depends on the customer, the cart, the payment or the code. The remaining
// checks run in the same order as in FirstUnmet.
std::optional<UnmetCondition> PromotionEngine::FirstUnmetForAnySale(const domain::Promotion& promo,
                                                                    const Time& at) {
  using enum UnmetCondition;
  const Time now = at.IsZero() ? PromotionNow() : at;
  if (!WithinDates(promo, now)) return kValidity;
  if (UsedUp(promo)) return kUsageLimit;
  const Time local = now.Local();
  if (!DaysHold(promo, local)) return kDays;
  if (!HoursHold(promo, local)) return kHours;
  return std::nullopt;
}

// A failed usage lookup comes back as an error, not as "not applicable".
pos::Result<bool> PromotionEngine::IsApplicable(const domain::Promotion& promo,
                                                const PromotionContext& ctx) const {
  auto unmet = FirstUnmet(promo, ctx);
  if (!unmet) return std::unexpected(unmet.error());
  return !unmet->has_value();
}

// Stops at the first condition that fails, so the order of the checks decides which reason the
// caller sees.
pos::Result<std::optional<UnmetCondition>> PromotionEngine::FirstUnmet(
    const domain::Promotion& promo, const PromotionContext& ctx) const {
  using enum UnmetCondition;
  using Unmet = std::optional<UnmetCondition>;
  const Time now = ctx.now.IsZero() ? PromotionNow() : ctx.now;
  if (!WithinDates(promo, now)) return Unmet(kValidity);
  if (UsedUp(promo)) return Unmet(kUsageLimit);
  // The store is asked only when there is a per-customer limit and a known customer; a sale
  // without a customer id passes this check.
  if (promo.usage_limit_per_customer > 0 && !ctx.customer_id.empty()) {
    auto used = promos_->CountCustomerUsage(promo.id, ctx.customer_id);
    if (!used) return std::unexpected(used.error());
    if (*used >= promo.usage_limit_per_customer) return Unmet(kCustomerUsageLimit);
  }
  if (promo.require_vip && !ctx.is_vip) return Unmet(kVIP);

  const Time local = now.Local();
  if (!DaysHold(promo, local)) return Unmet(kDays);
  if (!HoursHold(promo, local)) return Unmet(kHours);

  if (promo.type == domain::kPromotionPaymentMethod && promo.payment_method != ctx.payment_method) {
    return Unmet(kPaymentMethod);
  }
  // The empty-key test comes first because a promotion without a code would otherwise equal a sale
  // without one.
  if (promo.type == domain::kPromotionPromoCode &&
      (domain::PromoCodeKey(ctx.promo_code).empty() ||
       domain::PromoCodeKey(ctx.promo_code) != domain::PromoCodeKey(promo.promo_code))) {
    return Unmet(kCode);
  }
  if (promo.type == domain::kPromotionCustomer && ctx.customer_id.empty()) return Unmet(kCustomer);
  // A subtotal equal to the minimum is enough; a minimum of 0 or below asks for nothing.
  if (promo.min_amount.IsPositive() && ctx.cart.subtotal < promo.min_amount) {
    return Unmet(kMinAmount);
  }
  return Unmet();
}

}  // namespace pos::service
