#pragma once
// What the promotions panel shows for each active promotion, and the manual discount a cashier
// types, worked out without any service so each rule can be checked on its own.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/money/amount.h"
#include "domain/promotions.h"
#include "service/promo/promotion_types.h"

namespace pos::handler {

inline constexpr char kPromoStatusManual[] = "manual";
inline constexpr char kPromoStatusAuto[] = "auto";
inline constexpr char kPromoStatusCode[] = "code";
inline constexpr char kPromoStatusIneligible[] = "ineligible";

struct PromoRow {
  domain::Promotion promo;
  std::string status;
  // A manual promotion switched on for this cart, or a "code" one the cart takes through its
  // code.
  bool applied = false;
  money::Amount discount;  // what it saves on the current cart
  std::string reason;      // why a promotion the cart could earn was left out; empty: none
};

// The promotions whose validity window holds `now` (an unset bound does not limit).
std::vector<domain::Promotion> InValidityWindow(const std::vector<domain::Promotion>& promos,
                                                const Time& now);

// What the cart takes through its code comes first (applied, whatever the promotion's type or
// mode), then manual, then what the cart earns automatically, then codes to apply; the rest
// cannot apply. `taken_by_code`: what the cart's code grants, by promotion.
std::vector<PromoRow> BuildPromoRows(
    const std::vector<domain::Promotion>& kept,
    const std::map<std::string, money::Amount>& auto_savings,
    const std::map<std::string, money::Amount>& code_savings,
    const std::vector<std::string>& manual_ids,
    const std::map<std::string, money::Amount>& taken_by_code = {});

// The panel's "No aplica" with the rule that gave the turn to another promotion.
std::string PassedOverText(const service::PassedOver& passed);
// Sets the reason of each row the selection passed over (rows of other promotions unchanged).
void MarkPassedOver(std::vector<PromoRow>& rows, const std::vector<service::PassedOver>& passed);

// "El código X no aplica a este carro: " and which of the promotion's own conditions leaves
// the sale out.
std::string CodeRefusalText(const std::string& code, const domain::Promotion& promo,
                            service::UnmetCondition unmet);

// Texts of a panel row.
std::string PromoTypeText(const domain::Promotion& p);      // "2x1" or the type's label
std::string PromoValueText(const domain::Promotion& p);     // "$1.000", "15%" or "-"
std::string PromoTimeText(const domain::Promotion& p);      // "15:00-18:00" or ""
std::string PromoValidityText(const domain::Promotion& p);  // "01/03/26 → 31/03/26" or ""
std::string ShortDate(const Time& t);                       // "05/03/26"; "" for the zero time

// Refusals of the manual discount form (a value that does not read is refused as
// screen::FigureRefusal words it, at the field "Valor").
inline constexpr char kDiscountInvalidType[] = "Tipo de descuento no válido";
inline constexpr char kDiscountEmptyCart[] = "Carrito vacío";

// The discount a cashier's form gives on `subtotal`: "fixed" whole pesos as typed at the till
// ("1.500", "$1.500") up to the sale ceiling, or "percentage" 0 to 100 ("10", "10%"), rounded
// half away from zero; both bounded by the subtotal. A blank value is $0 (the discount comes
// off); anything else that does not read is refused, never taken as $0. The error is the
// message to show.
Result<money::Amount> ManualDiscountAmount(std::string_view type, std::string_view value,
                                           money::Amount subtotal);

}  // namespace pos::handler
