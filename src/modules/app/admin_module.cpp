#include "modules/app/app_modules.h"
#include "modules/app/resolve.h"
#include "repository/sqlite/cashier_repository.h"
#include "repository/sqlite/category_repository.h"
#include "repository/sqlite/customer_repository.h"
#include "repository/sqlite/payment_method_repository.h"
#include "repository/sqlite/product_repository.h"
#include "repository/sqlite/promotion_repository.h"
#include "repository/sqlite/shift_repository.h"
#include "repository/sqlite/stock_repository.h"
#include "service/admin/admin_service.h"
#include "service/auth/session_ending_cashiers.h"
#include "service/promo/cached_promotions.h"

namespace pos::appmodules {

namespace {

// Side file carried in catalogue dumps: the preparation-assistant definitions.
constexpr char kCatalogSyncFile[] = "asistente.json";

}  // namespace

Status AdminModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(mt, Need<db::MtDB>(registry, "resolving mt db"));
  POS_TRY_ASSIGN(tx, Need<db::TxDB>(registry, "resolving tx db"));
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));

  service::AdminRepositories repos;
  repos.products = std::make_shared<sqlite::ProductRepository>(*mt);
  repos.categories = std::make_shared<sqlite::CategoryRepository>(*mt);
  repos.cashiers = std::make_shared<sqlite::CashierRepository>(*mt);
  // A cashier changed or removed in the console loses its open sessions at once.
  if (auto auth = Maybe<service::AuthService>(registry)) {
    repos.cashiers = std::make_shared<service::SessionEndingCashiers>(repos.cashiers, auth);
  }
  repos.stock = std::make_shared<sqlite::StockRepository>(*mt);
  repos.customers = std::make_shared<sqlite::CustomerRepository>(*mt);
  repos.payment_methods = std::make_shared<sqlite::PaymentMethodRepository>(*mt);
  repos.shifts = std::make_shared<sqlite::ShiftRepository>(*tx);
  // The console's promotion writes go through the selling screen's cache, so that a promotion
  // created or switched off there prices the very next sale.
  if (auto cached = Maybe<service::CachedPromotionRepository>(registry)) {
    repos.promotions = cached;
  } else {
    repos.promotions = std::make_shared<sqlite::PromotionRepository>(*mt, *tx);
  }

  auto admin = std::make_shared<service::AdminService>(std::move(repos));
  const std::shared_ptr<const config::Config> now = cfg->Current();
  admin->SetDB(*mt, *tx);
  admin->SetTxDBPath(now->local.ResolvedTxDBPath());
  admin->SetBackupDir(now->local.BackupDir());
  // The seed reads the configuration as it is at the moment of the wipe.
  admin->SetReseedFunc([cfg](const db::MtDB& db) {
    const db::SeedSettings seed = SeedSettingsFrom(*cfg->Current());
    return db::SeedOperationalData(db, &seed);
  });
  admin->SetCatalogSync({kCatalogSyncFile}, now->branch.id, now->terminal.id);
  if (auto st = admin->ReloadPaymentCatalog(); !st) {
    return Fail("loading payment methods", st.error());
  }
  if (auto republisher = Maybe<Republisher>(registry)) {
    admin->SetRepublisher(republisher);
    republisher->Register("medios de pago",
                          [weak = std::weak_ptr<service::AdminService>(admin)]() -> Status {
                            auto live = weak.lock();
                            return live ? live->ReloadPaymentCatalog() : Ok();
                          });
  }
  return registry.Provide(admin);
}

}  // namespace pos::appmodules
