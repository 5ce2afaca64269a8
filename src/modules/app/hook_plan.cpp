/*
 * Turns one configuration record into the optional post-checkout hooks and into the start-up
 * warnings about them. Both factories answer null when the settings switch the hook off or no
 * client can be made, so callers must expect null. The hooks they build hand their events to the
 * outbox passed in, each event under a fresh id.
 */
#include "modules/app/hook_plan.h"

#include <algorithm>
#include <chrono>

#include "base/id.h"
#include "base/text.h"
#include "dte/dnf_hook.h"
#include "dte/hook.h"
#include "dte/startup.h"
#include "erp/invoice_hook.h"
#include "repository/sqlite/product_repository.h"

namespace pos::appmodules {

// An enabled boleta without an address, or with a token that would travel in the clear; an
// enabled ERP posting whose settings lack what its client needs.
std::vector<std::string> HookWarnings(const config::Config& cfg) {
  std::vector<std::string> out;
  // The non-fiscal document wins over the boleta, as in TaxDocumentHook, so boleta settings are
  // not checked while it is on.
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
    // Only the first gap is named: with both the address and the company database empty, the
    // warning mentions sap.service_layer_v1_url alone. An address of nothing but spaces counts as
    // missing.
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
    }
  }
  return out;
}

bool ElectronicBoletaMode(const config::Config& cfg) {
  return cfg.dte.ElectronicBoletas();
}

std::shared_ptr<checkout::PostCheckoutHook> TaxDocumentHook(
    const config::Config& cfg, std::shared_ptr<domain::OutboxWriter> outbox,
    std::shared_ptr<checkout::BoletaFolios> folios) {
  dte::HookOutbox events{std::move(outbox), [] { return NewID(); }};
  // Tested before dte.enabled: with both switches on, the sale gets the non-fiscal document and no
  // boleta client is made.
  if (cfg.dte.dnf_enabled) {
    return std::make_shared<dte::EmitDNFHook>(cfg.dte, cfg.company, std::move(events));
  }
  if (!cfg.dte.enabled) return nullptr;
  auto client = dte::Client::New(cfg.dte);
  if (!client) return nullptr;
  auto hook = std::make_shared<dte::EmitBoletaHook>(cfg.dte, cfg.company, std::move(client),
                                                    std::move(events));
  hook->SetFolios(std::move(folios));
  return hook;
}

std::shared_ptr<checkout::PostCheckoutHook> ERPInvoiceHook(
    const config::Config& cfg, std::shared_ptr<domain::OutboxWriter> outbox, db::MtDB mt,
    std::shared_ptr<sapsales::SalesInFlight> in_flight) {
  const config::SAPSalesConfig& sales = cfg.sap.sales;
  if (!sales.enabled) return nullptr;
  auto client = sapsales::Client::New(
      cfg.sap.service_layer_v1_url, cfg.sap.company_db, cfg.SAPUserName(), cfg.SAPPassword(),
      std::chrono::seconds(std::clamp<int64_t>(sales.timeout_seconds, 0, 86400)));
  // The timeout passed above is held between 0 and 86400 seconds, one day: -5 becomes 0 and 100000
  // becomes 86400.
  if (!client) return nullptr;
  auto products = std::make_shared<sqlite::ProductRepository>(std::move(mt));
  // The closure shares ownership of the repository, so it lives as long as the hook does. A
  // product that cannot be read gives an empty SKU, not an error.
  auto sku = [products](const std::string& id) -> std::string {
    auto p = products->GetByID(id);
    return p ? text::Trim(p->sku) : std::string();
  };
  sapsales::EventSink events{std::move(outbox), [] { return NewID(); }};
  auto hook = std::make_shared<sapsales::EmitSAPInvoiceHook>(sales, cfg.company, std::move(client),
                                                             std::move(events), std::move(sku));
  hook->SetInFlight(std::move(in_flight));
  return hook;
}

}  // namespace pos::appmodules
