/*
 * Checks a promotion field by field and stops at the first one out of bounds, with a message for
 * the person and the column at fault. CheckPromotion looks the type up in kTypes, which decides
 * whether the value is judged as a percentage or an amount, then runs the range helpers and the
 * text checks for times and weekdays. CheckPromotionDate stands apart: it judges a date still in
 * text form, while CheckPromotion gets its validity bounds already as Time. The table is constant
 * and no other state is kept.
 */
#include "core/checkout/promotion_bounds.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "base/text.h"
#include "base/time.h"
#include "core/checkout/ceilings.h"
#include "domain/enums.h"

namespace pos::checkout {

namespace {

// How the engine reads a promotion's `value`, by type.
enum class ValueKind { kPercent, kAmount };

// One row per type. The label stays empty for percentages, whose message has its own wording; an
// amount row needs one, since CheckAmount starts its message with it.
struct TypeBounds {
  std::string_view type;
  ValueKind value;
  std::string_view value_label;  // for an amount: what the amount is
};

// The engine's types. A 2x1's value is the percentage off its free units; a group, pack or
// second-unit price is an amount in hundredths.
constexpr std::array<TypeBounds, 12> kTypes = {{
    {domain::kPromotionPercentage, ValueKind::kPercent, {}},
    {domain::kPromotionFixedAmount, ValueKind::kAmount, "el monto del descuento"},
    {domain::kPromotionBuyXGetY, ValueKind::kPercent, {}},
    {domain::kPromotionNForPrice, ValueKind::kAmount, "el precio del grupo"},
    {domain::kPromotionPackPrice, ValueKind::kAmount, "el precio del pack"},
    {domain::kPromotionSecondUnitPrice, ValueKind::kAmount, "el precio de la unidad con descuento"},
    {domain::kPromotionQuantityDiscount, ValueKind::kPercent, {}},
    {domain::kPromotionPromoCode, ValueKind::kPercent, {}},
    {domain::kPromotionPaymentMethod, ValueKind::kPercent, {}},
    {domain::kPromotionCustomer, ValueKind::kPercent, {}},
    {domain::kPromotionDayOfWeek, ValueKind::kPercent, {}},
    {domain::kPromotionTimeRange, ValueKind::kPercent, {}},
}};

// The match is exact, case included. The pointer leads into the constant table, so it stays valid
// for the whole run; callers must test for nullptr, the answer for an unknown type.
const TypeBounds* FindType(std::string_view type) {
  for (const TypeBounds& t : kTypes) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

// Writes the column only on a refusal, so a passing check leaves the caller's value alone. The
// name is kept as a view, not copied: pass a string literal, or something that outlives the
// caller's use of it.
Status Refuse(std::string_view* column, std::string_view name, std::string message) {
  if (column) *column = name;
  return Fail(std::move(message));
}

// Both ends are allowed, so zero passes and so does the ceiling itself.
Status CheckAmount(std::string_view* column, std::string_view name, std::string_view label,
                   money::Amount amount) {
  if (amount >= money::Amount() && amount <= kMaxSaleTotal) return Ok();
  return Refuse(column, name,
                fmt::format("{} {} está fuera de rango (de $0 a {})", label, amount.CLPString(),
                            kMaxSaleTotal.CLPString()));
}

Status CheckQuantity(std::string_view* column, std::string_view name, std::string_view label,
                     int64_t quantity) {
  if (quantity >= 0 && quantity <= kMaxLineQuantity) return Ok();
  // The message spells the ceiling out as text, so a change to kMaxLineQuantity has to be made
  // here too.
  return Refuse(column, name,
                fmt::format("{} {} está fuera de rango (de 0 a 100.000)", label, quantity));
}

// Accepts ASCII digits only and refuses empty text, which would otherwise pass the loop without a
// single test.
bool Digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

// Tests nothing itself: the text must have passed Digits first. Callers here hand it at most four
// characters, so the int cannot overflow; "2026" builds up as 2, 20, 202, 2026.
int Number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

std::string YearOutOfRange(std::string_view which, std::string_view date) {
  return fmt::format("la fecha de {} «{}» está fuera de rango (de {} a {})", which, date,
                     kFirstPromotionYear, kLastPromotionYear);
}

// A validity bound as its own zone dates it: the day the shop typed, whatever the offset.
Status CheckBoundYear(std::string_view* column, std::string_view name, std::string_view which,
                      const Time& bound) {
  // A zero time means the bound is not set, so it must pass before its year is read.
  if (bound.IsZero()) return Ok();
  const int64_t year = bound.ToCivil().year;
  if (year >= kFirstPromotionYear && year <= kLastPromotionYear) return Ok();
  return Refuse(column, name, YearOutOfRange(which, FormatDate(bound)));
}

}  // namespace

Status CheckPromotionDays(std::string_view days) {
  size_t at = 0;
  // The `<=` gives empty text, or the end after a trailing comma, one last pass with an empty
  // entry, which is accepted. When no comma is left, `comma` becomes the size, `at` moves one past
  // it and the loop ends.
  while (at <= days.size()) {
    const size_t comma = std::min(days.find(',', at), days.size());
    const std::string_view entry = text::TrimSpace(days.substr(at, comma - at));
    // With "1, 3,,5" the entries are 1, 3, an empty one and 5, and all pass. "10" is refused for
    // its length, although its first character is a valid day.
    if (!entry.empty() && !(entry.size() == 1 && entry[0] >= '1' && entry[0] <= '7')) {
      return Fail(fmt::format("el día de la semana «{}» no existe (de 1 = lunes a 7 = domingo)",
                              text::OneLine(entry, 40)));
    }
    at = comma + 1;
  }
  return Ok();
}

Status CheckPromotionTime(std::string_view text, bool end) {
  if (text.empty()) return Ok();
  // The order matters: the length is tested before the fixed positions are read, and Digits before
  // Number converts. "9:30" fails on length, "24:00" on the hour.
  if (text.size() == 5 && text[2] == ':' && Digits(text.substr(0, 2)) &&
      Digits(text.substr(3, 2)) && Number(text.substr(0, 2)) <= 23 &&
      Number(text.substr(3, 2)) <= 59) {
    return Ok();
  }
  return Fail(
      fmt::format("la hora de {} «{}» no es una hora (HH:MM)", end ? "fin" : "inicio", text));
}

// Goes from shape to year to existence, so each message names the most basic fault: "0000-01-01"
// is reported as out of range, not as a date that does not exist.
Status CheckPromotionDate(std::string_view text, bool end) {
  if (text.empty()) return Ok();
  const std::string_view which = end ? "fin" : "inicio";
  // The length comes first because the later tests read fixed positions. Position 10 is read only
  // when the text is longer than ten characters.
  const bool shaped = text.size() >= 10 && text[4] == '-' && text[7] == '-' &&
                      Digits(text.substr(0, 4)) && Digits(text.substr(5, 2)) &&
                      Digits(text.substr(8, 2)) &&
                      (text.size() == 10 || text[10] == ' ' || text[10] == 'T');
  if (!shaped) {
    return Fail(fmt::format("la fecha de {} «{}» no es una fecha (AAAA-MM-DD)", which, text));
  }
  const int year = Number(text.substr(0, 4));
  const int month = Number(text.substr(5, 2));
  const int day = Number(text.substr(8, 2));
  if (year < kFirstPromotionYear || year > kLastPromotionYear) {
    return Fail(YearOutOfRange(which, text.substr(0, 10)));
  }
  // A day that exists comes back unchanged from its day number.
  int64_t y = 0;
  // These start at zero, so a month such as 13, which skips the conversion below, cannot match and
  // is refused. For 2026-02-30 the day number falls two days past 28 February and reads back as 2
  // March, which differs from what was typed.
  int m = 0, d = 0;
  if (month >= 1 && month <= 12 && day >= 1 && day <= 31) {
    CivilFromDays(DaysFromCivil(year, month, day), y, m, d);
  }
  if (year < 1 || y != year || m != month || d != day) {
    return Fail(fmt::format("la fecha de {} «{}» no existe", which, text.substr(0, 10)));
  }
  return Ok();
}

// An unknown type also gives false, so false alone does not prove that the value is a percentage.
bool PromotionValueIsAmount(std::string_view type) {
  const TypeBounds* t = FindType(type);
  return t != nullptr && t->value == ValueKind::kAmount;
}

Status CheckPromotion(const domain::Promotion& p, std::string_view* column) {
  const TypeBounds* type = FindType(p.type);
  // The type is settled first because the value has no meaning without it: 5000 is refused as a
  // percentage but reads as $50 for a fixed amount.
  if (type == nullptr) {
    return Refuse(column, "type", fmt::format("el tipo de promoción «{}» no existe", p.type));
  }
  if (type->value == ValueKind::kPercent) {
    if (p.value < 0 || p.value > 100) {
      return Refuse(column, "value",
                    fmt::format("el porcentaje {} está fuera de rango (de 0 a 100)", p.value));
    }
  } else if (auto st = CheckAmount(column, "value", type->value_label, money::Amount(p.value));
             !st) {
    return st;
  }
  if (auto st = CheckQuantity(column, "buy_quantity", "la cantidad a comprar", p.buy_quantity); !st)
    return st;
  if (auto st = CheckQuantity(column, "get_quantity", "la cantidad con descuento", p.get_quantity);
      !st)
    return st;
  if (auto st = CheckAmount(column, "min_amount", "el monto mínimo", p.min_amount); !st) return st;
  if (auto st = CheckAmount(column, "max_discount", "el descuento máximo", p.max_discount); !st)
    return st;
  // The range is symmetric, so negative priorities are valid.
  if (p.priority < -kMaxPromotionPriority || p.priority > kMaxPromotionPriority) {
    return Refuse(column, "priority",
                  fmt::format("la prioridad {} está fuera de rango (de -{} a {})", p.priority,
                              kMaxPromotionPriority, kMaxPromotionPriority));
  }
  // Negative limits get their own message, apart from the one for too large a limit. Zero passes.
  if (p.usage_limit < 0) {
    return Refuse(column, "usage_limit",
                  fmt::format("el límite de usos {} no puede ser negativo", p.usage_limit));
  }
  if (p.usage_limit > kMaxPromotionUses) {
    return Refuse(column, "usage_limit",
                  fmt::format("el límite de usos {} está fuera de rango (máximo {})", p.usage_limit,
                              kMaxPromotionUses));
  }
  if (p.usage_limit_per_customer < 0) {
    return Refuse(column, "usage_limit_per_customer",
                  fmt::format("el límite de usos por cliente {} no puede ser negativo",
                              p.usage_limit_per_customer));
  }
  if (p.usage_limit_per_customer > kMaxPromotionUses) {
    return Refuse(column, "usage_limit_per_customer",
                  fmt::format("el límite de usos por cliente {} está fuera de rango (máximo {})",
                              p.usage_limit_per_customer, kMaxPromotionUses));
  }
  // The text checks know nothing of columns, so their message is passed through Refuse to name the
  // field.
  if (auto st = CheckPromotionTime(p.time_start, false); !st) {
    return Refuse(column, "time_start", st.error().Message());
  }
  if (auto st = CheckPromotionTime(p.time_end, true); !st) {
    return Refuse(column, "time_end", st.error().Message());
  }
  if (auto st = CheckPromotionDays(p.days_of_week); !st) {
    return Refuse(column, "days_of_week", st.error().Message());
  }
  if (auto st = CheckBoundYear(column, "valid_from", "inicio", p.valid_from); !st) return st;
  if (auto st = CheckBoundYear(column, "valid_until", "fin", p.valid_until); !st) return st;
  // Compared only when both bounds are set, since an unset one limits nothing. Equal bounds pass,
  // and the end is the column blamed.
  if (!p.valid_from.IsZero() && !p.valid_until.IsZero() && p.valid_until < p.valid_from) {
    return Refuse(column, "valid_until",
                  fmt::format("la fecha de fin «{}» es anterior a la de inicio «{}»",
                              FormatDate(p.valid_until), FormatDate(p.valid_from)));
  }
  return Ok();
}

}  // namespace pos::checkout
