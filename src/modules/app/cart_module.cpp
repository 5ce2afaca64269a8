#include "base/log.h"
#include "domain/errors.h"
#include "modules/app/app_modules.h"
#include "modules/app/resolve.h"
#include "repository/sqlite/composite_products.h"
#include "service/cart/cart_service.h"
#include "service/cart/preparations.h"
#include "service/catalog/catalog_service.h"

namespace pos::appmodules {

Status CartModule::Register(module::Registry& registry) {
  auto carts = std::make_shared<service::CartService>();
  auto catalog = Maybe<service::CatalogService>(registry);
  auto republisher = Maybe<Republisher>(registry);
  if (catalog && republisher) {
    // A wipe or restore may take away products a cart still holds: they cannot be sold.
    republisher->Register(
        "carritos", [weak_carts = std::weak_ptr<service::CartService>(carts),
                     weak_catalog = std::weak_ptr<service::CatalogService>(catalog)] {
          auto live = weak_carts.lock();
          auto products = weak_catalog.lock();
          if (!live || !products) return Ok();
          const int64_t removed = live->DropLinesOfMissingProducts([&](const std::string& id) {
            auto found = products->GetProduct(id);
            // Only a product known to be gone is dropped, never one a failed read hid.
            return found || !found.error().Is(domain::ErrNoRows());
          });
          if (removed > 0) log::Printf("[carrito] {} líneas sin producto quitadas", removed);
          return Ok();
        });
  }
  POS_TRY(registry.Provide(carts));
  // Which products an assistant makes, for the selling screen's doors and for the checkout.
  if (catalog) {
    service::CompositeCategoriesFn composite_of;
    if (auto mt = Maybe<db::MtDB>(registry)) {
      auto composites = std::make_shared<sqlite::CompositeProducts>(*mt);
      composite_of =
          [composites](
              const std::string& id) -> std::optional<std::pair<std::string, std::string>> {
        auto found = composites->CategoriesOf(id);
        if (!found) return std::nullopt;
        return *found;
      };
    }
    POS_TRY(registry.Provide(std::make_shared<service::Preparations>(
        Maybe<config::AssistantsStore>(registry), catalog->Categories(), composite_of)));
  }
  return Ok();
}

}  // namespace pos::appmodules
