// The shift's figures, gathered from the stored records on demand.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "base/text.h"
#include "domain/errors.h"
#include "domain/payment_catalog.h"
#include "domain/status_labels.h"
#include "service/shift/figures_internal.h"
#include "service/shift/shift_service.h"

namespace pos::service {

using shift_internal::AddNetPayment;
using shift_internal::AddTo;
using shift_internal::Difference;

namespace {

// Lines of one product summed; the key is the trimmed name, or the product id without a name.
Result<std::vector<ShiftProductSummary>> TopProducts(const std::vector<domain::SaleItem>& items) {
  // `index` holds each key's position in `products`, so a repeated product adds to its first
  // entry. Keys keep their case: two spellings that differ in case stay two products.
  std::vector<ShiftProductSummary> products;
  std::map<std::string, size_t, std::less<>> index;
  for (const auto& item : items) {
    std::string key(text::TrimSpace(item.product_name));
    if (key.empty()) key = item.product_id;
    auto [it, added] = index.try_emplace(key, products.size());
    if (added) products.push_back(ShiftProductSummary{key, 0, {}});
    ShiftProductSummary& p = products[it->second];
    AddTo(p.Quantity, item.quantity);
    AddTo(p.Total, item.total);
  }
  // Names are lowered once, not in every comparison, and positions are sorted so that `lower` and
  // `products` stay aligned.
  std::vector<std::string> lower;
  lower.reserve(products.size());
  std::vector<size_t> order(products.size());
  for (size_t i = 0; i < products.size(); ++i) {
    order[i] = i;
    lower.push_back(text::ToLower(products[i].ProductName));
  }
  // Best quantity first, then larger total, then name without regard to case: 5 units for 1,000
  // rank above 3 units for 9,000. Full ties keep the order of first appearance.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const auto& pa = products[a];
    const auto& pb = products[b];
    if (pa.Quantity != pb.Quantity) return pa.Quantity > pb.Quantity;
    if (pa.Total != pb.Total) return pa.Total > pb.Total;
    return lower[a] < lower[b];
  });
  std::vector<ShiftProductSummary> top;
  for (size_t i = 0; i < order.size() && top.size() < kTopProductCount; ++i) {
    top.push_back(std::move(products[order[i]]));
  }
  return top;
}

}  // namespace

// Both CloseShift and BuildShiftReport count through here. One sale whose payments cannot be read
// fails the whole count, since a partial sum would pass for a complete one. Cash of 10,000 with
// 2,000 change adds 8,000 to its method.
Result<ShiftService::Takings> ShiftService::TakingsOf(const std::vector<domain::Sale>& sales) {
  Takings out;
  for (const auto& sale : sales) {
    auto payments = deps_.payments->GetBySale(sale.id);
    if (!payments) return Fail("getting payments", payments.error());
    for (const auto& p : *payments) {
      AddNetPayment(out.by_method[p.method], p.amount, p.change_given);
      std::string_view ref = text::TrimSpace(p.reference);
      if (!ref.empty()) out.references.emplace(ref);
    }
  }
  return out;
}

// Gone means switched off or no row. Any other read failure counts as still there, so a storage
// fault does not label a cashier as removed.
bool CashierGone(const Result<domain::Cashier>& cashier) {
  return cashier ? !cashier->is_active : cashier.error().Is(domain::ErrNoRows());
}

// An Actual of 5,000 pesos gives a floor of 0; one of -2,800 gives -2,800.
int64_t DeclaredFloorPesos(money::Amount actual) {
  return std::min<int64_t>(0, actual.Pesos());
}

std::string DeclaredBelowFloorMessage(int64_t floor_pesos) {
  if (floor_pesos >= 0) return "El monto no puede ser negativo";
  return "El monto no puede ser menor que " + money::Amount::FromPesos(floor_pesos).CLPString();
}

// The plain id is the last resort, for a cashier who cannot be read or whose name is blank.
std::string ShiftService::CashierNameForShift(const domain::Shift& shift) {
  auto cashier = deps_.cashiers->GetByID(shift.cashier_id);
  if (CashierGone(cashier)) return domain::RemovedCashierLabel(shift.cashier_id);
  if (cashier && !text::TrimSpace(cashier->name).empty()) return cashier->name;
  return shift.cashier_id;
}

bool ShiftService::CashierRemoved(const domain::Shift& shift) {
  if (!deps_.cashiers) return false;
  return CashierGone(deps_.cashiers->GetByID(shift.cashier_id));
}

Status ShiftService::MaySellIn(const domain::Shift& shift) {
  if (CashierRemoved(shift)) return Fail(kShiftCashierRemovedMessage);
  return Ok();
}

