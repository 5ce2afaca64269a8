/*
 * Copies a finished report and the configuration's sections into the printing record; no figure is
 * counted again here, so the paper agrees with the report it was given.
 */
#include "service/shift/shift_ports.h"

namespace pos::service {

config::BranchConfig ReportBranch(const config::Config& cfg) {
  config::BranchConfig branch = cfg.branch;
  // Name and address fall back separately: a branch with a name but no address keeps its name and
  // takes just the address from the company section.
  if (branch.name.empty()) branch.name = cfg.company.branch_name;
  if (branch.address.empty()) branch.address = cfg.company.branch_address;
  return branch;
}

ShiftReportPrintData ToPrintData(const ShiftReportData& report, const config::Config& cfg) {
  ShiftReportPrintData p;
  p.Company = cfg.company;
  p.Branch = ReportBranch(cfg);
  p.Terminal = cfg.terminal;
  p.Title = report.ReportTitle;
  p.CashierName = report.CashierName;
  p.OpenedAt = report.OpenedAt;
  p.ClosedAt = report.ClosedAt;
  p.FirstFolio = report.FirstFolio;
  p.LastFolio = report.LastFolio;
  p.TicketCount = report.TicketCount;
  p.BoletasKnown = report.BoletasKnown;
  p.FirstBoleta = report.FirstBoleta;
  p.LastBoleta = report.LastBoleta;
  p.BoletasIssued = report.BoletasIssued;
  p.BoletasPending = report.BoletasPending;
  p.TicketAvg = report.TicketAverage;
  p.TotalSales = report.TotalSales;
  p.OpeningCash = report.OpeningCash;
  p.ExpectedCash = report.ExpectedCash;
  p.ClosingCash = report.ClosingCash;
  p.Difference = report.CashDifference;
  for (const auto& s : report.PaymentSummaries) {
    // Filled by position: Label, Declared, Actual, Percent must keep the order of the printing
    // record's members, or declared and actual amounts would trade places.
    p.Payments.push_back(ShiftReportPaymentLine{s.Label, s.Declared, s.Actual, s.Percent});
  }
  p.References = report.ReferenceCodes;
  for (const auto& t : report.TopProducts) {
    p.TopProducts.push_back(ShiftReportProductLine{t.ProductName, t.Quantity, t.Total});
  }
  p.Notes = report.Notes;
  return p;
}

}  // namespace pos::service
