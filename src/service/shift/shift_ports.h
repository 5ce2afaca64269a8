#pragma once
// What the shift service calls outside itself: the ticket printer of the Z report, the e-mail
// notices of opening and closing, and storage that writes a closing atomically. Each is
// optional; the service works without them.
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "config/config.h"
#include "domain/money/amount.h"
#include "domain/shifts.h"
#include "service/shift/shift_report.h"

namespace pos::service {

// --- Printing ---------------------------------------------------------------------------------

struct ShiftReportPaymentLine {
  std::string Label;
  money::Amount Declared;
  money::Amount Actual;
  double Percent = 0;
};

struct ShiftReportProductLine {
  std::string ProductName;
  int64_t Quantity = 0;
  money::Amount Total;
};

// The report as the ticket printer lays it out, with the shop's own header sections.
struct ShiftReportPrintData {
  config::CompanyConfig Company;
  config::BranchConfig Branch;
  config::TerminalConfig Terminal;
  std::string Title;
  std::string CashierName;
  Time OpenedAt;
  Time ClosedAt;
  int64_t FirstFolio = 0;
  int64_t LastFolio = 0;
  int64_t TicketCount = 0;
  money::Amount TicketAvg;
  money::Amount TotalSales;
  money::Amount OpeningCash;
  money::Amount ExpectedCash;
  money::Amount ClosingCash;
  money::Amount Difference;
  std::vector<ShiftReportPaymentLine> Payments;
  std::vector<std::string> References;
  std::vector<ShiftReportProductLine> TopProducts;
  std::string Notes;
};

// The report's figures with the configuration's company, branch and terminal sections; the
// title is the report's own.
ShiftReportPrintData ToPrintData(const ShiftReportData& report, const config::Config& cfg);

class ShiftReportPrinter {
 public:
  virtual ~ShiftReportPrinter() = default;
  // Prints nothing and succeeds when printing is disabled in the configuration.
  virtual Status PrintShiftReport(const ShiftReportPrintData& report) = 0;
};

// --- Notices ----------------------------------------------------------------------------------

struct ShiftOpenData {
  std::string ShiftID;
  std::string CashierName;
  Time OpenedAt;
  money::Amount OpeningCash;
};

class ShiftNotifier {
 public:
  virtual ~ShiftNotifier() = default;
  // Both return at once; the e-mail goes out on a background task that only logs its failures.
  virtual void NotifyShiftOpen(const ShiftOpenData& data) = 0;
  // Null when the report could not be built: then nothing is sent.
  virtual void NotifyShiftClose(std::shared_ptr<const ShiftReportData> report) = 0;
  // Sends on the caller's thread and returns the sending failure.
  virtual Status SendShiftCloseEmailNow(const ShiftReportData& report) = 0;
};

// --- Atomic closing ---------------------------------------------------------------------------

// Storage that writes a shift's closing figures and its cash declarations in one transaction:
// both land or neither does. An empty list closes the shift alone.
class ShiftCloseStore {
 public:
  virtual ~ShiftCloseStore() = default;
  virtual Status CloseWithDeclarations(
      const domain::Shift& closed,
      const std::vector<domain::ShiftPaymentDeclaration>& declarations) = 0;
};

}  // namespace pos::service
