/*
 * Turns a stored promotion type into its Spanish label by a linear search of a fixed table,
 * falling back to the stored text itself.
 */
#include "domain/enums.h"

#include <array>
#include <utility>

namespace pos::domain {

std::string TypeLabel(std::string_view type) {
  // The size must match the number of rows: a larger one would leave blank pairs at the end, and
  // an empty type would match those.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kLabels{{
      {kPromotionPercentage, "Descuento %"},
      {kPromotionFixedAmount, "Descuento $"},
      {kPromotionBuyXGetY, "Lleva X paga Y (2x1)"},
      {kPromotionNForPrice, "N x precio fijo"},
      {kPromotionPackPrice, "Pack a precio fijo"},
      {kPromotionSecondUnitPrice, "2ª unidad a precio"},
      {kPromotionQuantityDiscount, "Por cantidad"},
      {kPromotionPromoCode, "Código de descuento"},
      {kPromotionPaymentMethod, "Por forma de pago"},
      {kPromotionCustomer, "Descuento cliente"},
      {kPromotionDayOfWeek, "Día de la semana"},
      {kPromotionTimeRange, "Happy hour"},
  }};
  for (const auto& [value, label] : kLabels) {
    if (type == value) return std::string(label);
  }
  return std::string(type);
}

}  // namespace pos::domain
