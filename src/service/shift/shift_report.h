#pragma once
// The figures of one shift, built on demand from the stored shift, its sales, lines, payments
// and declarations, and never stored. Screens, the printed Z report and the closing e-mail all
// read this one record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "domain/enums.h"
#include "domain/money/amount.h"
#include "domain/shifts.h"

namespace pos::service {

inline constexpr std::string_view kReportKindShiftClose = "cierre_jornada";
inline constexpr std::string_view kReportKindDailyZ = "cierre_diario_z";
inline constexpr std::string_view kReportTitleShiftClose = "Cierre de Jornada";
inline constexpr std::string_view kReportTitleDailyZ = "Cierre Diario Z";
// The report of a shift still open: its figures so far, nothing declared and no difference.
inline constexpr std::string_view kReportKindOpenX = "informe_x";
inline constexpr std::string_view kReportTitleOpenX = "Informe X (jornada abierta)";

struct ShiftPaymentSummary {
  domain::PaymentMethod Method;
  std::string Label;
  money::Amount Actual;      // taken by the system, change already given back
  money::Amount Declared;    // counted by the cashier at closing; 0 when none
  money::Amount Difference;  // Declared - Actual
  double Percent = 0;        // share of the shift's sales, in percent
};

// The least a cashier may declare for a method at the close, in whole pesos: 0, or the figure the
// closing form fills in (Actual in whole pesos) when that is lower, as old or restored sales
// can leave it. The form's field and the close itself hold this one floor.
int64_t DeclaredFloorPesos(money::Amount actual);
// The refusal of a declared amount below `floor_pesos`, in the closing form's own words: "El
// monto no puede ser menor que -$2.800", or "El monto no puede ser negativo" for a floor of 0.
std::string DeclaredBelowFloorMessage(int64_t floor_pesos);

struct ShiftProductSummary {
  std::string ProductName;
  int64_t Quantity = 0;
  money::Amount Total;
};

// An open shift's report is its X (kReportKindOpenX): ClosedAt is the time of building, and
// ClosingCash and CashDifference are 0, since nothing has been counted.
struct ShiftReportData {
  std::string ReportKind;
  std::string ReportTitle;
  domain::Shift Shift;
  std::string CashierName;
  Time OpenedAt;
  Time ClosedAt;  // the time of building while the shift is open
  int64_t FirstFolio = 0;
  int64_t LastFolio = 0;
  int64_t TicketCount = 0;
  // The boletas the tax-document service issued for the shift's sales (their folios, not the
  // till's) and the sales still without one; filled only when the service reads them.
  bool BoletasKnown = false;
  int64_t FirstBoleta = 0, LastBoleta = 0;  // 0 and 0 when none was issued
  int64_t BoletasIssued = 0;
  int64_t BoletasPending = 0;
  money::Amount TicketAverage;  // rounded toward zero
  money::Amount TotalSales;
  money::Amount OpeningCash;
  money::Amount ClosingCash;
  money::Amount ExpectedCash;
  money::Amount CashDifference;  // ClosingCash - ExpectedCash: positive means surplus
  std::vector<ShiftPaymentSummary> PaymentSummaries;  // active catalogue methods, in order
  std::vector<std::string> ReferenceCodes;            // distinct, ascending byte order
  std::vector<ShiftProductSummary> TopProducts;       // at most kTopProductCount, best first
  std::string Notes;
};

inline constexpr size_t kTopProductCount = 10;

// Whether the report is an open shift's X (BuildShiftReport gives every open shift's report
// that kind and title).
bool IsOpenShiftReport(const ShiftReportData& report);
// The daily report asked for: a closed shift's report becomes its Z; an open shift's stays its X,
// since a Z would read the figures so far as the day's close.
void AsDailyZ(ShiftReportData& report);

}  // namespace pos::service
