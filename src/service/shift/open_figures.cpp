// The open shifts' figures as lists show them, from the one count of the shift report.
#include "base/log.h"
#include "service/shift/shift_service.h"

namespace pos::service {

void ShiftService::ShowOpenFigures(std::vector<domain::Shift>& shifts) {
  for (domain::Shift& shift : shifts) {
    if (shift.status != domain::kShiftStatusOpen) continue;
    auto report = BuildShiftReport(shift.id);
    if (!report) {
      log::Printf("[shift] no se pudo contar las ventas de la jornada {}: {}", shift.id,
                  report.error().Message());
      continue;
    }
    shift.total_sales = report->TotalSales;
    shift.total_transactions = report->TicketCount;
    shift.expected_cash = report->ExpectedCash;
  }
}

}  // namespace pos::service
