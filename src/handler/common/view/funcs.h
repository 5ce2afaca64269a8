#pragma once
// The template function map in C++ form. The one-value formatters also back the template
// modifiers of view.h; the others are for computing view models.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "domain/money/amount.h"

namespace pos::view {

// "$1.200", "-$1.500", "$0" for -50.
std::string MoneyFmt(money::Amount a);
// Whole pesos, truncated toward zero (120050 -> 1200).
int64_t RawMoney(money::Amount a);
// "0 barras", "0.5 barras", "1 barra", "2 barras".
std::string BaseBarsFmt(int64_t units);
// "" for 0 or less, "2", "1.5".
std::string BaseBarsInput(int64_t units);
// The Spanish label of a promotion type; unknown types unchanged.
std::string PromoTypeLabel(std::string_view type);
// "1, 2, 3"; "" for none.
std::string IntsCSV(const std::vector<int64_t>& values);
// "2006-01-02" / "2006-01-02 15:04" in the value's own offset; "" for the zero time.
std::string FormatDate(const Time& t);
std::string FormatDateTime(const Time& t);
// "05/03/2024" and "14:07:09" (or "14:07") in the value's own offset, as screens and sheets
// show stored times.
std::string DayMonthYear(const Time& t);
std::string ClockTime(const Time& t, bool seconds);
// Shortest plain decimal that reads back the same: 1.15 -> "1.15", 2 -> "2".
std::string QtyFmt(double q);
// "1, 3,7" -> "Lun,Mié,Dom"; "1,9,x" -> "Lun,9,x".
std::string DaysOfWeekLabel(std::string_view days);
bool HasPrefix(std::string_view s, std::string_view prefix);

// The label of a payment-method code for x-payment-label; the code itself when unknown. The
// payment-method catalogue installs its look-up at start-up.
using PaymentLabeler = std::function<std::string(std::string_view code)>;
void SetPaymentLabeler(PaymentLabeler labeler);
std::string PaymentLabel(std::string_view code);

}  // namespace pos::view
