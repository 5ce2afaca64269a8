#pragma once
// The console's ERP section "sap": the ERP sales settings form and the routes behind it.
// Settings are changed on a copy that is written to sap.json before it is published, so a
// failed write changes nothing live.
#include <memory>

#include "config/store.h"
#include "handler/console/admin/admin_handler.h"
#include "handler/console/sap/sap_products_admin.h"
#include "handler/console/sap/sap_sales_register.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::handler::admin {

class SAPAdminHandler {
 public:
  // `sales` (may be null) is the sales register shown below the settings form, `products`
  // (may be null) the ERP products query and comparison below it.
  SAPAdminHandler(AdminHandler& console, std::shared_ptr<config::ConfigStore> cfg,
                  std::shared_ptr<SAPSalesRegister> sales = nullptr,
                  std::shared_ptr<SAPProductsAdmin> products = nullptr);

  Status Register(AdminHandler& console, server::Router& mux);

  // POST only: the "sales_*" fields replace the ERP sales settings.
  void SalesConfigUpdate(const server::Request& r, server::Response& w);

  // The section's keys: "Sales" (the sales settings form's values) and the register's.
  void FillSection(const server::Request& r, view::Model& data) const;

 private:
  AdminHandler& console_;
  std::shared_ptr<config::ConfigStore> cfg_;
  std::shared_ptr<SAPSalesRegister> sales_;
  std::shared_ptr<SAPProductsAdmin> products_;
};

// The form's view of the sales settings ("SeriesCSV" is the series joined by ", ").
view::Model SAPSalesSettingsView(const config::SAPSalesConfig& s);

}  // namespace pos::handler::admin
