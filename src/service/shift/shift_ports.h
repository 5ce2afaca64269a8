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
#include "printing/documents.h"
#include "service/shift/shift_report.h"

namespace pos::service {

// --- Printing ---------------------------------------------------------------------------------

// The printing package's own records of the report, filled from this service's figures.
using ShiftReportPaymentLine = printing::ShiftReportPaymentLine;
using ShiftReportProductLine = printing::ShiftReportProductLine;
using ShiftReportPrintData = printing::ShiftReportData;

// The branch a report names: the branch section, each of its name and address taken from the
// company section's branch fields when blank. The report screen and the printed report agree.
config::BranchConfig ReportBranch(const config::Config& cfg);

// The report's figures with the configuration's company, ReportBranch and terminal sections;
// the title is the report's own.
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
