#pragma once
// The checkout of the till: pricing steps, payment processor, finalizer, post-checkout hooks,
// in that order, one checkout at a time per cart. The reads go straight to the reader.
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/checkout/ports.h"
#include "core/checkout/preparation.h"
#include "core/checkout/shift_gate.h"
#include "service/cart/cart_service.h"

namespace pos::service {

// A second checkout of a cart while one runs is refused with the cart service's
// ErrCheckoutInProgress() ("Ya hay un cobro en curso"); compare with Is().

// A payment whose method the payment-method catalogue never held (one it held and no longer
// offers active is told domain::MethodGoneMessage).
inline constexpr char kInvalidPaymentMethod[] = "método de pago no válido";

class CheckoutOrchestrator : public checkout::Service {
 public:
  CheckoutOrchestrator(std::shared_ptr<checkout::Reader> reader,
                       std::shared_ptr<checkout::Finalizer> finalizer,
                       std::vector<std::shared_ptr<checkout::PricingExtension>> pricing_steps,
                       std::shared_ptr<checkout::PaymentProcessor> payment_processor,
                       std::vector<std::shared_ptr<checkout::PostCheckoutHook>> hooks,
                       checkout::RequiredStepsOf required_steps = {},
                       std::shared_ptr<checkout::ShiftGate> shift_gate = nullptr);

  // Payments without a method ("método de pago requerido") or with one the catalogue does not
  // offer as active (kInvalidPaymentMethod), or that pay nothing (checkout::CheckPaidSomething),
  // or that this till cannot take as they stand (an amount of no whole pesos, the processor's
  // CheckRow: a terminal without integration here, a terminal charge below $1), are refused first,
  // for every row, then a cart past the sale ceilings (core/checkout/ceilings.h), before and after
  // pricing, and a cart with a composite line short of a step its preparation requires
  // (core/checkout/preparation.h; a line no assistant started is held to what `required_steps` says
  // of its product). Errors of the pricing steps, the processor and the finalizer come back as they
  // are, with two additions: no payment is attempted when no folio is left (kNoFolioControl,
  // kNoFoliosLeft) or the finalizer's CheckSale refuses the sale, and when the sale is not stored
  // after a terminal charged, the error names the authorisation codes (and they are logged) so the
  // charges can be reversed. A failing hook is logged as "Warning: post-checkout hook failed: %v"
  // and the sale stands. Storing the sale and the hooks hold the process-wide maintenance gate
  // shared (blocking while a wipe or restore runs). With a shift gate, a checkout for a shift holds
  // it from the start until its sale is stored, so a close comes before or after the whole sale; a
  // shift closed by then is refused (checkout::ErrShiftClosed()) before anything is priced or
  // charged.
  pos::Result<checkout::Result> Checkout(const checkout::CancelToken& cancel,
                                         const checkout::Command& command) override;

  checkout::FolioInfoResult FolioInfo() override { return reader_->FolioInfo(); }
  pos::Result<std::vector<domain::Sale>> GetRecentSales(int64_t limit) override {
    return reader_->GetRecentSales(limit);
  }
  pos::Result<domain::Sale> GetSale(const std::string& sale_id) override {
    return reader_->GetSale(sale_id);
  }
  pos::Result<std::vector<domain::Sale>> GetSalesByShift(const std::string& shift_id) override {
    return reader_->GetSalesByShift(shift_id);
  }
  pos::Result<std::vector<domain::Sale>> ListSales(const domain::SaleFilter& filter) override {
    return reader_->ListSales(filter);
  }
  int64_t PeekNextFolio() override { return reader_->PeekNextFolio(); }
  // kInvalidPaymentMethod for a method not active, else the processor's CheckMethod.
  Status CheckPaymentMethod(std::string_view method) override;

 private:
  pos::Result<checkout::Result> Run(const checkout::CancelToken& cancel,
                                    const checkout::Command& command);
  Status CheckFolioAvailable();
  Status CheckRowChargeable(const checkout::PaymentInput& row) const;
  Status CheckSaleBeforeCharging(const checkout::Command& priced);
  void RunHooks(const checkout::FinalizeRequest& request, const checkout::Result& result);
  bool Begin(const std::string& cart_key);
  void End(const std::string& cart_key);

  std::shared_ptr<checkout::Reader> reader_;
  std::shared_ptr<checkout::Finalizer> finalizer_;
  std::vector<std::shared_ptr<checkout::PricingExtension>> pricing_steps_;
  std::shared_ptr<checkout::PaymentProcessor> payment_processor_;
  std::vector<std::shared_ptr<checkout::PostCheckoutHook>> hooks_;
  checkout::RequiredStepsOf required_steps_;
  std::shared_ptr<checkout::ShiftGate> shift_gate_;

  std::mutex mu_;
  std::set<std::string> in_progress_;  // cart keys with a checkout running
};

}  // namespace pos::service
