#include "service/sale/checkout_orchestrator.h"

#include <exception>
#include <optional>

#include "base/log.h"
#include "base/text.h"
#include "core/checkout/ceilings.h"
#include "core/checkout/preparation.h"
#include "core/checkout/shown_total.h"
#include "core/checkout/tender.h"
#include "domain/payment_catalog.h"
#include "domain/record_texts.h"
#include "platform/db/maintenance_gate.h"
#include "service/promo/pricing_pipeline.h"
#include "service/sale/manual_processor.h"
#include "service/sale/sale_service.h"
#include "service/sale/unstored_charges.h"

namespace pos::service {

CheckoutOrchestrator::CheckoutOrchestrator(
    std::shared_ptr<checkout::Reader> reader, std::shared_ptr<checkout::Finalizer> finalizer,
    std::vector<std::shared_ptr<checkout::PricingExtension>> pricing_steps,
    std::shared_ptr<checkout::PaymentProcessor> payment_processor,
    std::vector<std::shared_ptr<checkout::PostCheckoutHook>> hooks,
    checkout::RequiredStepsOf required_steps, std::shared_ptr<checkout::ShiftGate> shift_gate)
    : reader_(std::move(reader)),
      finalizer_(std::move(finalizer)),
      pricing_steps_(std::move(pricing_steps)),
      payment_processor_(std::move(payment_processor)),
      hooks_(std::move(hooks)),
      required_steps_(std::move(required_steps)),
      shift_gate_(std::move(shift_gate)) {}

bool CheckoutOrchestrator::Begin(const std::string& cart_key) {
  std::lock_guard lock(mu_);
  return in_progress_.insert(cart_key).second;
}

void CheckoutOrchestrator::End(const std::string& cart_key) {
  std::lock_guard lock(mu_);
  in_progress_.erase(cart_key);
}

pos::Result<checkout::Result> CheckoutOrchestrator::Checkout(const checkout::CancelToken& cancel,
                                                             const checkout::Command& command) {
  // The same cart paid twice at once (a double click, two browsers) must give one sale.
  const std::string key = command.session_id;
  if (!Begin(key)) return std::unexpected(ErrCheckoutInProgress());
  struct Release {
    CheckoutOrchestrator* self;
    const std::string& key;
    ~Release() { self->End(key); }
  } release{this, key};
  // The sale belongs to a shift open when it is stored: a close waits for it, or it for the close.
  std::optional<checkout::ShiftGate::Hold> in_shift;
  if (shift_gate_ && !command.shift_id.empty()) {
    auto entered = shift_gate_->EnterCheckout(command.shift_id);
    if (!entered) return std::unexpected(entered.error());
    in_shift.emplace(std::move(*entered));
  }
  return Run(cancel, command);
}

// The folio is only peeked at: a payment that then fails must not use one up. Two sales racing
// for the last folio can still both charge; the loser's error names its authorisation codes.
Status CheckoutOrchestrator::CheckFolioAvailable() {
  if (reader_->PeekNextFolio() != 0) return Ok();
  if (reader_->FolioInfo().range_end == 0) return Fail(kNoFolioControl);
  return Fail(kNoFoliosLeft);
}

// The finalizer's refusals of the sale's own data come before any terminal is asked: the sale
// is checked as it would be stored, with the payments the processor makes of the inputs before
// it asks a terminal (a terminal adds its references and vouchers, which no check reads).
// Payments that do not settle are the processor's to refuse, in its own words.
Status CheckoutOrchestrator::CheckSaleBeforeCharging(const checkout::Command& priced) {
  auto settled = SettlePayments(priced);
  if (!settled) return Ok();
  Status st = finalizer_->CheckSale(checkout::FinalizeRequest{priced, std::move(*settled)});
  if (!st) {
    log::Printf("[checkout] venta rechazada antes del cobro (sin cargo ni folio usado): {}",
                st.error().Message());
  }
  return st;
}

// Every row is known chargeable before the first terminal is asked, so that the charging loop
// meets nothing it could have refused earlier: pesos are whole (no till, terminal or drawer
// handles cents), and the processor takes the row (its terminal configured, its amount one the
// terminal charges).
Status CheckoutOrchestrator::CheckRowChargeable(const checkout::PaymentInput& row) const {
  if (row.amount.Value() % 100 != 0) {
    return Fail("Monto inválido para " + domain::LookupPaymentMethod(row.method).label + " (" +
                row.amount.String() + "): solo pesos enteros");
  }
  return payment_processor_->CheckRow(row);
}

Status CheckoutOrchestrator::CheckPaymentMethod(std::string_view method) {
  if (!domain::LookupPaymentMethod(method).is_active) return Fail(kInvalidPaymentMethod);
  return payment_processor_->CheckMethod(method);
}

namespace {

// The sale's note and the references typed for its payments are stored as they come: held to
// the bound every door holds those columns to, before any terminal is asked.
Status CheckTypedTexts(const checkout::Command& command) {
  if (auto notes = domain::StoredText("sales", "notes", command.notes); !notes) {
    return Fail(notes.error());
  }
  for (const auto& p : command.payments) {
    if (auto ref = domain::StoredText("payments", "reference", p.reference); !ref) {
      return Fail(ref.error());
    }
  }
  return Ok();
}

}  // namespace

pos::Result<checkout::Result> CheckoutOrchestrator::Run(const checkout::CancelToken& cancel,
                                                        const checkout::Command& command) {
  if (auto st = CheckTypedTexts(command); !st) return std::unexpected(st.error());
  // A payment without a method would be stored as a sale paid by nobody knows what.
  for (const auto& p : command.payments) {
    if (text::TrimSpace(p.method).empty()) return Fail("método de pago requerido");
    // Only what the shop offers may be stored as a method: any other text would go into the
    // sale, the shift figures and the tax documents as it was typed.
    // A method switched off or deleted while its form was open names itself.
    if (!domain::LookupPaymentMethod(p.method).is_active) {
      return Fail(domain::WasPaymentMethod(p.method) ? domain::MethodGoneMessage(p.method)
                                                     : std::string(kInvalidPaymentMethod));
    }
    // Whatever route took the amount: past the sale ceiling the payments and the change could
    // not even be added up.
    if (auto st = checkout::CheckTenderedAmount(p.amount); !st) return std::unexpected(st.error());
    if (auto st = checkout::CheckPaidSomething(p); !st) return std::unexpected(st.error());
    if (auto st = CheckRowChargeable(p); !st) return std::unexpected(st.error());
  }
  if (command.cart) {
    if (auto st = checkout::CheckCeilings(*command.cart); !st) return std::unexpected(st.error());
    // A composite line still short of its base is no product to sell, however it got into
    // the cart.
    if (auto st = checkout::CheckPrepared(*command.cart, required_steps_); !st) {
      return std::unexpected(st.error());
    }
  }
  auto pricing = service::RunPricingSteps(pricing_steps_, command);
  if (!pricing) return std::unexpected(pricing.error());
  checkout::Command priced = std::move(*pricing);
  if (auto st = checkout::CheckShownTotal(command.shown_total, priced); !st)
    return Fail(st.error());
  // Pricing may add lines or surcharges: the sale as it will be charged stays under the ceiling.
  if (priced.cart) {
    if (auto st = checkout::CheckCeilings(*priced.cart); !st) return std::unexpected(st.error());
  }

  if (auto st = CheckFolioAvailable(); !st) return std::unexpected(st.error());
  if (auto st = CheckSaleBeforeCharging(priced); !st) return std::unexpected(st.error());

  auto paid = payment_processor_->Process(cancel, priced);
  if (!paid) return std::unexpected(paid.error());

  checkout::FinalizeRequest request{std::move(priced), std::move(*paid)};
  // Storing the sale and its hooks (the stock deduction among them) run under one shared hold
  // of the maintenance gate: a wipe or restore comes before or after the whole sale, never
  // between the sale and its stock. One hold, since the gate is not to be taken twice by one
  // thread.
  auto gate = db::MaintenanceGate::Process().Shared();
  auto result = finalizer_->FinalizeCheckout(request);
  if (!result) {
    payment_processor_->SaleNotStored(request.payment_result);
    return Fail(ReportUnstoredCharges(result.error(), request.payment_result.payments,
                                      request.command.payments));
  }
  RunHooks(request, *result);
  return result;
}

void CheckoutOrchestrator::RunHooks(const checkout::FinalizeRequest& request,
                                    const checkout::Result& result) {
  for (const auto& hook : hooks_) {
    checkout::FinalizeRequest copy = request;
    try {
      if (auto st = hook->AfterCheckout(copy, result); !st) {
        log::Printf("Warning: post-checkout hook failed: {}", st.error().Message());
      }
    } catch (const std::exception& e) {
      // The sale is stored: a hook that throws must not turn it into a failed checkout.
      log::Printf("Warning: post-checkout hook failed: {}", e.what());
    }
  }
}

}  // namespace pos::service
