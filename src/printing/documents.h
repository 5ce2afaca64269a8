#pragma once
// The records of the documents printed besides the receipt: the kitchen order, the card
// voucher and the shift's closing report, and the printer roles the post-checkout hooks use.
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "config/config.h"
#include "domain/money/amount.h"
#include "domain/sales.h"

namespace pos::printing {

// The kitchen order ("comanda"): what to prepare, no prices.
struct CommandaData {
  int64_t order_number = 0;  // the sale's folio number
  std::vector<domain::SaleItem> items;
  std::string terminal;
  std::string cashier;  // carried with the order; the layout does not show it
  Time created_at;
  std::string notes;
};

// A card terminal's voucher, reprinted as a document of its own.
struct VoucherData {
  std::string title;  // "COMPROBANTE" when empty
  std::vector<std::string> lines;
};

// Shift report records. Field names follow the shift service's report record, whose figures
// they carry unchanged.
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

struct ShiftReportData {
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
  // Electronic-boleta mode: the provider's folios of the boletas issued for the shift's sales
  // and the sales still without one; known only when the report could read them.
  bool BoletasKnown = false;
  int64_t FirstBoleta = 0;
  int64_t LastBoleta = 0;
  int64_t BoletasIssued = 0;
  int64_t BoletasPending = 0;
  money::Amount TicketAvg;
  money::Amount TotalSales;
  money::Amount OpeningCash;
  money::Amount ExpectedCash;
  money::Amount ClosingCash;
  money::Amount Difference;  // counted less expected
  std::vector<ShiftReportPaymentLine> Payments;
  std::vector<std::string> References;
  std::vector<ShiftReportProductLine> TopProducts;
  std::string Notes;
};

// Printer roles; Printer plays all of them. Each sends nothing and succeeds when printing is
// disabled or there is no configuration.
class VoucherPrinter {
 public:
  virtual ~VoucherPrinter() = default;
  virtual Status PrintVoucher(const VoucherData& data) const = 0;
};

class ComandaPrinter {
 public:
  virtual ~ComandaPrinter() = default;
  virtual Status PrintComanda(const CommandaData& data) const = 0;
};

class CashDrawerOpener {
 public:
  virtual ~CashDrawerOpener() = default;
  virtual Status OpenCashDrawer() const = 0;
};

}  // namespace pos::printing
