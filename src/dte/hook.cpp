/*
 * Asks the tax-document service for the boleta of a sale just stored and keeps the outcome as an
 * outbox event. AfterCheckout builds the request, waits for the client's answer and passes success
 * and failure alike to RecordEvent, where Payload renders the JSON and the outbox stores it.
 * IssuedFolio reads back the `folio_dte` member that Payload writes, so the two must agree on that
 * key.
 */
#include "dte/hook.h"

#include <algorithm>

#include "base/json.h"
#include "base/log.h"
#include "core/checkout/cancel.h"
#include "dte/document.h"
#include "dte/text_cut.h"

namespace pos::dte {
namespace {

// Texts taken from the service's answer are quoted in the payload up to this many bytes.
std::string Quoted(const std::string& s) {
  return std::string(CutText(s, kMaxQuotedBody));
}

}  // namespace

int64_t IssuedFolio(std::string_view dte_emitted_payload) {
  auto v = json::Parse(dte_emitted_payload);
  if (!v || !v->is_object()) return 0;
  auto it = v->find("folio_dte");
  // A missing, fractional or text folio reads as 0 and a negative one is raised to 0: -5 gives 0,
  // and so does "12" in quotes.
  return it != v->end() && it->is_number_integer() ? std::max<int64_t>(0, it->get<int64_t>()) : 0;
}

EmitBoletaHook::EmitBoletaHook(config::DTEConfig cfg, config::CompanyConfig company,
                               std::shared_ptr<const Client> client, HookOutbox outbox)
    : cfg_(std::move(cfg)),
      company_(std::move(company)),
      client_(std::move(client)),
      outbox_(std::move(outbox)) {}

std::string EmitBoletaHook::Payload(const domain::Sale& sale,
                                    const std::optional<EmitirResponse>& answer,
                                    const std::optional<Error>& error) const {
  json::Value v = json::Value::object();
  // Members go in by alphabetical order, the optional ones included, so a new key belongs at its
  // sorted place rather than at the end.
  if (answer) v["archivo"] = Quoted(answer->archivo);
  v["company_rut"] = company_.tax_id;
  if (error) v["error"] = error->Message();
  if (answer) {
    v["estado"] = Quoted(answer->estado);
    v["folio_dte"] = answer->folio;
  }
  v["folio_pos"] = sale.folio_number;
  v["sale_id"] = sale.id;
  if (answer) v["sent"] = answer->sent;
  v["terminal_id"] = sale.terminal_id;
  if (answer) v["track_id"] = Quoted(answer->track_id);
  return json::Write(v);
}

void EmitBoletaHook::RecordEvent(const std::string& type, const domain::Sale& sale,
                                 const std::optional<EmitirResponse>& answer,
                                 const std::optional<Error>& error) const {
  if (!outbox_.Ready()) return;
  if (auto st = outbox_.Write(sale.id, type, Payload(sale, answer, error)); !st) {
    log::Printf("[dte-hook] no se pudo registrar evento outbox {}: {}", type, st.error().Message());
  }
}

Status EmitBoletaHook::AfterCheckout(const checkout::FinalizeRequest&,
                                     const checkout::Result& result) {
  if (!client_ || !cfg_.enabled) return Ok();
  const domain::Sale& sale = result.sale;
  const EmitirRequest request = BuildRequest(sale, cfg_, DocumentMode::kBoleta);
  if (request.items.empty()) return Ok();

  // The sale is stored already: the emission runs to the client's own time limit.
  Outcome<EmitirResponse> out = client_->Emitir(checkout::CancelToken::Never(), request);
  if (out.error) {
    log::Printf("[dte-hook] error emitiendo boleta sale={} folio_pos={}: {}", sale.id,
                sale.folio_number, out.error->Message());
    // The event is written before `fail_on_error` is looked at, so it does not depend on that
    // setting; an answer that came with the error adds its members too.
    RecordEvent("dte_failed", sale, out.answer, out.error);
    if (cfg_.fail_on_error) return Fail("dte", *out.error);
    return Ok();
  }
  // `out.answer` is dereferenced from here on, which relies on Emitir giving an answer whenever it
  // gives no error.
  log::Printf("[dte-hook] boleta emitida sale={} folio_dte={} track_id={} sent={}", sale.id,
              out.answer->folio, out.answer->track_id, out.answer->sent);
  RecordEvent("dte_emitted", sale, out.answer, std::nullopt);
  if (folios_) folios_->Put(sale.id, out.answer->folio);
  return Ok();
}

}  // namespace pos::dte
