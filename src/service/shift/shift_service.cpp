/*
 * Opens and closes the shifts of a terminal and answers look-ups about shifts and cashiers.
 * Opening and closing share one mutex, so that the test for an open shift and the write that
 * follows it stay together; a closing also holds the shift gate, when there is one, while it
 * counts. The closing counts takings with the same TakingsOf the report uses, stores through
 * StoreClosing and then, with the locks released, builds the report for printer and notifier.
 * Those two sit behind a second mutex, and a failure to print does not undo a closing.
 */
#include "service/shift/shift_service.h"

#include <fmt/core.h>

#include <utility>

#include "base/id.h"
#include "base/log.h"
#include "base/text.h"
#include "core/checkout/held_figures.h"
#include "core/checkout/tender.h"
#include "domain/errors.h"
#include "domain/record_texts.h"
#include "service/shift/figures_internal.h"

namespace pos::service {

using shift_internal::AddTo;

ShiftService::ShiftService(ShiftServiceDeps deps) : deps_(std::move(deps)) {}

void ShiftService::SetPrinter(std::shared_ptr<ShiftReportPrinter> printer) {
  std::lock_guard lock(ports_mu_);
  printer_ = std::move(printer);
}

void ShiftService::SetNotifier(std::shared_ptr<ShiftNotifier> notifier) {
  std::lock_guard lock(ports_mu_);
  notifier_ = std::move(notifier);
}

// Returns a copy of the pointer, so the caller prints outside the lock and keeps the printer alive
// even if SetPrinter replaces it meanwhile.
std::shared_ptr<ShiftReportPrinter> ShiftService::Printer() const {
  std::lock_guard lock(ports_mu_);
  return printer_;
}

std::shared_ptr<ShiftNotifier> ShiftService::Notifier() const {
  std::lock_guard lock(ports_mu_);
  return notifier_;
}

std::string ShiftService::TerminalID() const {
  return deps_.config->Current()->terminal.id;
}

Result<domain::Shift> ShiftService::OpenShift(const std::string& cashier_id,
                                              money::Amount opening_cash) {
  // The drawer's cash as every restore bounds it, so the shift always comes back.
  if (auto st = checkout::CheckDrawerCash(opening_cash); !st) return Fail(kCashRefused, st.error());
  // The look-up of an open shift and the insert must not interleave with another opening.
  std::unique_lock lock(open_close_mu_);
  // Read once, so the look-up and the new row carry the same terminal id even if the configuration
  // changes in between.
  const std::string terminal = TerminalID();
  auto open = deps_.shifts->GetOpen(terminal);
  if (open) return Fail(fmt::format("ya hay una jornada abierta (ID: {})", open->id));
  // Only "no row" means the terminal is free; an unreadable table must not let a second shift in.
  if (!open.error().Is(domain::ErrNoRows())) return Fail("getting open shift", open.error());

  if (cashier_id.empty()) return Fail("seleccione el cajero que abre la jornada");
  auto cashier = deps_.cashiers->GetByID(cashier_id);
  if (!cashier) {
    if (cashier.error().Is(domain::ErrNoRows())) {
      return Fail(Error("no existe el cajero " + cashier_id, cashier.error()));
    }
    return Fail("getting cashier", cashier.error());
  }
  // Read failures have returned above, so here this means a cashier who is switched off.
  if (CashierGone(cashier)) {
    const std::string& name = cashier->name.empty() ? cashier_id : cashier->name;
    return Fail(fmt::format("El cajero {} {}", text::Quote(name), kCashierSwitchedOffMessage));
  }

  domain::Shift shift;
  shift.id = NewID();
  shift.terminal_id = terminal;
  shift.cashier_id = cashier_id;
  shift.status = std::string(domain::kShiftStatusOpen);
  shift.opening_cash = opening_cash;
  shift.opened_at = Time::Now();
  if (auto st = deps_.shifts->Create(shift); !st) return Fail("creating shift", st.error());
  // The row is stored, so the notice needs no lock and cannot hold up another opening or closing.
  lock.unlock();

  if (auto notifier = Notifier()) {
    ShiftOpenData data;
    data.ShiftID = shift.id;
    data.CashierName = cashier->name.empty() ? cashier_id : cashier->name;
    data.OpenedAt = shift.opened_at;
    data.OpeningCash = shift.opening_cash;
    notifier->NotifyShiftOpen(data);
  }
  return shift;
}

// `closed.closed_at` must be set: the declaration rows take their times from it. Without a
// declarations store the amounts are left out and the shift is closed alone.
Status ShiftService::StoreClosing(const domain::Shift& closed, const DeclaredAmounts& declared) {
  std::vector<domain::ShiftPaymentDeclaration> rows;
  if (deps_.shift_payments) {
    for (const auto& [method, amount] : declared) {
      domain::ShiftPaymentDeclaration d;
      d.id = NewID();
      d.shift_id = closed.id;
      d.method = method;
      d.declared_amount = amount;
      d.created_at = *closed.closed_at;
      d.updated_at = *closed.closed_at;
      rows.push_back(std::move(d));
    }
  }
  // With a closing store both writes share one transaction. Otherwise the shift is closed first
  // and the declarations follow as a write of their own.
  if (deps_.close_store) {
    if (auto st = deps_.close_store->CloseWithDeclarations(closed, rows); !st) {
      return Fail("closing shift", st.error());
    }
    return Ok();
  }
  if (auto st = deps_.shifts->Close(closed); !st) return Fail("closing shift", st.error());
  if (!rows.empty()) {
    if (auto st = deps_.shift_payments->UpsertBatch(closed.id, rows); !st) {
      return Fail("saving shift payment declarations", st.error());
    }
  }
  return Ok();
}

Result<domain::Shift> ShiftService::CloseShift(const std::string& shift_id,
                                               money::Amount closing_cash, const std::string& notes,
                                               const DeclaredAmounts& declared) {
  // Refused before the gate and the mutex are taken, so a bad figure does not hold up sales.
  if (auto st = checkout::CheckDrawerCash(closing_cash); !st) return Fail(kCashRefused, st.error());
  auto stored_notes = domain::StoredText("shifts", "notes", notes);
  if (!stored_notes) return std::unexpected(stored_notes.error());
  domain::Shift shift;
  {
    // No sale is being charged or stored while the shift's sales are counted and it is closed.
    std::optional<checkout::ShiftGate::Hold> alone;
    // The gate is entered before the mutex, and both are held to the end of this block: a sale
    // stored between the count and the write would be missing from the closing figures.
    if (deps_.gate) {
      auto held = deps_.gate->EnterClose();
      if (!held) return Fail(held.error());
      alone.emplace(std::move(*held));
    }
    // Two closings of one shift (a double click) must not both pass the "open" test.
    std::lock_guard lock(open_close_mu_);
    // Read under the mutex: the second of two closings finds the status already closed and stops
    // below.
    auto found = deps_.shifts->GetByID(shift_id);
    if (!found && found.error().Is(domain::ErrNoRows())) {
      return Fail(Error("no existe la jornada " + shift_id, found.error()));
    }
    if (!found) return Fail("getting shift", found.error());
    shift = std::move(*found);
    if (shift.status != domain::kShiftStatusOpen) return Fail("la jornada ya no está abierta");

    auto sales = deps_.sales->GetByShift(shift.id);
    if (!sales) return Fail("getting shift sales", sales.error());
    money::Amount total_sales;
    for (const auto& sale : *sales) AddTo(total_sales, sale.total);
    // The figures the closing form showed: a sale whose payments cannot be read fails both.
    auto takings = TakingsOf(*sales);
    if (!takings) return std::unexpected(takings.error());
    auto& taken = takings->by_method;
    // A figure below what the closing form lets through is refused here as the form refuses it.
    for (const auto& [method, amount] : declared) {
      // No method's figure goes past what a drawer can hold, either way.
      const int64_t most = checkout::kMaxDrawerCash.Value();
      if (amount.Value() > most || amount.Value() < -most) {
        return Fail(fmt::format("el monto declarado {} está fuera de rango (de -{} a {})",
                                amount.CLPString(), checkout::kMaxDrawerCash.CLPString(),
                                checkout::kMaxDrawerCash.CLPString()));
      }
      // A method without takings has a floor of 0. With takings of -2,800 pesos a declared -2,800
      // passes and -2,801 is refused.
      auto it = taken.find(method);
      const int64_t floor = DeclaredFloorPesos(it == taken.end() ? money::Amount() : it->second);
      if (amount < money::Amount::FromPesos(floor)) return Fail(DeclaredBelowFloorMessage(floor));
    }
    money::Amount expected = shift.opening_cash;
    // Only cash counts towards the drawer: 50,000 at opening with 30,000 net in cash and 20,000 by
    // card expects 80,000.
    for (const auto& [method, amount] : taken) {
      if (checkout::IsCashPayment(method)) AddTo(expected, amount);
    }

    // Up to StoreClosing the changes live in the local copy, so an earlier refusal leaves the
    // stored shift open.
    shift.status = std::string(domain::kShiftStatusClosed);
    shift.closing_cash = closing_cash;
    shift.total_sales = total_sales;
    shift.total_transactions = static_cast<int64_t>(sales->size());
    shift.expected_cash = expected;
    shift.closed_at = Time::Now();
    shift.notes = notes;
    if (auto st = StoreClosing(shift, declared); !st) return Fail(st.error());
  }

  std::shared_ptr<const ShiftReportData> report;
  // The closing is already stored, so a report that cannot be built does not fail it: printing is
  // skipped and the notifier gets null. The report is read back from storage and so can show the
  // declarations just written.
  if (auto built = BuildShiftReport(shift.id)) {
    report = std::make_shared<const ShiftReportData>(std::move(*built));
  }
  if (auto printer = Printer(); printer && report) {
    ShiftReportPrintData print = ToPrintData(*report, *deps_.config->Current());
    // Only the printed copy takes the Z title here; the report handed to the notifier keeps its
    // own.
    print.Title = std::string(kReportTitleDailyZ);
    if (auto st = printer->PrintShiftReport(print); !st) {
      log::Printf("[shift] no se pudo imprimir el cierre Z shift={}: {}", shift.id,
                  st.error().Message());
    }
  }
  if (auto notifier = Notifier()) notifier->NotifyShiftClose(report);
  return shift;
}

Status ShiftService::EmailShiftReport(const std::string& shift_id, const std::string& kind) {
  auto notifier = Notifier();
  if (!notifier) return Fail("notificaciones por correo no disponibles");
  auto report = BuildShiftReport(shift_id);
  if (!report) return Fail(report.error());
  // Trimmed and compared without regard to case, so " Z " counts as z. Any other kind sends the
  // report under the title it was built with.
  if (text::EqualFold(text::TrimSpace(kind), "z")) AsDailyZ(*report);
  return notifier->SendShiftCloseEmailNow(*report);
}

Result<std::optional<domain::Shift>> ShiftService::GetCurrentShift() {
  // No open shift is a normal answer, an empty optional; other failures stay errors, so callers
  // can tell a free terminal from an unreadable table.
  auto open = deps_.shifts->GetOpen(TerminalID());
  if (open) return std::optional<domain::Shift>(std::move(*open));
  if (open.error().Is(domain::ErrNoRows())) return std::optional<domain::Shift>();
  return Fail(open.error());
}

Result<domain::Shift> ShiftService::GetShift(const std::string& id) {
  return deps_.shifts->GetByID(id);
}

Result<std::vector<domain::Cashier>> ShiftService::ListCashiers() {
  return deps_.cashiers->GetAll();
}

Result<domain::Cashier> ShiftService::ValidateCashier(const std::string& cashier_id,
                                                      const std::string& pin) {
  return deps_.cashiers->ValidatePIN(cashier_id, pin);
}

Result<domain::Cashier> ShiftService::GetCashier(const std::string& id) {
  return deps_.cashiers->GetByID(id);
}

Result<domain::Cashier> ShiftService::GetCashierByName(const std::string& name) {
  return deps_.cashiers->GetByName(name);
}

}  // namespace pos::service
