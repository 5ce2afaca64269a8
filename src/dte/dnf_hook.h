#pragma once
// Non-fiscal document mode: the till prints its own "Documento No Fiscal" and this hook only
// records, as the outbox event "dnf_generated", the complete emission request with which the
// tax document can be issued later outside this system. The tax-document service is not called.
#include "config/config.h"
#include "core/checkout/ports.h"
#include "dte/hook_support.h"

namespace pos::dte {

class EmitDNFHook final : public checkout::PostCheckoutHook {
 public:
  // The settings are copies: the till builds a new hook when another record is published.
  EmitDNFHook(config::DTEConfig cfg, config::CompanyConfig company, HookOutbox outbox);

  // Does nothing unless `dnf_enabled` is set and the outbox is ready. A failure to store the
  // event is logged, or with `fail_on_error` returned ("dnf: guardando outbox: ...").
  Status AfterCheckout(const checkout::FinalizeRequest& request,
                       const checkout::Result& result) override;

  // The event's JSON payload, keys in alphabetical order.
  std::string Payload(const domain::Sale& sale) const;

 private:
  config::DTEConfig cfg_;
  config::CompanyConfig company_;
  HookOutbox outbox_;
};

}  // namespace pos::dte
