#pragma once
// What a promotion may hold before it is stored. Every door that brings promotions in (the
// console's forms and its import, a restore, the catalogue pull, safety copies put back, an
// earlier installation's file) asks this one check: a percentage of 250 typed for 25 would sell
// a cart for $0, a negative amount would raise a price, and a date or time the engine cannot
// read would silently drop a bound.
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "domain/promotions.h"

namespace pos::checkout {

// The years a validity bound may name: a date a person types (0000-01-01 for 2000-01-01) or
// the engine computes (a year's validity added to 9999) is refused outside them.
inline constexpr int kFirstPromotionYear = 2000;
inline constexpr int kLastPromotionYear = 9999;
// The engine orders promotions by priority and counts their uses: no shop needs more than a
// million levels either way or more uses than units a shop holds, and past them a figure is a
// slip of the finger (or a 64-bit limit a form once saturated to).
inline constexpr int64_t kMaxPromotionPriority = 1'000'000;
inline constexpr int64_t kMaxPromotionUses = 1'000'000'000;

// A known type; a percentage 0 to 100; amounts, caps and minimums 0 to the sale ceiling;
// quantities 0 to the line ceiling; a priority within ± kMaxPromotionPriority; usage limits 0
// to kMaxPromotionUses; weekdays as
// CheckPromotionDays; times "HH:MM" within 00:00-23:59 or empty; validity bounds (when set)
// dated within the promotion years as their own zone reads them, the end not before the start.
// The first field out of bounds names itself in the error ("el porcentaje 250 está fuera de
// rango (de 0 a 100)"); its column goes to `column` when given.
Status CheckPromotion(const domain::Promotion& p, std::string_view* column = nullptr);

// Whether the engine reads a promotion of `type`'s value as an amount in hundredths (a fixed
// discount, a group, pack or second-unit price) rather than as a percentage.
bool PromotionValueIsAmount(std::string_view type);

// The weekdays a promotion holds, as the engine reads them: empty (every day) or numbers 1
// (Monday) to 7 (Sunday) joined by ",", blanks around each and empty entries aside. Error: "el
// día de la semana «9» no existe (de 1 = lunes a 7 = domingo)".
Status CheckPromotionDays(std::string_view days);

// A daily window end as stored: empty, or "HH:MM" within 00:00-23:59. `end` picks the label
// ("la hora de fin" or "la hora de inicio").
Status CheckPromotionTime(std::string_view text, bool end);

// A validity bound as typed or stored: empty (no bound), or a date that exists written
// "AAAA-MM-DD" within the promotion years, optionally followed by a time of day (" 15:04:05…"
// or "T15:04:05…"). Errors: "la fecha de fin «2026-02-30» no existe", "la fecha de inicio
// «mañana» no es una fecha (AAAA-MM-DD)", "la fecha de inicio «0000-01-01» está fuera de rango
// (de 2000 a 9999)".
Status CheckPromotionDate(std::string_view text, bool end);

}  // namespace pos::checkout
