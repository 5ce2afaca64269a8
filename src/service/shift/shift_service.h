#pragma once
// Opening and closing the shifts ("jornadas") of the terminal this server runs on: the closing
// figures, the cashier's declared amounts per payment method, the Z report on the ticket printer
// and the e-mail notices, plus the shift and cashier look-ups of the shift screens.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/store.h"
#include "core/checkout/shift_gate.h"
#include "core/checkout/boleta_folios.h"
#include "domain/money/amount.h"
#include "domain/records.h"
#include "domain/repositories.h"
#include "service/shift/shift_ports.h"
#include "service/shift/shift_report.h"

namespace pos::service {

struct ShiftServiceDeps {
  std::shared_ptr<domain::ShiftRepository> shifts;
  std::shared_ptr<domain::CashierRepository> cashiers;
  std::shared_ptr<domain::SaleRepository> sales;
  std::shared_ptr<domain::SaleItemRepository> sale_items;
  std::shared_ptr<config::ConfigStore> config;  // terminal.id is read at every call
  std::shared_ptr<domain::PaymentRepository> payments;
  // Optional: without it no declaration is stored or read.
  std::shared_ptr<domain::ShiftPaymentDeclarationRepository> shift_payments;
  // Optional: when present the closing and the declarations are written through it in one
  // transaction; otherwise the shift is closed first and the declarations stored after.
  std::shared_ptr<ShiftCloseStore> close_store;
  // Optional: the gate the till's checkouts hold. The close takes it alone, so it counts every
  // sale and none is stored in the shift after it.
  std::shared_ptr<checkout::ShiftGate> gate;
  // Optional: the folio the tax-document service issued for a sale; with it the report counts
  // the shift's boletas issued and pending.
  checkout::IssuedBoletaFolio issued_boleta;
};

// Why nothing is sold in a shift whose cashier is gone (see ShiftService::MaySellIn).
inline constexpr char kShiftCashierRemovedMessage[] =
    "El cajero de la jornada abierta fue eliminado: cierre la jornada y abra una nueva para vender";

// The one rule of who may sell: a cashier that exists and is active. She is gone once no
// cashier has her id or hers is deactivated (the console's delete only switches her off). A
// read that failed proves nothing.
bool CashierGone(const Result<domain::Cashier>& cashier);
// Why a cashier who is gone opens no shift, her name (quoted) in front.
inline constexpr char kCashierSwitchedOffMessage[] = "está desactivado: no puede abrir una jornada";

// What the shift forms say of opening or closing cash outside checkout::CheckDrawerCash, its
// reason after it ("Monto inválido: el monto está fuera de rango (máximo $1.000.000.000)").
inline constexpr char kCashRefused[] = "Monto inválido";

// Declared amounts by payment-method code.
using DeclaredAmounts = std::map<domain::PaymentMethod, money::Amount>;

class ShiftService {
 public:
  explicit ShiftService(ShiftServiceDeps deps);
  ShiftService(const ShiftService&) = delete;
  ShiftService& operator=(const ShiftService&) = delete;

  // Either may be replaced at any time; null removes it.
  void SetPrinter(std::shared_ptr<ShiftReportPrinter> printer);
  void SetNotifier(std::shared_ptr<ShiftNotifier> notifier);

  // Openings (and closings) run one at a time, so a terminal never gets two open shifts. Cash
  // outside checkout::CheckDrawerCash is refused (kCashRefused) by both.
  Result<domain::Shift> OpenShift(const std::string& cashier_id, money::Amount opening_cash);
  // Closes an open shift with the counted cash and the declarations, then prints the Z report
  // and sends the closing notice (their failures never fail the closing). With a gate, it waits
  // for a checkout in flight first and refuses checkout::kCheckoutInFlightMessage past the
  // gate's bound, the shift still open.
  Result<domain::Shift> CloseShift(const std::string& shift_id, money::Amount closing_cash,
                                   const std::string& notes, const DeclaredAmounts& declared);
  // The shift's figures; writes nothing. An open shift's expected cash is counted as it stands.
  Result<ShiftReportData> BuildShiftReport(const std::string& shift_id);
  // The shifts as lists show them: each open shift's sales, transactions and expected cash
  // counted by BuildShiftReport as they stand (the stored ones are written at closing); a closed
  // shift, or one whose figures cannot be counted, keeps the stored figures.
  void ShowOpenFigures(std::vector<domain::Shift>& shifts);
  // Sends the report now; kind "z" (any case, blanks around) asks for the Z report of a closed
  // shift (an open shift's report is always its X).
  Status EmailShiftReport(const std::string& shift_id, const std::string& kind);

  // The open shift of this terminal; nullopt when it has none.
  Result<std::optional<domain::Shift>> GetCurrentShift();

  // Straight to the repositories, results and errors unchanged.
  Result<domain::Shift> GetShift(const std::string& id);
  Result<std::vector<domain::Cashier>> ListCashiers();  // active, by name
  Result<domain::Cashier> ValidateCashier(const std::string& cashier_id, const std::string& pin);
  Result<domain::Cashier> GetCashier(const std::string& id);
  Result<domain::Cashier> GetCashierByName(const std::string& name);

  // The shift's cashier as the shift screens and the Z report name her: her stored name; the id
  // when the name is blank or the table cannot be read; "<id> (cajero eliminado)" when she is
  // gone (CashierRemoved).
  std::string CashierNameForShift(const domain::Shift& shift);
  // Whether the shift's cashier is gone (CashierGone): deleted or switched off in the console,
  // removed or switched off by a restore, a catalogue import or pull, or a wipe.
  bool CashierRemoved(const domain::Shift& shift);
  // kShiftCashierRemovedMessage when the shift's cashier is gone; the shift can still be closed.
  Status MaySellIn(const domain::Shift& shift);

 private:
  std::string TerminalID() const;
  std::shared_ptr<ShiftReportPrinter> Printer() const;
  std::shared_ptr<ShiftNotifier> Notifier() const;
  Status StoreClosing(const domain::Shift& closed, const DeclaredAmounts& declared);
  // What the sales' payments left in the till, per method, and their references: the one
  // computation behind the closing form's figures and the closing's own check and expected
  // cash. A sale whose payments cannot be read fails it ("getting payments: ..."): figures
  // without it would be wrong.
  struct Takings {
    std::map<std::string, money::Amount, std::less<>> by_method;
    std::set<std::string> references;  // trimmed, not empty
  };
  Result<Takings> TakingsOf(const std::vector<domain::Sale>& sales);

  ShiftServiceDeps deps_;
  std::mutex open_close_mu_;
  mutable std::mutex ports_mu_;
  std::shared_ptr<ShiftReportPrinter> printer_;
  std::shared_ptr<ShiftNotifier> notifier_;
};

}  // namespace pos::service
