/*
 * Shows the card-terminal bridge's configuration in the console and runs the pinpad's maintenance
 * commands. Run matches the action's name to one client call and turns the answer into a pair of
 * JSON text and error text, the two strings SectionData takes to build the view. Each call blocks
 * until the pinpad answers, the request is cancelled or the shared time limit ends it. Run uses
 * `client_` without testing it, so it may be reached only while Configured() holds.
 */
#include "handler/console/terminals/tbk_admin_handler.h"

#include <nlohmann/json.hpp>

#include "handler/console/admin/secrets.h"
#include "handler/console/terminals/terminal_views.h"
#include "tbk/client.h"
#include "tbk/codec.h"

namespace pos::handler::admin {

namespace {

// The pinpad's slowest commands take up to 200 s; a little more before giving up on them.
constexpr std::chrono::milliseconds kActionLimit{210000};

constexpr std::string_view kDisabled =
    "Integración Transbank deshabilitada. Activa tbk.enabled=true en setup.json y reinicia.";

// Works for any answer type that has a tbk::ToJSON overload, so a new command needs that overload
// and one line in Run. A failed command gives the text "null" as its result, not an empty string.
template <class T>
std::pair<std::string, std::string> Outcome(const Result<T>& r) {
  if (!r) return {"null", r.error().Message()};
  return {IndentedJSON(tbk::ToJSON(*r)), ""};
}

}  // namespace

TBKAdminHandler::TBKAdminHandler(AdminHandler& console, std::shared_ptr<const tbk::Client> client)
    : TerminalSection(console, {"tbk", "TBK", kDisabled}), client_(std::move(client)) {}

view::Model TBKAdminHandler::SectionData(std::string_view action, std::string_view result,
                                         std::string_view error) const {
  // `tbk` below refers into this record, so the pointer is held until the model is built.
  const std::shared_ptr<const config::Config> cfg = console_.Config().Current();
  const config::TBKConfig& tbk = cfg->tbk;
  return {{"Enabled", tbk.enabled},
          {"BaseURL", tbk.base_url},
          {"Token", MaskSecret(tbk.token)},
          {"CommerceCode", tbk.commerce_code},
          {"Timeout", tbk.timeout_seconds},
          {"Methods", PaymentMethodRows()},
          {"LastAction", action},
          {"LastResultRaw", result},
          {"LastError", error},
          {"HasResult", !action.empty() || !error.empty()}};
}

std::pair<std::string, std::string> TBKAdminHandler::Run(const server::Request& r,
                                                         std::string_view action) const {
  const CancelToken& cancel = r.Done();
  if (action == "health") {
    // A health check can carry an answer and an error side by side, so it does not go through
    // Outcome, which returns one or the other. Without an answer the raw text is "null".
    tbk::HealthCheck h = client_->Health(cancel, kActionLimit);
    std::string raw = h.answer ? IndentedJSON(tbk::ToJSON(*h.answer)) : "null";
    return {raw, h.error ? h.error->Message() : ""};
  }
  if (action == "poll") return Outcome(client_->Poll(cancel, kActionLimit));
  if (action == "load-keys") return Outcome(client_->LoadKeys(cancel, kActionLimit));
  if (action == "totals") return Outcome(client_->Totals(cancel, kActionLimit));
  // Both names run the same command and differ only in the request's flag, which is true for
  // "details-print".
  if (action == "details" || action == "details-print") {
    tbk::DetailsRequest req{action == "details-print"};
    return Outcome(client_->Details(cancel, req, kActionLimit));
  }
  if (action == "last-sale") return Outcome(client_->LastSale(cancel, kActionLimit));
  if (action == "close") return Outcome(client_->Close(cancel, kActionLimit));
  if (action == "set-normal-mode") return Outcome(client_->SetNormalMode(cancel, kActionLimit));
  // Here the result is empty and not "null", because no command was sent to the pinpad.
  return {"", "acción desconocida: " + std::string(action)};
}

}  // namespace pos::handler::admin
