#pragma once
// Electronic boleta mode: after each stored sale the tax-document service is asked to issue the
// boleta at once, and the outcome is recorded as the outbox event "dte_emitted" or
// "dte_failed", which the cloud sync carries to the central server. A failure never undoes the
// sale: the "dte_failed" event is its lasting record. Nothing is retried here.
#include <memory>
#include <optional>
#include <string>

#include "config/config.h"
#include "core/checkout/ports.h"
#include "dte/client.h"
#include "dte/hook_support.h"

namespace pos::dte {

class EmitBoletaHook final : public checkout::PostCheckoutHook {
 public:
  // The settings are copies taken at start-up: later changes reach the hook at the next start.
  EmitBoletaHook(config::DTEConfig cfg, config::CompanyConfig company,
                 std::shared_ptr<const Client> client, HookOutbox outbox);

  // Does nothing without a client, with `enabled` off, or for a sale without lines. The call
  // waits for the service up to the client's time limit. A failed emission is logged and
  // recorded; with `fail_on_error` it is also returned as "dte: <error>".
  Status AfterCheckout(const checkout::FinalizeRequest& request,
                       const checkout::Result& result) override;

  // The payload of a "dte_emitted" (no error) or "dte_failed" event, keys in alphabetical
  // order; the answer's members appear only when the service answered.
  std::string Payload(const domain::Sale& sale, const std::optional<EmitirResponse>& answer,
                      const std::optional<Error>& error) const;

 private:
  // Writes the event; a failure is only logged.
  void RecordEvent(const std::string& type, const domain::Sale& sale,
                   const std::optional<EmitirResponse>& answer,
                   const std::optional<Error>& error) const;

  config::DTEConfig cfg_;
  config::CompanyConfig company_;
  std::shared_ptr<const Client> client_;
  HookOutbox outbox_;
};

}  // namespace pos::dte
