#include "modules/app/hook_plan.h"

#include "base/text.h"

namespace pos::appmodules {

namespace {
bool BlankURL(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return text::TrimSpace(url).empty();
}
}  // namespace

// The tax-document and ERP hooks are not part of this build: an enabled one is reported with
// what its settings lack, or as unavailable.
std::vector<std::string> HookWarnings(const config::Config& cfg) {
  std::vector<std::string> out;
  if (cfg.dte.dnf_enabled) {
    out.push_back(
        "Warning: dte.dnf_enabled está activo pero el documento no fiscal no está disponible en "
        "esta versión; las ventas se completan sin él");
  } else if (cfg.dte.enabled) {
    if (BlankURL(cfg.dte.base_url)) {
      out.push_back(
          "Warning: dte.enabled está activo pero dte.base_url está vacío; las ventas se "
          "completan sin boleta electrónica");
    } else {
      out.push_back(
          "Warning: dte.enabled está activo pero la boleta electrónica no está disponible en "
          "esta versión; las ventas se completan sin ella");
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

}  // namespace pos::appmodules
