#pragma once
// The payment processor with payment terminals: the manual processor checks the amounts first,
// then every payment whose method belongs to a terminal is charged on that terminal's
// integration, one after another on the request's thread.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "base/time.h"
#include "core/checkout/charge_journal.h"
#include "core/checkout/ports.h"

namespace pos::service {

using NowFn = std::function<Time()>;

class TerminalPaymentProcessor : public checkout::PaymentProcessor {
 public:
  // `inner` null: the manual processor. `now` gives local time for the ticket numbers.
  TerminalPaymentProcessor(
      std::shared_ptr<checkout::PaymentProcessor> inner,
      std::map<domain::PaymentTerminal, std::shared_ptr<checkout::PaymentAuthorizer>> authorizers,
      NowFn now = &Time::Now);

  // A terminal method without an integration fails with "El medio de pago "Débito" requiere su
  // terminal, pero no hay integración configurada en esta caja" (CheckRow tells it before
  // anything is charged); a
  // refusal or a charge that did not complete in the terminal's own words, any other failure
  // with "autorización %s: ...". Charges authorised before such a failure are not reversed: they
  // are logged and named in the error. With a charge journal every charge is written down before
  // its terminal is asked (a charge that cannot be written down is not asked), and its answer
  // after; one whose sale will not be stored is marked unsold.
  pos::Result<checkout::PaymentResult> Process(const checkout::CancelToken& cancel,
                                               const checkout::Command& command) override;
  // The "requiere terminal" refusal for a method whose terminal has no integration here.
  Status CheckMethod(std::string_view method) const override;
  // CheckMethod, and a terminal row below $1 ("Monto inválido para Débito: ...").
  Status CheckRow(const checkout::PaymentInput& row) const override;
  // Marks the result's charges unsold in the journal.
  void SaleNotStored(const checkout::PaymentResult& result) override;

  // Optional; set before the first checkout.
  void SetChargeJournal(std::shared_ptr<checkout::ChargeJournal> journal) {
    journal_ = std::move(journal);
  }

  const std::map<domain::PaymentTerminal, std::shared_ptr<checkout::PaymentAuthorizer>>&
  Authorizers() const {
    return authorizers_;
  }

 private:
  std::shared_ptr<checkout::PaymentProcessor> inner_;
  std::map<domain::PaymentTerminal, std::shared_ptr<checkout::PaymentAuthorizer>> authorizers_;
  NowFn now_;
  std::shared_ptr<checkout::ChargeJournal> journal_;
};

// Files each authorizer under the kind its Terminal() gives (a later one of the same kind
// replaces an earlier one; null entries are skipped).
std::shared_ptr<TerminalPaymentProcessor> NewTerminalPaymentProcessor(
    std::shared_ptr<checkout::PaymentProcessor> inner,
    const std::vector<std::shared_ptr<checkout::PaymentAuthorizer>>& authorizers,
    NowFn now = &Time::Now);

// The processor of the till, chosen once at start-up: the terminal processor when at least one
// authorizer is given, the manual processor otherwise. Logs each terminal kind (the three known
// ones and any the payment-method catalogue names) that has no integration.
// `journal` (may be null) is the terminal processor's charge journal.
std::shared_ptr<checkout::PaymentProcessor> NewPaymentProcessor(
    const std::vector<std::shared_ptr<checkout::PaymentAuthorizer>>& authorizers,
    NowFn now = &Time::Now, std::shared_ptr<checkout::ChargeJournal> journal = nullptr);

// Six digits HHMMSS of `now`; from the second payment on the last digit is the position's last
// digit, so the payments of one sale get different tickets.
std::string TicketNumber(const Time& now, size_t position);

}  // namespace pos::service
