#include "modules/app/app_modules.h"
#include "modules/app/resolve.h"
#include "repository/sqlite/customer_repository.h"
#include "repository/sqlite/promotion_repository.h"
#include "service/cart/cart_service.h"
#include "service/promo/cached_promotions.h"
#include "service/promo/open_cart_repricing.h"
#include "service/promo/promotion_clock.h"
#include "service/promo/promotion_engine.h"

namespace pos::appmodules {

Status PromotionsModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(mt, Need<db::MtDB>(registry, "resolving mt db"));
  POS_TRY_ASSIGN(tx, Need<db::TxDB>(registry, "resolving tx db"));
  // The active promotions are read at every pricing pass: held in memory in front of the
  // tables, refreshed by the writes.
  auto repo = std::make_shared<service::CachedPromotionRepository>(
      std::make_shared<sqlite::PromotionRepository>(*mt, *tx));
  if (auto st = registry.ProvideAs<domain::PromotionRepository>(repo); !st) {
    return Fail("providing promotion repo", st.error());
  }
  if (auto st = registry.Provide(repo); !st) return Fail("providing promotion cache", st.error());
  if (auto republisher = Maybe<Republisher>(registry)) {
    republisher->Register("promociones",
                          [weak = std::weak_ptr<service::CachedPromotionRepository>(repo)] {
                            if (auto live = weak.lock()) live->Invalidate();
                            return Ok();
                          });
  }
  auto engine = std::make_shared<service::PromotionEngine>(repo);
  // A promotion changed under an open cart re-prices it: a screen that showed the old total is
  // told before it charges. The cache holds the repricer weakly (it holds the cache).
  if (auto carts = Maybe<service::CartService>(registry)) {
    auto repricing = std::make_shared<service::OpenCartRepricing>(
        carts, engine, repo, &service::PromotionNow,
        std::make_shared<sqlite::CustomerRepository>(*mt));
    repo->OnChange([weak = std::weak_ptr<service::OpenCartRepricing>(repricing)](
                       const std::shared_ptr<const std::vector<domain::Promotion>>& before) {
      if (auto live = weak.lock()) live->PromotionsChanged(before);
    });
    POS_TRY(registry.Provide(repricing));
  }
  return registry.Provide(engine);
}

}  // namespace pos::appmodules
