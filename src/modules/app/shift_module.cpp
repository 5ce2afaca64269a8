/*
 * Wires the shift service to its repositories, the shared shift gate, the ticket printer and the
 * notifier, then provides it. Sales, payments and shifts are read through the transaction
 * database, cashiers through the master data. Printer and configuration are reached through the
 * live store, so the service need not be rebuilt when a setting is saved. A small adapter lets the
 * service print its report without knowing the printer class.
 */
#include "domain/errors.h"
#include "modules/app/app_modules.h"
#include "modules/app/issued_boletas.h"
#include "modules/app/printing_setup.h"
#include "modules/app/resolve.h"
#include "notify/notify_service.h"
#include "repository/sqlite/cashier_repository.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "repository/sqlite/shift_declaration_repository.h"
#include "repository/sqlite/shift_repository.h"
#include "service/shift/shift_service.h"

namespace pos::appmodules {

namespace {

// The Z report goes to the ticket printer; a disabled printer prints nothing and succeeds.
class TicketShiftReportPrinter final : public service::ShiftReportPrinter {
 public:
  explicit TicketShiftReportPrinter(std::shared_ptr<printing::Printer> printer)
      : printer_(std::move(printer)) {}
  // The printer's status goes back unchanged, so a failed print reaches the shift service as an
  // error.
  Status PrintShiftReport(const service::ShiftReportPrintData& report) override {
    return printer_->PrintShiftReport(report);
  }

 private:
  std::shared_ptr<printing::Printer> printer_;
};

}  // namespace

// Each required object missing from the registry ends the registration with an error naming it,
// before the service exists.
Status ShiftModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(tx, Need<db::TxDB>(registry, "resolving tx db"));
  POS_TRY_ASSIGN(mt, Need<db::MtDB>(registry, "resolving mt db"));
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  service::ShiftServiceDeps deps;
  deps.shifts = std::make_shared<sqlite::ShiftRepository>(*tx);
  deps.cashiers = std::make_shared<sqlite::CashierRepository>(*mt);
  deps.sales = std::make_shared<sqlite::SaleRepository>(*tx);
  deps.sale_items = std::make_shared<sqlite::SaleItemRepository>(*tx);
  deps.config = cfg;
  deps.payments = std::make_shared<sqlite::PaymentRepository>(*tx);
  deps.shift_payments = std::make_shared<sqlite::ShiftPaymentDeclarationRepository>(*tx);
  // This must be the gate that ProvideSharedObjects made, which the sales module resolves too:
  // with a gate of its own, the close would not hold back a running checkout.
  POS_TRY_ASSIGN(gate, Need<checkout::ShiftGate>(registry, "resolving shift gate"));
  deps.gate = gate;
  deps.issued_boleta = IssuedBoletasOf(*tx);
  // The dependencies are moved into the service, so every field has to be filled before this line.
  auto shifts = std::make_shared<service::ShiftService>(std::move(deps));
  shifts->SetPrinter(std::make_shared<TicketShiftReportPrinter>(NewTicketPrinter(cfg)));
  // Opening and closing notices and the report on demand, read from the live configuration.
  shifts->SetNotifier(std::make_shared<notify::NotifyService>([cfg] { return cfg->Current(); },
                                                              notify::EmailAPIBaseURL()));
  // Provided after the printer and notifier are set, so that whoever resolves the service finds
  // both in place.
  return registry.Provide(shifts);
}

}  // namespace pos::appmodules
