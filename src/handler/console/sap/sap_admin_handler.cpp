/*
 * Puts the ERP section on the console and saves its sales settings form. Register hands the
 * section filler to the console and the routes to the router; page views then go through
 * FillSection, which reads the current configuration, while a save goes through SalesConfigUpdate,
 * which changes the same store and redirects back to the section. The sales register and the
 * products part take part only when given.
 */
#include "handler/console/sap/sap_admin_handler.h"

#include <fmt/format.h>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/forms.h"
#include "handler/common/screen/screen.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/sap/sap_forms.h"

namespace pos::handler::admin {

namespace {

constexpr std::string_view kSection = "sap";

}  // namespace

// A zero VAT rate shows as a blank field, which SAPSalesConfigFromForm takes as keeping the stored
// rate, so saving the form untouched leaves it at 0. Series {4, 7} show as "4, 7", which
// ParseSAPSeries reads back to the same list.
view::Model SAPSalesSettingsView(const config::SAPSalesConfig& s) {
  std::vector<std::string> series;
  for (int64_t n : s.series) series.push_back(std::to_string(n));
  return {{"Enabled", s.enabled},
          {"SeriesCSV", text::Join(series, ", ")},
          {"BPLID", s.bpl_id},
          {"WarehouseCode", s.warehouse_code},
          {"CostingCode", s.costing_code},
          {"CardCode", s.card_code},
          {"TaxCode", s.tax_code},
          {"Indicator", s.indicator},
          {"NumAtCard", s.num_at_card},
          {"Comments", s.comments},
          {"DiscountItemCode", s.discount_item_code},
          {"VATRate", s.vat_rate == 0 ? std::string() : fmt::format("{}", s.vat_rate)},
          {"TimeoutSeconds", s.timeout_seconds},
          {"FailOnError", s.fail_on_error}};
}

SAPAdminHandler::SAPAdminHandler(AdminHandler& console, std::shared_ptr<config::ConfigStore> cfg,
                                 std::shared_ptr<SAPSalesRegister> sales,
                                 std::shared_ptr<SAPProductsAdmin> products)
    : console_(console),
      cfg_(std::move(cfg)),
      sales_(std::move(sales)),
      products_(std::move(products)) {}

// The filler and the bound route hold `this`, so the handler must outlive their use. The first
// failure ends registration; nothing here undoes the steps before it.
Status SAPAdminHandler::Register(AdminHandler& console, server::Router& mux) {
  auto added = console.AddSection(
      std::string(kSection),
      [this](const server::Request& r, view::Model& data) { FillSection(r, data); });
  if (!added) return added;
  if (sales_) {
    if (auto bound = sales_->Register(mux); !bound) return bound;
  }
  if (products_) {
    if (auto bound = products_->Register(mux); !bound) return bound;
  }
  return mux.HandleAll({
      {"/admin/sap/sales-config", screen::Bind(this, &SAPAdminHandler::SalesConfigUpdate)},
  });
}

void SAPAdminHandler::FillSection(const server::Request& r, view::Model& data) const {
  data["Sales"] = SAPSalesSettingsView(cfg_->Current()->sap.sales);
  if (sales_) sales_->Fill(r, data);
  if (products_) data["SAP"] = products_->DefaultData();
}

void SAPAdminHandler::SalesConfigUpdate(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r)) {
    return RedirectToSection(r, w, kSection, ErrorMessage(screen::kFormUnreadableText));
  }
  // Blank numbers fall back to the settings passed in here. The parsed form is assigned before its
  // texts are checked, so a refused text relies on the edited copy being dropped when this returns
  // an error.
  auto saved = cfg_->UpdateSAP([&](config::SAPConfig& sap) -> Status {
    auto sales = SAPSalesConfigFromForm(r, sap.sales);
    if (!sales) return std::unexpected(sales.error());
    sap.sales = std::move(*sales);
    return NormalizeSAPSalesTexts(sap.sales);
  });
  if (!saved) return RedirectToSection(r, w, kSection, ErrorMessage(saved.error().Message()));
  RedirectToSection(r, w, kSection, "Configuración de ventas SAP guardada");
}

}  // namespace pos::handler::admin
