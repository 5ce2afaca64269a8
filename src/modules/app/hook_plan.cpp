#include "modules/app/hook_plan.h"

#include "base/id.h"
#include "base/text.h"
#include "dte/dnf_hook.h"
#include "dte/hook.h"
#include "dte/startup.h"

namespace pos::appmodules {

// An enabled boleta without an address, or with a token that would travel in the clear; the
// ERP hook is not part of this build: an enabled one is reported with what its settings lack,
// or as unavailable.
std::vector<std::string> HookWarnings(const config::Config& cfg) {
  std::vector<std::string> out;
  if (!cfg.dte.dnf_enabled && cfg.dte.enabled) {
    if (dte::Client::BaseURLOf(cfg.dte.base_url).empty()) {
      out.push_back(
          "Warning: dte.enabled está activo pero dte.base_url está vacío; las ventas se "
          "completan sin boleta electrónica");
    } else if (auto warning = dte::InsecureTokenWarning(cfg.dte)) {
      out.push_back(*warning);
    }
  }
  if (cfg.sap.sales.enabled) {
    std::string missing;
    if (text::TrimSpace(cfg.sap.service_layer_v1_url).empty())
      missing = "service_layer_v1_url";
    else if (cfg.sap.company_db.empty())
      missing = "company_db";
    else if (cfg.SAPUserName().empty())
      missing = "username";
    if (!missing.empty()) {
      out.push_back("Warning: sap.sales.enabled está activo pero falta sap." + missing +
                    "; las ventas no se envían al ERP");
    } else {
      out.push_back(
          "Warning: sap.sales.enabled está activo pero el envío de ventas al ERP no está "
          "disponible en esta versión; las ventas no se envían al ERP");
    }
  }
  return out;
}

std::shared_ptr<checkout::PostCheckoutHook> TaxDocumentHook(
    const config::Config& cfg, std::shared_ptr<domain::OutboxWriter> outbox) {
  dte::HookOutbox events{std::move(outbox), [] { return NewID(); }};
  if (cfg.dte.dnf_enabled) {
    return std::make_shared<dte::EmitDNFHook>(cfg.dte, cfg.company, std::move(events));
  }
  if (!cfg.dte.enabled) return nullptr;
  auto client = dte::Client::New(cfg.dte);
  if (!client) return nullptr;
  return std::make_shared<dte::EmitBoletaHook>(cfg.dte, cfg.company, std::move(client),
                                               std::move(events));
}

}  // namespace pos::appmodules
