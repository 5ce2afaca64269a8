#pragma once
// The products half of the console's ERP section: one page of ERP items, the comparison with
// the till's products, copying items into the catalogue, retiring till products the ERP lacks,
// and forgetting the ERP connection. Each action that needs the ERP builds its own client.
// Changes of sap.json are made on a copy that is published only once written.
#include <memory>
#include <string>

#include "config/store.h"
#include "handler/console/admin/admin_handler.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::service {
class AdminService;
}

namespace pos::handler::admin {

class SAPProductsAdmin {
 public:
  SAPProductsAdmin(AdminHandler& console, std::shared_ptr<config::ConfigStore> cfg,
                   std::shared_ptr<service::AdminService> admin);

  Status Register(server::Router& mux);

  // All POST only.
  void Query(const server::Request& r, server::Response& w);
  void Compare(const server::Request& r, server::Response& w);
  void BulkCopy(const server::Request& r, server::Response& w);
  void Copy(const server::Request& r, server::Response& w);
  void Deactivate(const server::Request& r, server::Response& w);
  void Delete(const server::Request& r, server::Response& w);
  void ForgetCredentials(const server::Request& r, server::Response& w);

  // The products half's data when nothing has been asked yet (key "SAP").
  view::Model DefaultData() const;

 private:
  // Fills the comparison into `data`; the error text on failure.
  std::string RunComparison(const server::Request& r, view::Model& data) const;
  view::Model CompareForm(const server::Request& r) const;
  void Show(const server::Request& r, server::Response& w, view::Model sap,
            std::string_view message) const;
  // Copy, change company database and price list, save sap.json, publish.
  Status SaveQueryDefaults(const std::string& company_db, int64_t price_list) const;

  AdminHandler& console_;
  std::shared_ptr<config::ConfigStore> cfg_;
  std::shared_ptr<service::AdminService> admin_;
};

}  // namespace pos::handler::admin
