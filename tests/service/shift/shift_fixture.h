/*
 * Creates the fakes as members, fills a configuration in the constructor and then builds the
 * service over them. The service and the test share the same fakes through shared pointers, so
 * rows added by a builder are visible to a service that already exists. The builders write
 * straight into the row vectors, past the locks and failure switches of the fakes. A test that
 * needs other collaborators calls Rebuild, which replaces the service and keeps the stored rows.
 */
#pragma once
// A shift service over in-memory repositories, with builders for cashiers, sales, payments and
// lines of one shift.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/store.h"
#include "domain/fakes/cashier_repository.h"
#include "domain/fakes/sale_repository.h"
#include "domain/payment_catalog.h"
#include "service/shift/shift_fakes.h"
#include "service/shift/shift_service.h"

namespace pos::service::testing {

// Used for the configured terminal and for the rows the builders add, so the shifts made here
// belong to the service's own terminal.
inline constexpr char kTerminal[] = "T-01";

class ShiftFixture : public ::testing::Test {
 public:
  ShiftFixture() {
    config::Config cfg;
    cfg.company.id = "76.000.000-1";
    cfg.company.name = "Heladería Sur";
    cfg.branch.id = "B-1";
    cfg.branch.name = "Centro";
    cfg.terminal.id = kTerminal;
    cfg.terminal.name = "Caja 1";
    config_ = std::make_shared<config::ConfigStore>(cfg, "setup.json");
    // The catalog is shared by the whole program, so it is reset here and again in the destructor;
    // otherwise a test that changes it would affect the next one.
    domain::ResetPaymentMethodCatalog(domain::BuiltinPaymentMethods());
    Rebuild();
    AddCashier("c-1", "Ana", true);
  }
  ~ShiftFixture() override { domain::ResetPaymentMethodCatalog(domain::BuiltinPaymentMethods()); }

  // Builds the service again from the current fakes (after changing which ones it gets).
  void Rebuild(bool with_declarations = true, bool with_close_store = false,
               std::shared_ptr<checkout::ShiftGate> gate = nullptr,
               checkout::IssuedBoletaFolio issued_boleta = nullptr) {
    ShiftServiceDeps deps;
    deps.shifts = shifts_;
    deps.cashiers = cashiers_;
    deps.sales = sales_;
    deps.sale_items = items_;
    deps.config = config_;
    deps.payments = payments_;
    // By default the service gets the declaration repository but no close store. A collaborator
    // that is switched off is left unset in deps.
    if (with_declarations) deps.shift_payments = declarations_;
    if (with_close_store) deps.close_store = close_store_;
    deps.gate = std::move(gate);
    deps.issued_boleta = std::move(issued_boleta);
    service_ = std::make_unique<ShiftService>(std::move(deps));
  }

  void AddCashier(const std::string& id, const std::string& name, bool active) {
    domain::Cashier c;
    c.id = id;
    c.name = name;
    c.pin = "1234";
    c.role = "cajero";
    c.is_active = active;
    cashiers_->rows.push_back(c);
  }

  // A stored open shift of this terminal.
  domain::Shift AddOpenShift(const std::string& id, int64_t opening_cash,
                             const std::string& cashier_id = "c-1") {
    domain::Shift s;
    s.id = id;
    s.terminal_id = kTerminal;
    s.cashier_id = cashier_id;
    s.status = "open";
    s.opening_cash = money::Amount(opening_cash);
    // A fixed opening time. AddSale dates each sale folio seconds later, so folio 7 gives
    // 1700000007 and sales with rising folios are also in time order.
    s.opened_at = Time::FromUnix(1700000000);
    shifts_->rows.push_back(s);
    // Returns a copy; changing it does not alter the stored row.
    return s;
  }

  void AddSale(const std::string& shift_id, const std::string& id, int64_t folio, int64_t total) {
    domain::Sale s;
    s.id = id;
    s.shift_id = shift_id;
    s.terminal_id = kTerminal;
    s.folio_number = folio;
    s.total = money::Amount(total);
    s.status = "completed";
    s.created_at = Time::FromUnix(1700000000 + folio);
    sales_->rows.push_back(s);
    // Without this entry FakeSaleItemRepository::GetByShift would not find the lines that AddLine
    // adds for the sale.
    items_->shift_of_sale[id] = shift_id;
  }

  // The amount is what was handed over, before change: a sale of 1200000 paid with 1500000 needs a
  // change of 300000.
  void AddPayment(const std::string& sale_id, const std::string& method, int64_t amount,
                  int64_t change = 0, const std::string& reference = "") {
    domain::Payment p;
    // Numbered by the total row count, not per sale: the first payment is v1-p0 and a following
    // one for v2 is v2-p1. Ids stay unique while rows are only added.
    p.id = sale_id + "-p" + std::to_string(payments_->rows.size());
    p.sale_id = sale_id;
    p.method = method;
    p.amount = money::Amount(amount);
    p.change_given = money::Amount(change);
    p.reference = reference;
    payments_->rows.push_back(p);
  }

  // Sets the line total but no unit price. Add the sale with AddSale too if the line is to be
  // found by shift.
  void AddLine(const std::string& sale_id, const std::string& product_id, const std::string& name,
               int64_t quantity, int64_t total) {
    domain::SaleItem it;
    it.id = sale_id + "-l" + std::to_string(items_->rows.size());
    it.sale_id = sale_id;
    it.product_id = product_id;
    it.product_name = name;
    it.quantity = quantity;
    it.total = money::Amount(total);
    items_->rows.push_back(it);
  }

  std::shared_ptr<FakeShiftRepository> shifts_ = std::make_shared<FakeShiftRepository>();
  std::shared_ptr<domain::fakes::FakeCashierRepository> cashiers_ =
      std::make_shared<domain::fakes::FakeCashierRepository>();
  std::shared_ptr<domain::fakes::FakeSaleRepository> sales_ =
      std::make_shared<domain::fakes::FakeSaleRepository>();
  std::shared_ptr<FakeSaleItemRepository> items_ = std::make_shared<FakeSaleItemRepository>();
  std::shared_ptr<FakePaymentRepository> payments_ = std::make_shared<FakePaymentRepository>();
  std::shared_ptr<FakeDeclarationRepository> declarations_ =
      std::make_shared<FakeDeclarationRepository>();
  std::shared_ptr<FakeCloseStore> close_store_ = std::make_shared<FakeCloseStore>();
  std::shared_ptr<config::ConfigStore> config_;
  std::unique_ptr<ShiftService> service_;
};

}  // namespace pos::service::testing