Result<ShiftReportData> ShiftService::BuildShiftReport(const std::string& shift_id) {
  auto shift = deps_.shifts->GetByID(shift_id);
  if (!shift) return Fail("getting shift", shift.error());
  auto sales = deps_.sales->GetByShift(shift->id);
  if (!sales) return Fail("getting shift sales", sales.error());
  auto items = deps_.sale_items->GetByShift(shift->id);
  if (!items) return Fail("getting shift items", items.error());

  ShiftReportData r;
  // The closing form shows these figures and the closing checks against them: one computation.
  auto takings = TakingsOf(*sales);
  if (!takings) return std::unexpected(takings.error());
  const auto& taken = takings->by_method;
  r.ReferenceCodes.assign(takings->references.begin(), takings->references.end());

  std::map<std::string, money::Amount, std::less<>> declared;
  if (deps_.shift_payments) {
    // Unreadable declarations do not fail the report, unlike sales, lines and payments: Declared
    // then stays 0 for each method.
    if (auto rows = deps_.shift_payments->GetByShift(shift->id)) {
      for (const auto& d : *rows) declared[d.method] = d.declared_amount;
    }
  }

  auto top = TopProducts(*items);
  if (!top) return Fail(top.error());
  r.TopProducts = std::move(*top);

  for (size_t i = 0; i < sales->size(); ++i) {
    const auto& sale = (*sales)[i];
    AddTo(r.TotalSales, sale.total);
    // The first sale sets both ends; the initial 0 would otherwise win as the lowest folio.
    if (i == 0 || sale.folio_number < r.FirstFolio) r.FirstFolio = sale.folio_number;
    if (i == 0 || sale.folio_number > r.LastFolio) r.LastFolio = sale.folio_number;
  }
  r.TicketCount = static_cast<int64_t>(sales->size());
  // Electronic-boleta mode: the service numbers the boletas, apart from the till's numbers.
  const auto cfg = deps_.config ? deps_.config->Current() : nullptr;
  if (deps_.issued_boleta && cfg && cfg->dte.ElectronicBoletas()) {
    r.BoletasKnown = true;
    for (const auto& sale : *sales) {
      const int64_t folio = deps_.issued_boleta(sale.id);
      // Zero or less stands for a sale without a boleta: it counts as pending and stays out of the
      // range.
      if (folio <= 0) {
        ++r.BoletasPending;
        continue;
      }
      // The counter doubles as the first-time test, so it has to grow after both comparisons.
      if (r.BoletasIssued == 0 || folio < r.FirstBoleta) r.FirstBoleta = folio;
      if (r.BoletasIssued == 0 || folio > r.LastBoleta) r.LastBoleta = folio;
      ++r.BoletasIssued;
    }
  }
  // Guards the division for a shift without sales; the integer division drops the remainder, so a
  // Value of 10,000 over 3 sales gives 3,333.
  if (r.TicketCount > 0) r.TicketAverage = money::Amount(r.TotalSales.Value() / r.TicketCount);

  // The rows follow the catalogue, not the takings: a method nobody used still gets its row, with
  // zeros.
  for (const auto& entry : domain::PaymentMethods()) {
    ShiftPaymentSummary s;
    s.Method = entry.method;
    s.Label = entry.label;
    if (auto it = taken.find(entry.method); it != taken.end()) s.Actual = it->second;
    if (auto it = declared.find(entry.method); it != declared.end()) s.Declared = it->second;
    s.Difference = Difference(s.Declared, s.Actual);
    // With no positive total the share stays 0 and nothing is divided by zero; 2,500 out of 10,000
    // gives 25.
    if (r.TotalSales.IsPositive()) {
      s.Percent =
          static_cast<double>(s.Actual.Value()) * 100.0 / static_cast<double>(r.TotalSales.Value());
    }
    r.PaymentSummaries.push_back(std::move(s));
  }

  const money::Amount difference = Difference(shift->closing_cash, shift->expected_cash);

  const bool open = shift->status == domain::kShiftStatusOpen;
  r.ReportKind = std::string(open ? kReportKindOpenX : kReportKindShiftClose);
  r.ReportTitle = std::string(open ? kReportTitleOpenX : kReportTitleShiftClose);
  r.CashierName = CashierNameForShift(*shift);
  r.OpenedAt = shift->opened_at;
  r.ClosedAt = shift->closed_at ? *shift->closed_at : Time::Now();
  r.OpeningCash = shift->opening_cash;
  r.ClosingCash = shift->closing_cash;
  r.ExpectedCash = shift->expected_cash;
  // The stored figure is written at closing; until then the cash expected is counted as the
  // closing counts it: the opening cash and the cash taken, change given back.
  if (open) {
    // An open shift with 50,000 at opening, 10,000 in cash taken and 2,000 change given expects
    // 58,000.
    r.ExpectedCash = shift->opening_cash;
    if (auto it = taken.find(domain::kPaymentMethodCash); it != taken.end()) {
      AddTo(r.ExpectedCash, it->second);
    }
  }
  // Nothing is counted before the close: an open shift has no difference to show.
  r.CashDifference = open ? money::Amount() : difference;
  r.Notes = shift->notes;
  // Moved last, because the lines above still read the shift.
  r.Shift = std::move(*shift);
  return r;
}

bool IsOpenShiftReport(const ShiftReportData& report) {
  return report.ReportKind == kReportKindOpenX;
}

void AsDailyZ(ShiftReportData& report) {
  if (IsOpenShiftReport(report)) return;
  report.ReportKind = std::string(kReportKindDailyZ);
  report.ReportTitle = std::string(kReportTitleDailyZ);
}

}  // namespace pos::service
