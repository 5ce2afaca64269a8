#include "handler/till/promos/promo_panel.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/text.h"
#include "domain/enums.h"
#include "handler/common/view/funcs.h"
#include "handler/till/pos/code_needs.h"

namespace pos::handler {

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
    PromoRow row{p, kPromoStatusIneligible, false, money::Amount(0), {}};
    const money::Amount automatic = saving(auto_savings, p.id);
    const money::Amount by_code = saving(taken_by_code, p.id);
    if (by_code.IsPositive()) {
      row.status = kPromoStatusCode;
      row.applied = true;
      row.discount = by_code;
    } else if (p.IsManual()) {
      row.status = kPromoStatusManual;
      row.applied = std::find(manual_ids.begin(), manual_ids.end(), p.id) != manual_ids.end();
      row.discount = automatic;
    } else if (automatic.Value() > 0) {
      row.status = kPromoStatusAuto;
      row.discount = automatic;
    } else if (p.type == domain::kPromotionPromoCode) {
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
  return fmt::format("{:02}/{:02}/{:02}", c.day, c.month, ((c.year % 100) + 100) % 100);
}

std::string PromoValidityText(const domain::Promotion& p) {
  std::string from = ShortDate(p.valid_from);
  std::string until = ShortDate(p.valid_until);
  if (until.empty()) return from;
  return from.empty() ? "→ " + until : from + " → " + until;
}

namespace {

// The largest number of whole pesos whose hundredths fit a signed 64-bit amount.
constexpr int64_t kMaxFormPesos = std::numeric_limits<int64_t>::max() / 100;

struct FormNumber {
  enum Kind { kNotWhole, kWhole, kOutOfRange } kind = kNotWhole;
  int64_t value = 0;
};

// A whole number as forms write it: an optional sign and decimal digits, nothing else.
FormNumber ReadFormNumber(std::string_view raw) {
  std::string_view t = text::TrimSpace(raw);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  int64_t v = 0;
  for (char c : t) {
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_sub_overflow(v, c - '0', &v)) {
      return {FormNumber::kOutOfRange, 0};
    }
  }
  // Accumulated as a negative number so INT64_MIN reads too.
  if (!negative) {
    if (v == std::numeric_limits<int64_t>::min()) return {FormNumber::kOutOfRange, 0};
    v = -v;
  }
  return {FormNumber::kWhole, v};
}

}  // namespace

Result<money::Amount> ManualDiscountAmount(std::string_view type, std::string_view value,
                                           money::Amount subtotal) {
  const FormNumber n = ReadFormNumber(value);
  const int64_t ceiling = std::max<int64_t>(subtotal.Value(), 0);
  if (type == "fixed") {
    if (n.kind == FormNumber::kNotWhole) return money::Amount(0);
    if (n.kind == FormNumber::kOutOfRange || n.value < 0 || n.value > kMaxFormPesos) {
      return Fail(kDiscountInvalidAmount);
    }
    return money::Amount(std::min(n.value * 100, ceiling));
  }
  if (type == "percentage") {
    const int64_t percent = n.kind == FormNumber::kNotWhole ? 0 : n.value;
    if (n.kind == FormNumber::kOutOfRange || percent < 0 || percent > 100) {
      return Fail(kDiscountPercentRange);
    }
    const double exact =
        static_cast<double>(subtotal.Value()) * static_cast<double>(percent) / 100.0;
    // Bounded before converting: a double next to the top of the range must not overflow.
    if (exact >= static_cast<double>(ceiling)) return money::Amount(ceiling);
    if (exact <= 0) return money::Amount(0);
    return money::Amount(std::min(money::RoundHalfAwayFromZero(exact), ceiling));
  }
  return Fail(kDiscountInvalidType);
}

}  // namespace pos::handler
