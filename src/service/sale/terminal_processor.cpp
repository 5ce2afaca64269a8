#include "service/sale/terminal_processor.h"

#include <fmt/core.h>

#include <set>

#include "base/log.h"
#include "base/text.h"
#include "core/checkout/terminal_refusal.h"
#include "domain/payment_catalog.h"
#include "service/sale/manual_processor.h"
#include "service/sale/unstored_charges.h"

namespace pos::service {

std::string TicketNumber(const Time& now, size_t position) {
  Civil c = now.ToCivil();
  std::string t = fmt::format("{:02d}{:02d}{:02d}", c.hour, c.minute, c.second);
  if (position > 0) t.back() = static_cast<char>('0' + position % 10);
  return t;
}

TerminalPaymentProcessor::TerminalPaymentProcessor(
    std::shared_ptr<checkout::PaymentProcessor> inner,
    std::map<domain::PaymentTerminal, std::shared_ptr<checkout::PaymentAuthorizer>> authorizers,
    NowFn now)
    : inner_(inner ? std::move(inner) : std::make_shared<ManualPaymentProcessor>()),
      authorizers_(std::move(authorizers)),
      now_(now ? std::move(now) : NowFn(&Time::Now)) {}

pos::Result<checkout::PaymentResult> TerminalPaymentProcessor::Process(
    const checkout::CancelToken& cancel, const checkout::Command& command) {
  auto processed = inner_->Process(cancel, command);
  if (!processed) return processed;
  checkout::PaymentResult result = std::move(*processed);

  for (size_t i = 0; i < result.payments.size(); ++i) {
    checkout::ProcessedPayment& payment = result.payments[i];
    const domain::PaymentTerminal kind = domain::PaymentMethodTerminal(payment.method);
    if (kind.empty()) continue;
    auto it = authorizers_.find(kind);
    if (it == authorizers_.end()) {
      Error e(
          fmt::format("medio de pago {} requiere terminal {} pero no hay integración "
                      "configurada",
                      text::Quote(payment.method), text::Quote(kind)));
      return Fail(ReportUnstoredCharges(e, result.payments, command.payments));
    }
    checkout::AuthorizationRequest request{command, payment, TicketNumber(now_(), i)};
    auto auth = it->second->Authorize(cancel, request);
    if (!auth) {
      // A refusal already says it comes from the terminal; any other failure is told which.
      Error e = auth.error().Is(checkout::ErrTerminalRefused())
                    ? auth.error()
                    : Error::Wrap("autorización " + kind, auth.error());
      return Fail(ReportUnstoredCharges(e, result.payments, command.payments));
    }
    if (!auth->reference.empty()) payment.reference = auth->reference;
    if (!auth->voucher.empty()) payment.voucher = auth->voucher;
    payment.terminal = auth->terminal.empty() ? kind : auth->terminal;
  }
  return result;
}

std::shared_ptr<TerminalPaymentProcessor> NewTerminalPaymentProcessor(
    std::shared_ptr<checkout::PaymentProcessor> inner,
    const std::vector<std::shared_ptr<checkout::PaymentAuthorizer>>& authorizers, NowFn now) {
  std::map<domain::PaymentTerminal, std::shared_ptr<checkout::PaymentAuthorizer>> by_kind;
  for (const auto& a : authorizers) {
    if (a) by_kind[a->Terminal()] = a;
  }
  return std::make_shared<TerminalPaymentProcessor>(std::move(inner), std::move(by_kind),
                                                    std::move(now));
}

std::shared_ptr<checkout::PaymentProcessor> NewPaymentProcessor(
    const std::vector<std::shared_ptr<checkout::PaymentAuthorizer>>& authorizers, NowFn now) {
  std::set<domain::PaymentTerminal> kinds = {std::string(domain::kPaymentTerminalTransbank),
                                             std::string(domain::kPaymentTerminalMPago),
                                             std::string(domain::kPaymentTerminalMPagoQR)};
  for (const domain::PaymentMethodInfo& m : domain::PaymentMethods()) {
    if (!m.terminal.empty()) kinds.insert(m.terminal);
  }
  auto terminal = NewTerminalPaymentProcessor(nullptr, authorizers, std::move(now));
  const bool any = !terminal->Authorizers().empty();
  for (const domain::PaymentTerminal& kind : kinds) {
    if (terminal->Authorizers().contains(kind)) continue;
    if (any) {
      log::Printf(
          "[checkout] terminal {} sin integración configurada: los pagos con sus medios "
          "de pago serán rechazados",
          text::Quote(kind));
    } else {
      log::Printf(
          "[checkout] terminal {} sin integración configurada: sus pagos se registran "
          "sin pasar por la terminal",
          text::Quote(kind));
    }
  }
  if (!any) return std::make_shared<ManualPaymentProcessor>();
  return terminal;
}

}  // namespace pos::service
