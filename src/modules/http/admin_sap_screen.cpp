/*
 * Assembles the ERP section from two optional parts, the sales register and the products screen,
 * and gives both to one handler. Each part depends on its own service, so any combination can
 * occur. A part that was built is also provided on its own, before the handler binds its routes.
 */
#include "base/id.h"
#include "base/text.h"
#include "erp/in_flight.h"
#include "handler/console/sap/sap_admin_handler.h"
#include "modules/http/admin_screens.h"
#include "modules/http/resolve.h"
#include "platform/db/pool.h"
#include "repository/sqlite/outbox_repository.h"
#include "repository/sqlite/product_repository.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "service/admin/admin_service.h"

namespace pos::httpmodules {

// The ERP section: the sales settings form always; the sales register over the transaction
// database when there is one.
Status InstallSAPAdminScreen(AdminScreenContext& ctx) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(ctx.registry, "resolving config store"));
  // Stays null without a transaction database, and the handler is then built with that null.
  std::shared_ptr<handler::admin::SAPSalesRegister> sales;
  if (auto tx = Maybe<db::TxDB>(ctx.registry)) {
    handler::admin::SAPSalesRegisterDeps deps;
    deps.cfg = cfg;
    deps.sales = std::make_shared<sqlite::SaleRepository>(*tx);
    deps.items = std::make_shared<sqlite::SaleItemRepository>(*tx);
    // The register and the listing callback share this one repository.
    auto outbox = std::make_shared<sqlite::OutboxRepository>(*tx);
    deps.outbox = outbox;
    deps.list_events = [outbox](const std::vector<std::string>& types, int64_t limit) {
      return outbox->ListByEventTypes(types, limit);
    };
    // Without the master data the SKU lookup is left unset, while the register is still built.
    if (auto mt = Maybe<db::MtDB>(ctx.registry)) {
      auto products = std::make_shared<sqlite::ProductRepository>(*mt);
      // A product that cannot be read gives an empty SKU, not an error, so a sale line whose
      // product is gone can still be handled.
      deps.product_sku = [products](const std::string& id) -> std::string {
        auto p = products->GetByID(id);
        return p ? text::Trim(p->sku) : std::string();
      };
    }
    deps.new_id = [] { return NewID(); };
    // The sales module's hook marks the sales it is posting in this same object, which lets a
    // manual send see them. The fallback is private to the register and knows only the sends made
    // through it.
    deps.in_flight = Maybe<sapsales::SalesInFlight>(ctx.registry);
    if (!deps.in_flight) deps.in_flight = std::make_shared<sapsales::SalesInFlight>();
    sales = std::make_shared<handler::admin::SAPSalesRegister>(std::move(deps));
    POS_TRY(ctx.registry.Provide(sales));
  }
  // Null when there is no administration service, whether or not the sales register exists.
  std::shared_ptr<handler::admin::SAPProductsAdmin> products;
  if (auto admin = Maybe<service::AdminService>(ctx.registry)) {
    products = std::make_shared<handler::admin::SAPProductsAdmin>(ctx.console, cfg, admin);
    POS_TRY(ctx.registry.Provide(products));
  }
  auto sap = std::make_shared<handler::admin::SAPAdminHandler>(ctx.console, cfg, sales, products);
  POS_TRY(sap->Register(ctx.console, ctx.mux));
  return ctx.registry.Provide(sap);
}

}  // namespace pos::httpmodules
