#include "tbk/authorizer.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "core/checkout/terminal_refusal.h"

namespace pos::tbk {
namespace {

constexpr char kDefaultTicket[] = "000000";
// How much of an answer goes into the log line of a failed charge.
constexpr size_t kLoggedAnswerRunes = 2048;

// Words of the bridge that say no more than the refusal itself.
bool SaysOnlyRefused(std::string_view words) {
  const std::string folded = text::AsciiLower(text::Trim(words));
  return folded.empty() || folded == "rechazada" || folded == "transacción rechazada" ||
         folded == "transaccion rechazada";
}

// What the cashier reads of a refused charge: the amount as money and the response code that
// finds it on the pinpad; the ticket and the bridge's whole answer go to the log.
std::string RefusalWords(int64_t pesos, const SaleResponse& answer) {
  std::string s = "Transacción rechazada por la terminal";
  if (!SaysOnlyRefused(answer.response_message)) s += ": " + BridgeWords(answer.response_message);
  s += fmt::format(" ({}, código {}", money::Amount::FromPesos(pesos).CLPString(),
                   answer.response_code);
  if (!answer.authorization_code.empty()) s += ", autorización " + answer.authorization_code;
  return s + ")";
}

// The authorization code of an answer that did not decode whole, when it holds one.
std::string LooseAuthorizationCode(const std::string& raw) {
  auto v = json::Parse(raw);
  if (!v || !v->is_object()) return {};
  const json::Value* code = json::FindKey(*v, "AuthorizationCode");
  if (code == nullptr) return {};
  if (code->is_string()) return code->get<std::string>();
  if (code->is_number()) return json::Write(*code);
  return {};
}

void LogFailedCharge(int64_t pesos, const std::string& ticket, const std::string& auth_code,
                     const std::string& why, const std::string& raw) {
  log::Printf(
      "[tbk-authorizer] ERROR cobro no aprobado: monto={} ticket={} autorizacion={} motivo={} "
      "respuesta={}",
      pesos, ticket, auth_code.empty() ? "-" : auth_code, why,
      text::TruncateRunes(text::ToValidUTF8(raw), kLoggedAnswerRunes));
}

}  // namespace

Result<checkout::AuthorizationResult> Authorizer::Authorize(
    const checkout::CancelToken& cancel, const checkout::AuthorizationRequest& request) {
  if (!client_) return Fail("transbank: cliente no configurado");
  const int64_t pesos = request.payment.amount.Value() / 100;
  if (pesos <= 0) return Fail("transbank: monto inválido");
  const std::string ticket = request.ticket.empty() ? kDefaultTicket : request.ticket;

  const config::TBKConfig& cfg = client_->Config();
  std::string raw;
  Result<SaleResponse> answer;
  if (cfg.commerce_code > 0) {
    answer = client_->MulticodeSale(
        cancel,
        MulticodeSaleRequest{pesos, ticket, cfg.send_voucher, cfg.send_status, cfg.commerce_code},
        {}, &raw);
  } else {
    answer = client_->Sale(cancel, SaleRequest{pesos, ticket, cfg.send_voucher, cfg.send_status},
                           {}, &raw);
  }
  if (!answer) {
    // The pinpad may have charged the card although no usable answer came back: the cashier
    // reads what happened and the amount; the ticket, any authorization code and the
    // transfer's own words are in the log line.
    LogFailedCharge(pesos, ticket, LooseAuthorizationCode(raw), answer.error().Message(), raw);
    return Fail(checkout::IncompleteCharge(client_->ChargeReason(answer.error()),
                                           money::Amount::FromPesos(pesos)));
  }
  if (!answer->success) {
    const std::string message =
        answer->response_message.empty() ? "rechazado por el pinpad" : answer->response_message;
    LogFailedCharge(pesos, ticket, answer->authorization_code, message, raw);
    return Fail(checkout::TerminalRefusal(RefusalWords(pesos, *answer)));
  }
  return checkout::AuthorizationResult{answer->authorization_code, answer->voucher,
                                       std::string(domain::kPaymentTerminalTransbank)};
}

}  // namespace pos::tbk
