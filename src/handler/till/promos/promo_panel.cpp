/*
 * Turns promotions and a typed discount into what the panel shows and the cart is charged, as
 * plain functions that keep no state between calls. Promotions pass through InValidityWindow, then
 * BuildPromoRows, which gives each one a status and a saving, and then MarkPassedOver, which
 * relies on that status and so has to run last. The text functions format single fields of a
 * promotion for its row. ManualDiscountAmount stands apart and turns form input into an amount or
 * a refusal.
 */
#include "handler/till/promos/promo_panel.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/text.h"
#include "domain/enums.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/view/funcs.h"
#include "handler/till/pos/code_needs.h"

namespace pos::handler {

// Both bounds are inclusive: a promotion whose valid_until equals `now` is still kept. The input
// order is preserved, and the panel's rows follow it.
std::vector<domain::Promotion> InValidityWindow(const std::vector<domain::Promotion>& promos,
                                                const Time& now) {
  std::vector<domain::Promotion> kept;
  for (const auto& p : promos) {
    if (!p.valid_from.IsZero() && p.valid_from > now) continue;
    if (!p.valid_until.IsZero() && p.valid_until < now) continue;
    kept.push_back(p);
  }
  return kept;
}

std::vector<PromoRow> BuildPromoRows(const std::vector<domain::Promotion>& kept,
                                     const std::map<std::string, money::Amount>& auto_savings,
                                     const std::map<std::string, money::Amount>& code_savings,
                                     const std::vector<std::string>& manual_ids,
                                     const std::map<std::string, money::Amount>& taken_by_code) {
  auto saving = [](const std::map<std::string, money::Amount>& m, const std::string& id) {
    auto it = m.find(id);
    return it == m.end() ? money::Amount(0) : it->second;
  };
  std::vector<PromoRow> rows;
  for (const auto& p : kept) {
    // A row stays ineligible with a zero discount unless one of the branches below claims it. The
    // first match wins, so their order is the precedence.
    PromoRow row{p, kPromoStatusIneligible, false, money::Amount(0), {}};
    const money::Amount automatic = saving(auto_savings, p.id);
    const money::Amount by_code = saving(taken_by_code, p.id);
    if (by_code.IsPositive()) {
      row.status = kPromoStatusCode;
      row.applied = true;
      row.discount = by_code;
    } else if (p.IsManual()) {
      // Manual promotions keep this status even when they save nothing, so a row can be applied
      // with a zero discount.
      row.status = kPromoStatusManual;
      row.applied = std::find(manual_ids.begin(), manual_ids.end(), p.id) != manual_ids.end();
      row.discount = automatic;
    } else if (automatic.Value() > 0) {
      row.status = kPromoStatusAuto;
      row.discount = automatic;
    } else if (p.type == domain::kPromotionPromoCode) {
      // A code promotion without a quoted saving still gets the code status, with a zero discount,
      // so MarkPassedOver gives it no reason.
      row.status = kPromoStatusCode;
      row.discount = saving(code_savings, p.id);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string PassedOverText(const service::PassedOver& passed) {
  if (passed.reason == service::PassedOverReason::kExcluded) {
    return "No aplica: excluida por otra promoción ya aplicada (" + passed.by_name + ")";
  }
  return "No aplica: otra promoción no acumulable tiene prioridad (" + passed.by_name + ")";
}

void MarkPassedOver(std::vector<PromoRow>& rows, const std::vector<service::PassedOver>& passed) {
  for (PromoRow& row : rows) {
    // Rows with any other status already have a use on this cart, so a reason would contradict
    // them.
    if (row.status != kPromoStatusIneligible) continue;
    for (const service::PassedOver& p : passed) {
      if (p.promotion_id != row.promo.id) continue;
      row.reason = PassedOverText(p);
      break;
    }
  }
}

std::string CodeRefusalText(const std::string& code, const domain::Promotion& promo,
                            service::UnmetCondition unmet) {
  return "El código " + code + " no aplica a este carro: " + CodeNeedsText(promo, unmet);
}

std::string PromoTypeText(const domain::Promotion& p) {
  if (p.type == domain::kPromotionBuyXGetY) {
    return fmt::format("{}x{}", p.buy_quantity, p.get_quantity);
  }
  return view::PromoTypeLabel(p.type);
}

std::string PromoValueText(const domain::Promotion& p) {
  // These types hold an amount in `value`, in the unit of money::Amount (100 per peso), and show
  // it even when zero. For the other types it is a percentage, and zero becomes "-".
  const bool money_value =
      p.type == domain::kPromotionFixedAmount || p.type == domain::kPromotionNForPrice ||
      p.type == domain::kPromotionSecondUnitPrice || p.type == domain::kPromotionPackPrice;
  if (money_value) return view::MoneyFmt(money::Amount(p.value));
  if (p.value != 0) return fmt::format("{}%", p.value);
  return "-";
}

std::string PromoTimeText(const domain::Promotion& p) {
  if (p.time_start.empty() || p.time_end.empty()) return "";
  return p.time_start + "-" + p.time_end;
}

std::string ShortDate(const Time& t) {
  if (t.IsZero()) return "";
  Civil c = t.ToCivil();
  // `%` keeps the sign of the year, so the second step keeps the two digits non-negative: 2026
  // gives 26, -1 gives 99.
  return fmt::format("{:02}/{:02}/{:02}", c.day, c.month, ((c.year % 100) + 100) % 100);
}

std::string PromoValidityText(const domain::Promotion& p) {
  std::string from = ShortDate(p.valid_from);
  std::string until = ShortDate(p.valid_until);
  // With neither bound set this returns the empty string; a start alone shows without an arrow.
  if (until.empty()) return from;
  return from.empty() ? "→ " + until : from + " → " + until;
}

Result<money::Amount> ManualDiscountAmount(std::string_view type, std::string_view value,
                                           money::Amount subtotal) {
  const bool fixed = type == "fixed";
  // The type is checked before the blank value, so an unknown type is refused even with an empty
  // field.
  if (!fixed && type != "percentage") return Fail(kDiscountInvalidType);
  // A cleared field takes the discount off.
  if (text::TrimSpace(value).empty()) return money::Amount(0);
  const screen::FigureField& field =
      fixed ? screen::fields::kDiscountPesos : screen::fields::kDiscountPercent;
  const auto n = screen::ReadTypedFigure(value, field.rule);
  if (!n) return Fail(screen::FigureRefusal(value, field.rule, field.label));
  // A negative subtotal gives a ceiling of zero, so the discount can't go below zero.
  const int64_t ceiling = std::max<int64_t>(subtotal.Value(), 0);
  // Pesos become hundredths: 1500 typed is 150000, cut to 120000 on a subtotal of 120000.
  if (fixed) return money::Amount(std::min(*n * 100, ceiling));
  const double exact = static_cast<double>(subtotal.Value()) * static_cast<double>(*n) / 100.0;
  // Bounded before converting: a double next to the top of the range must not overflow.
  if (exact >= static_cast<double>(ceiling)) return money::Amount(ceiling);
  if (exact <= 0) return money::Amount(0);
  // 10% of 12345 is 1234.5, which rounds to 1235. The last min matters for huge subtotals, which a
  // double can't hold exactly.
  return money::Amount(std::min(money::RoundHalfAwayFromZero(exact), ceiling));
}

}  // namespace pos::handler
