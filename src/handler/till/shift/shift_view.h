#pragma once
// The view models of the shift screens. Dates are written here in the forms the screens show
// (day/month/year), money passes as hundredths for the x-money modifier.
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "config/config.h"
#include "domain/people.h"
#include "domain/shifts.h"
#include "handler/common/view/view.h"
#include "service/shift/shift_report.h"

namespace pos::handler {

// "05/03/2024 14:07", "05/03/2024", "14:07:09" in the value's own offset; "" for the zero time.
std::string FormatDayMonthYearTime(const Time& t);
std::string FormatDayMonthYear(const Time& t);
std::string FormatClock(const Time& t);
// "45m", "2h 5m": whole hours, then the minutes left over (both cut toward zero).
std::string FormatShiftDuration(Duration d);

// `cashier_name` is shown as the shift's cashier ("CashierName"); the id when it is blank.
view::Model ShiftModel(const domain::Shift& s, const std::string& cashier_name = "");
view::Model CashierOptionsModel(const std::vector<domain::Cashier>& cashiers,
                                const std::string& selected_id);
// The figures of one report. For a shift that is still open the stored expected cash is only
// written at closing, so it is worked out live here: opening cash plus the cash taken.
view::Model ShiftReportModel(const service::ShiftReportData& r);
// The shop's header lines of the printed report; nothing secret.
view::Model ShiftReportConfigModel(const config::Config& cfg);

}  // namespace pos::handler
