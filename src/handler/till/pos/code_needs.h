#pragma once
// What a promotion code still needs before it grants anything, in the cashier's words: the
// cart shows it beside a held code, and a refused code's answer names it.
#include <string>

#include "domain/promotions.h"
#include "service/promo/promotion_types.h"

namespace pos::handler {

// "requiere una compra mínima de $2.000", "vale solo los días Lun", ...
std::string CodeNeedsText(const domain::Promotion& promo, service::UnmetCondition unmet);
// Beside a held code whose promotion is no longer active.
inline constexpr char kCodeNoLongerValid[] = "ya no es válido";

}  // namespace pos::handler
