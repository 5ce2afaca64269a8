/*
 * Charges the payments of a checkout that need a terminal and builds the processor the till uses.
 * Process first lets the inner processor settle the amounts, then walks the payments in order,
 * writing each charge in the journal before asking the terminal and its answer afterwards. If one
 * payment fails, earlier approved charges are marked as having no sale and reported with the
 * error. The journal is optional; without it the charges run the same but leave no entries.
 * NewPaymentProcessor falls back to the manual processor when no terminal is integrated.
 */
#include "service/sale/terminal_processor.h"

#include <fmt/core.h>

#include <set>

#include "base/id.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "core/checkout/terminal_refusal.h"
#include "domain/payment_catalog.h"
#include "service/sale/manual_processor.h"
#include "service/sale/unstored_charges.h"

namespace pos::service {

// Hour, minute and second as six digits. From the second payment on, the last digit becomes the
// position, so payments asked within one second differ: at 14:05:09 position 0 gives 140509 and
// position 2 gives 140502.
std::string TicketNumber(const Time& now, size_t position) {
  Civil c = now.ToCivil();
  std::string t = fmt::format("{:02d}{:02d}{:02d}", c.hour, c.minute, c.second);
  if (position > 0) t.back() = static_cast<char>('0' + position % 10);
  return t;
}

// A null `inner` is replaced by the manual processor and a null clock by Time::Now, so Process
// needs to check neither.
TerminalPaymentProcessor::TerminalPaymentProcessor(
    std::shared_ptr<checkout::PaymentProcessor> inner,
    std::map<domain::PaymentTerminal, std::shared_ptr<checkout::PaymentAuthorizer>> authorizers,
    NowFn now)
    : inner_(inner ? std::move(inner) : std::make_shared<ManualPaymentProcessor>()),
      authorizers_(std::move(authorizers)),
      now_(now ? std::move(now) : NowFn(&Time::Now)) {}

namespace {

// What the journal keeps of the cart being paid: enough to tell the sale again.
std::string CartText(const checkout::Command& command) {
  json::Value cart = json::Value::object();
  json::Value lines = json::Value::array();
  if (command.cart) {
    for (const checkout::CartItem& item : command.cart->items) {
      json::Value line = json::Value::object();
      line["product_id"] = item.product_id;
      line["name"] = item.product_name;
      line["quantity"] = item.quantity;
      // A line whose total cannot be worked out is written with 0, so that the journal entry is
      // still made.
      line["total"] = item.LineTotal().value_or(money::Amount()).Value();
      lines.push_back(std::move(line));
    }
    cart["total"] = command.cart->total.Value();
  }
  cart["lines"] = std::move(lines);
  return json::Write(cart);
}

}  // namespace

// A method that needs no terminal passes, whatever is integrated; one that does passes only if its
// kind has an authorizer.
Status TerminalPaymentProcessor::CheckMethod(std::string_view method) const {
  const domain::PaymentTerminal kind = domain::PaymentMethodTerminal(method);
  if (kind.empty() || authorizers_.contains(kind)) return Ok();
  // The cashier knows the method by its label, not by its code or its terminal's kind.
  return Fail(fmt::format(
      "El medio de pago {} requiere su terminal, pero no hay integración configurada en esta caja",
      text::Quote(domain::LookupPaymentMethod(method).label)));
}

Status TerminalPaymentProcessor::CheckRow(const checkout::PaymentInput& row) const {
  if (auto st = CheckMethod(row.method); !st) return st;
  if (domain::PaymentMethodTerminal(row.method).empty()) return Ok();
  // Every terminal charges whole pesos, at least one.
  if (row.amount < money::Amount::FromPesos(1)) {
    return Fail("Monto inválido para " + domain::LookupPaymentMethod(row.method).label + " (" +
                row.amount.CLPString() + "): un cobro en la terminal es de al menos $1");
  }
  return Ok();
}

void TerminalPaymentProcessor::SaleNotStored(const checkout::PaymentResult& result) {
  if (!journal_) return;
  for (const checkout::ProcessedPayment& p : result.payments) {
    // charge_id is set before the terminal is asked and `terminal` only on approval, so both
    // together mark an approved charge. A refused or failed one is skipped: Process has already
    // written its answer.
    if (p.charge_id.empty() || p.terminal.empty()) continue;
    if (auto st = journal_->Answered(p.charge_id, checkout::ChargeAnswer::kUnsold, p.reference);
        !st) {
      log::Printf("Error: [checkout] no se pudo anotar el cobro {} como sin venta: {}", p.charge_id,
                  st.error().Message());
    }
  }
}

pos::Result<checkout::PaymentResult> TerminalPaymentProcessor::Process(
    const checkout::CancelToken& cancel, const checkout::Command& command) {
  // Runs before any terminal is asked, so a payment that does not fit the cart total is refused
  // while nothing has been charged.
  auto processed = inner_->Process(cancel, command);
  if (!processed) return processed;
  checkout::PaymentResult result = std::move(*processed);
  // Charges made for a sale that will now not be stored.
  auto give_up = [&](const Error& e) {
    SaleNotStored(result);
    return Fail(ReportUnstoredCharges(e, result.payments, command.payments));
  };

  for (size_t i = 0; i < result.payments.size(); ++i) {
    checkout::ProcessedPayment& payment = result.payments[i];
    const domain::PaymentTerminal kind = domain::PaymentMethodTerminal(payment.method);
    if (kind.empty()) continue;
    auto it = authorizers_.find(kind);
    if (it == authorizers_.end()) return give_up(CheckMethod(payment.method).error());
    checkout::AuthorizationRequest request{command, payment, TicketNumber(now_(), i)};
    if (journal_) {
      // Written down, on disk, before the terminal is asked: a power cut during the read must
      // leave a trace of a charge the terminal may make.
      checkout::AskedCharge asked{
          NewID(),          payment.method,     kind,  payment.amount, CartText(command),
          command.shift_id, command.cashier_id, now_()};
      // If the entry cannot be written the terminal is not asked. charge_id is still empty then,
      // so SaleNotStored passes over this payment and deals only with the earlier ones.
      if (auto st = journal_->Asking(asked); !st) {
        log::Printf("Error: [checkout] el cobro no se pudo anotar y no se pidió a la terminal: {}",
                    st.error().Message());
        return give_up(Error("No se cobró con " +
                                 domain::LookupPaymentMethod(payment.method).label +
                                 ": el cobro no se pudo anotar antes de pedirlo a la terminal",
                             st.error()));
      }
      payment.charge_id = asked.id;
    }
    auto auth = it->second->Authorize(cancel, request);
    if (!auth) {
      // A refusal charged nothing; any other failure may have charged the card.
      if (journal_) {
        // `terminal` is still empty on this payment, so the SaleNotStored call in give_up does not
        // write a second answer over this one.
        const auto answer = auth.error().Is(checkout::ErrTerminalRefused())
                                ? checkout::ChargeAnswer::kRefused
                                : checkout::ChargeAnswer::kUnsold;
        if (auto st = journal_->Answered(payment.charge_id, answer, ""); !st) {
          log::Printf("Error: [checkout] no se pudo anotar la respuesta del cobro {}: {}",
                      payment.charge_id, st.error().Message());
        }
      }
      // The terminal's own words already say what happened; any other failure is told which.
      Error e = checkout::SpeaksForTheTerminal(auth.error())
                    ? auth.error()
                    : Error::Wrap("autorización " + kind, auth.error());
      return give_up(e);
    }
    // An empty reference or voucher from the terminal leaves what the payment already had, such as
    // the reference the cashier entered.
    if (!auth->reference.empty()) payment.reference = auth->reference;
    if (!auth->voucher.empty()) payment.voucher = auth->voucher;
    // Falls back to the kind so that an approved payment has a non-empty terminal, which
    // SaleNotStored relies on to find it.
    payment.terminal = auth->terminal.empty() ? kind : auth->terminal;
    if (journal_) {
      // A failure here is only logged: the charge is approved, and giving up now would leave a
      // paid card without its sale.
      if (auto st = journal_->Answered(payment.charge_id, checkout::ChargeAnswer::kApproved,
                                       auth->reference);
          !st) {
        log::Printf("Error: [checkout] no se pudo anotar la aprobación del cobro {}: {}",
                    payment.charge_id, st.error().Message());
      }
    }
  }
  return result;
}

std::shared_ptr<TerminalPaymentProcessor> NewTerminalPaymentProcessor(
    std::shared_ptr<checkout::PaymentProcessor> inner,
    const std::vector<std::shared_ptr<checkout::PaymentAuthorizer>>& authorizers, NowFn now) {
  std::map<domain::PaymentTerminal, std::shared_ptr<checkout::PaymentAuthorizer>> by_kind;
  for (const auto& a : authorizers) {
    // Null authorizers are skipped. When two report the same terminal, the later one in the list
    // replaces the earlier.
    if (a) by_kind[a->Terminal()] = a;
  }
  return std::make_shared<TerminalPaymentProcessor>(std::move(inner), std::move(by_kind),
                                                    std::move(now));
}

std::shared_ptr<checkout::PaymentProcessor> NewPaymentProcessor(
    const std::vector<std::shared_ptr<checkout::PaymentAuthorizer>>& authorizers, NowFn now,
    std::shared_ptr<checkout::ChargeJournal> journal) {
  // The three fixed kinds are joined with those the payment catalog names; the set drops repeats,
  // so a missing integration is logged once per kind.
  std::set<domain::PaymentTerminal> kinds = {std::string(domain::kPaymentTerminalTransbank),
                                             std::string(domain::kPaymentTerminalMPago),
                                             std::string(domain::kPaymentTerminalMPagoQR)};
  for (const domain::PaymentMethodInfo& m : domain::PaymentMethods()) {
    if (!m.terminal.empty()) kinds.insert(m.terminal);
  }
  auto terminal = NewTerminalPaymentProcessor(nullptr, authorizers, std::move(now));
  // Decides between two behaviours: with at least one integration, methods of the other terminals
  // are refused; with none, their payments are recorded as entered.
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
  // The terminal processor would refuse these methods for lack of an authorizer, so it is dropped
  // here, and the journal goes unused because no charge is asked for.
  if (!any) return std::make_shared<ManualPaymentProcessor>();
  terminal->SetChargeJournal(std::move(journal));
  return terminal;
}

}  // namespace pos::service
