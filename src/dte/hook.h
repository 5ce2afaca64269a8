#pragma once
// Electronic boleta mode: after each stored sale the tax-document service is asked to issue the
// boleta at once, and the outcome is recorded as the outbox event "dte_emitted" or
// "dte_failed", which the cloud sync carries to the central server. A failure never undoes the
// sale: the "dte_failed" event is its lasting record. Nothing is retried here.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "core/checkout/boleta_folios.h"
#include "core/checkout/ports.h"
#include "dte/client.h"
#include "dte/hook_support.h"

namespace pos::dte {

// The tax document's folio that a "dte_emitted" payload records; 0 for any other text.
int64_t IssuedFolio(std::string_view dte_emitted_payload);

class EmitBoletaHook final : public checkout::PostCheckoutHook {
 public:
  // The settings are copies: the till builds a new hook when another record is published.
  EmitBoletaHook(config::DTEConfig cfg, config::CompanyConfig company,
                 std::shared_ptr<const Client> client, HookOutbox outbox);

  // Does nothing without a client, with `enabled` off, or for a sale without lines. The call
  // waits for the service up to the client's time limit. A failed emission is logged and
  // recorded; with `fail_on_error` it is also returned as "dte: <error>".
  Status AfterCheckout(const checkout::FinalizeRequest& request,
                       const checkout::Result& result) override;

  // Where each sale's outcome goes for the receipt printed after this hook: the service's folio,
  // or 0 when it did not answer or refused.
  void SetFolios(std::shared_ptr<checkout::BoletaFolios> folios) { folios_ = std::move(folios); }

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
  std::shared_ptr<checkout::BoletaFolios> folios_;
};

}  // namespace pos::dte
