/*
 * Converts shifts, cashiers and shift reports into the models the shift templates read. Dates
 * become ready text and money becomes its raw Value(), leaving the templates no domain types to
 * handle. ShiftReportModel serves the closing form as well as the finished report, so for a shift
 * still open it first works out the expected cash through LiveCashFigures.
 */
#include "handler/till/shift/shift_view.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/json.h"
#include "base/text.h"
#include "core/checkout/tender.h"
#include "handler/common/view/funcs.h"
#include "service/shift/shift_ports.h"

namespace pos::handler {

std::string FormatDayMonthYearTime(const Time& t) {
  // A zero time means not set and gives an empty text instead of a made-up date; the two
  // formatters below do the same.
  if (t.IsZero()) return "";
  Civil c = t.ToCivil();
  return fmt::format("{:02d}/{:02d}/{:04d} {:02d}:{:02d}", c.day, c.month, c.year, c.hour,
                     c.minute);
}

std::string FormatDayMonthYear(const Time& t) {
  if (t.IsZero()) return "";
  Civil c = t.ToCivil();
  return fmt::format("{:02d}/{:02d}/{:04d}", c.day, c.month, c.year);
}

std::string FormatClock(const Time& t) {
  if (t.IsZero()) return "";
  Civil c = t.ToCivil();
  return fmt::format("{:02d}:{:02d}:{:02d}", c.hour, c.minute, c.second);
}

// Seconds are cut off and hours are not grouped into days: 125 minutes gives "2h 5m", 45 seconds
// "0m" and 26 hours "26h 0m".
std::string FormatShiftDuration(Duration d) {
  int64_t hours = d.ns / Duration::kHour;
  int64_t minutes = (d.ns / Duration::kMinute) % 60;
  if (hours <= 0) return fmt::format("{}m", minutes);
  return fmt::format("{}h {}m", hours, minutes);
}

view::Model ShiftModel(const domain::Shift& s, const std::string& cashier_name) {
  view::Model m = view::Model::object();
  m["ID"] = s.id;
  m["CashierID"] = s.cashier_id;
  // A blank name falls back to the cashier's id, so the shift still shows who it belongs to.
  m["CashierName"] = text::TrimSpace(cashier_name).empty() ? s.cashier_id : cashier_name;
  m["Status"] = s.status;
  m["IsOpen"] = s.status == domain::kShiftStatusOpen;
  m["OpeningCash"] = s.opening_cash.Value();
  m["ClosingCash"] = s.closing_cash.Value();
  m["ExpectedCash"] = s.expected_cash.Value();
  m["TotalSales"] = s.total_sales.Value();
  m["TotalTransactions"] = s.total_transactions;
  m["OpenedAt"] = FormatDayMonthYearTime(s.opened_at);
  m["OpenedDate"] = FormatDayMonthYear(s.opened_at);
  m["OpenedClock"] = FormatClock(s.opened_at);
  // closed_at is empty until there is a closing time, so it must be tested before it is read.
  m["ClosedAt"] = s.closed_at ? FormatDayMonthYearTime(*s.closed_at) : std::string();
  m["Notes"] = s.notes;
  return m;
}

view::Model CashierOptionsModel(const std::vector<domain::Cashier>& cashiers,
                                const std::string& selected_id) {
  view::Model list = view::Model::array();
  for (const auto& c : cashiers) {
    list.push_back({{"ID", c.id},
                    {"Name", c.name},
                    {"Selected", !selected_id.empty() && c.id == selected_id}});
  }
  return list;
}

namespace {

// Expected cash and difference as the closing will write them.
struct CashFigures {
  money::Amount expected;
  money::Amount difference;
};

// For an open shift, expected cash is the opening cash plus the actual amount of the first cash
// row, and the difference is closing cash less that. Opening 20000, cash sales 35000 and closing
// 54000 give 55000 expected and a difference of -1000. A closed shift, a report with no cash row
// or a sum that overflows keeps the stored pair, so the two figures always come from the same
// source.
CashFigures LiveCashFigures(const service::ShiftReportData& r) {
  CashFigures stored{r.ExpectedCash, r.CashDifference};
  if (r.Shift.status != domain::kShiftStatusOpen) return stored;
  for (const auto& p : r.PaymentSummaries) {
    if (!checkout::IsCashPayment(p.Method)) continue;
    auto expected = r.OpeningCash.CheckedAdd(p.Actual);
    if (!expected) return stored;
    auto difference = r.ClosingCash.CheckedSub(*expected);
    if (!difference) return stored;
    return {*expected, *difference};
  }
  return stored;
}

}  // namespace

view::Model ShiftReportModel(const service::ShiftReportData& r) {
  CashFigures cash = LiveCashFigures(r);
  view::Model m = view::Model::object();
  m["Kind"] = r.ReportKind;
  m["Title"] = r.ReportTitle;
  // An open shift's X: figures so far, with nothing declared and no difference to show.
  m["IsX"] = service::IsOpenShiftReport(r);
  m["ShiftID"] = r.Shift.id;
  m["CashierName"] = r.CashierName;
  m["OpenedAt"] = FormatDayMonthYearTime(r.OpenedAt);
  m["ClosedAt"] = FormatDayMonthYearTime(r.ClosedAt);
  m["FirstFolio"] = r.FirstFolio;
  m["LastFolio"] = r.LastFolio;
  m["TicketCount"] = r.TicketCount;
  // In electronic-boleta mode the till's numbers are the sales', the boletas the service's.
  m["TillNumbers"] = !r.BoletasKnown;
  m["BoletaNumbers"] = r.BoletasKnown;
  // A folio of 0 or less means there is none and shows as "-".
  m["FirstBoleta"] = r.FirstBoleta > 0 ? std::to_string(r.FirstBoleta) : "-";
  m["LastBoleta"] = r.LastBoleta > 0 ? std::to_string(r.LastBoleta) : "-";
  m["BoletasIssued"] = r.BoletasIssued;
  m["BoletasPending"] = r.BoletasPending;
  m["TicketAverage"] = r.TicketAverage.Value();
  m["TotalSales"] = r.TotalSales.Value();
  m["OpeningCash"] = r.OpeningCash.Value();
  m["ClosingCash"] = r.ClosingCash.Value();
  m["ExpectedCash"] = cash.expected.Value();
  m["Difference"] = cash.difference.Value();
  view::Model payments = view::Model::array();
  for (const auto& p : r.PaymentSummaries) {
    // FieldName has to match kShiftDeclaredFieldPrefix plus the method, which is what
    // ParseDeclaredPaymentAmounts looks up. If the two differ, the typed amount is taken as blank
    // and goes undeclared.
    payments.push_back({{"Method", p.Method},
                        {"Label", p.Label},
                        {"FieldName", "payment_declared_" + p.Method},
                        {"Actual", p.Actual.Value()},
                        {"Declared", p.Declared.Value()},
                        {"Difference", p.Difference.Value()},
                        {"Percent", fmt::format("{:.1f}", p.Percent)}});
  }
  m["Payments"] = std::move(payments);
  view::Model refs = view::Model::array();
  for (const auto& code : r.ReferenceCodes) refs.push_back(code);
  // Must be set before refs is moved into the model on the next line.
  m["HasReferences"] = !refs.empty();
  m["References"] = std::move(refs);
  view::Model top = view::Model::array();
  // Numbering starts at 1 and follows the order of TopProducts, which is not sorted here.
  int64_t position = 0;
  for (const auto& p : r.TopProducts) {
    top.push_back({{"Position", ++position},
                   {"Name", p.ProductName},
                   {"Quantity", p.Quantity},
                   {"Total", p.Total.Value()}});
  }
  m["TopProducts"] = std::move(top);
  // Notes made only of spaces become empty; other notes keep their text untrimmed.
  m["Notes"] = std::string(text::TrimSpace(r.Notes)).empty() ? std::string() : r.Notes;
  return m;
}

view::Model ShiftReportConfigModel(const config::Config& cfg) {
  // The branch comes from ReportBranch and not straight from cfg.branch, so this page follows the
  // service's choice of branch.
  const config::BranchConfig branch = service::ReportBranch(cfg);
  return {{"Company", {{"Name", cfg.company.name}, {"TaxID", cfg.company.tax_id}}},
          {"Branch", {{"Name", branch.name}, {"Address", branch.address}}},
          {"Terminal", {{"ID", cfg.terminal.id}, {"Name", cfg.terminal.name}}}};
}

}  // namespace pos::handler
