/*
 * Builds the catalogue service over product, category and modifier repositories that share the one
 * master database, then provides it to the registry; the cart module looks the service up there,
 * so this registration has to come first.
 */
#include "modules/app/app_modules.h"
#include "modules/app/resolve.h"
#include "repository/sqlite/category_repository.h"
#include "repository/sqlite/modifier_repository.h"
#include "repository/sqlite/product_repository.h"
#include "service/catalog/catalog_service.h"

namespace pos::appmodules {

Status CatalogModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(mt, Need<db::MtDB>(registry, "resolving mt db"));
  auto catalog =
      std::make_shared<service::CatalogService>(std::make_shared<sqlite::ProductRepository>(*mt),
                                                std::make_shared<sqlite::CategoryRepository>(*mt),
                                                std::make_shared<sqlite::ModifierRepository>(*mt));
  return registry.Provide(catalog);
}

}  // namespace pos::appmodules
