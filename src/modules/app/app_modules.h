#pragma once
// The application modules: each builds long-lived services from what the registry already
// holds and provides them back, in a fixed order (a module only uses what the shared objects
// or an earlier module provided). A module whose service is not part of this build yet is
// simply left out of the list, and so are the services it would provide.
#include <memory>
#include <string>
#include <vector>

#include "base/republish.h"
#include "config/assistants.h"
#include "config/config.h"
#include "config/store.h"
#include "config/tema.h"
#include "core/module/registry.h"
#include "platform/db/pool.h"
#include "platform/db/seed.h"
#include "platform/service/system_control.h"
#include "platform/update/manager.h"

namespace pos::appmodules {

// What the process provides before any module runs. `updater` and `system` may be null.
struct SharedObjects {
  std::shared_ptr<config::ConfigStore> config;
  std::shared_ptr<config::TemaConfig> theme;
  std::shared_ptr<update::Manager> updater;
  std::shared_ptr<platform::SystemControl> system;
  std::shared_ptr<db::TxDB> tx;
  std::shared_ptr<db::MtDB> mt;
  std::shared_ptr<config::AssistantsStore> assistants;
  // Null: a fresh one is provided.
  std::shared_ptr<Republisher> republisher;
};

// Provides each object under its own type, in this order, stopping at the first failure
// ("providing config: %w", "providing theme: %w", "providing updater: %w",
// "providing system control: %w",
// "providing tx database: %w", "providing shift gate: %w" (the gate the checkouts and the
// close share, on the tx database), "providing mt database: %w", "providing assistants: %w",
// "providing republisher: %w"). The assistants are read again from their file at every
// republish.
Status ProvideSharedObjects(module::Registry& registry, const SharedObjects& shared);

// The seed settings of a configuration (company; the branch as the configuration rebuilds it;
// terminal; the test cashier's PIN): the start-up seed and the reseed after a wipe.
db::SeedSettings SeedSettingsFrom(const config::Config& cfg);

#define POS_APP_MODULE(Type, name)                        \
  class Type final : public module::Module {              \
   public:                                                \
    std::string Name() const override { return name; }    \
    Status Register(module::Registry& registry) override; \
  }

// Config, MtDB -> AuthService, and handler::CookieSessions over it as server::SessionSource
// (which the access control uses).
POS_APP_MODULE(AuthModule, "app-auth");
// MtDB -> CatalogService.
POS_APP_MODULE(CatalogModule, "app-catalog");
// -> CartService.
POS_APP_MODULE(CartModule, "app-cart");
// MtDB, TxDB -> domain::PromotionRepository (interface), PromotionEngine.
POS_APP_MODULE(PromotionsModule, "app-promotions");
// TxDB, MtDB, Config -> ShiftService.
POS_APP_MODULE(ShiftModule, "app-shift");
// MtDB, TxDB, Config -> AdminService (the payment-method catalogue loaded through it; its
// failure stops the start with "loading payment methods: %w").
POS_APP_MODULE(AdminModule, "app-admin");
// MtDB -> InventoryCountService (count and product repositories on the master data).
POS_APP_MODULE(InventoryCountModule, "app-inventory-count");
// Config, MtDB, TxDB -> the administration's aimodel::ModelAPIService, domain::QueryableData
// (the read-only query runner), AIQueryService and PromotionAI (with a model client of its own).
POS_APP_MODULE(AIModule, "app-ai");
// Config -> the Transbank client and broker when configured (logs its one line).
POS_APP_MODULE(TBKModule, "app-tbk");
// Config -> the Mercado Pago Point client when configured (logs its one line).
POS_APP_MODULE(MPagoModule, "app-mpago");
// Config, TxDB -> the QR payment method in the catalogue; the QR client when configured.
POS_APP_MODULE(MPQRModule, "app-mpqr");
// The checkout: folio store, sale service (also as checkout::Reader), orchestrator (also as
// checkout::Service).
POS_APP_MODULE(SalesModule, "app-sales");

#undef POS_APP_MODULE

// The modules of this build in registration order (one shared instance each). The full order
// is app-auth, app-catalog, app-cart, app-promotions, app-shift, app-admin,
// app-inventory-count, app-ai, app-tbk, app-mpago, app-mpqr, app-sales; a new module is added here
// at its place.
std::vector<module::Module*> AppModules();

}  // namespace pos::appmodules
