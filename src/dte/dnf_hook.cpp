/*
 * Records a finished sale for later emission: AfterCheckout has Payload build the JSON from the
 * sale, the settings and the company, then stores it in the outbox under the sale's id.
 */
#include "dte/dnf_hook.h"

#include "base/json.h"
#include "base/log.h"
#include "dte/codec.h"
#include "dte/document.h"

namespace pos::dte {

EmitDNFHook::EmitDNFHook(config::DTEConfig cfg, config::CompanyConfig company, HookOutbox outbox)
    : cfg_(std::move(cfg)), company_(std::move(company)), outbox_(std::move(outbox)) {}

std::string EmitDNFHook::Payload(const domain::Sale& sale) const {
  json::Value v = json::Value::object();
  v["company_rut"] = company_.tax_id;
  // Taken from the outbox's clock at each call, so two payloads of one sale can differ here.
  v["created_at"] = FormatRFC3339(outbox_.now());
  v["emitir_request"] = ToValue(BuildRequest(sale, cfg_, DocumentMode::kNonFiscal));
  v["folio_pos"] = sale.folio_number;
  v["mode"] = "dnf";
  v["sale_id"] = sale.id;
  v["terminal_id"] = sale.terminal_id;
  return json::Write(v);
}

Status EmitDNFHook::AfterCheckout(const checkout::FinalizeRequest&,
                                  const checkout::Result& result) {
  // Tested before Payload runs, so a disabled hook builds no request.
  if (!cfg_.dnf_enabled || !outbox_.Ready()) return Ok();
  const domain::Sale& sale = result.sale;
  if (auto st = outbox_.Write(sale.id, "dnf_generated", Payload(sale)); !st) {
    // Returned without a log line here, since the error carries the cause to the caller.
    if (cfg_.fail_on_error) return Fail("dnf: guardando outbox", st.error());
    log::Printf("[dnf-hook] no se pudo registrar outbox sale={}: {}", sale.id,
                st.error().Message());
    return Ok();
  }
  log::Printf("[dnf-hook] DNF generado sale={} folio_pos={}", sale.id, sale.folio_number);
  return Ok();
}

}  // namespace pos::dte
