/*
 * Builds the inventory count service from a count repository and a product repository over the
 * same master database and provides it to the registry; without that database, registration fails
 * before anything is built.
 */
#include "modules/app/app_modules.h"
#include "modules/app/resolve.h"
#include "repository/sqlite/inventory_count_repository.h"
#include "repository/sqlite/product_repository.h"
#include "service/count/inventory_count_service.h"

namespace pos::appmodules {

Status InventoryCountModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(mt, Need<db::MtDB>(registry, "resolving mt db"));
  service::InventoryCountServiceDeps deps;
  deps.counts = std::make_shared<sqlite::InventoryCountRepository>(*mt);
  deps.products = std::make_shared<sqlite::ProductRepository>(*mt);
  return registry.Provide(std::make_shared<service::InventoryCountService>(std::move(deps)));
}

}  // namespace pos::appmodules
