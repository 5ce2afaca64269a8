/*
 * Installs the promotion screens with two callbacks: one replaces all promotions, the other drops
 * the cached ones. Both share one optional cache with the selling side, so a change made here is
 * seen at the next pricing pass.
 */
#include "handler/console/admin/admin_handler.h"
#include "handler/console/promotions/promotion_screens.h"
#include "modules/http/admin_screens.h"
#include "modules/http/resolve.h"
#include "platform/db/pool.h"
#include "repository/sqlite/promotion_repository.h"
#include "service/admin/admin_service.h"
#include "service/promo/cached_promotions.h"
#include "service/promoai/promotion_ai.h"

namespace pos::httpmodules {

Status InstallPromotionsAdminScreen(AdminScreenContext& ctx) {
  POS_TRY_ASSIGN(admin, Need<service::AdminService>(ctx.registry, "resolving admin service"));
  POS_TRY_ASSIGN(mt, Need<db::MtDB>(ctx.registry, "resolving mt db"));
  POS_TRY_ASSIGN(tx, Need<db::TxDB>(ctx.registry, "resolving tx db"));
  auto cache = Maybe<service::CachedPromotionRepository>(ctx.registry);
  // The reset replaces every row in one transaction, then the selling screen reads afresh.
  auto store = std::make_shared<sqlite::PromotionRepository>(*mt, *tx);
  // This store writes straight to the tables, past the cache, which would otherwise go on serving
  // the old promotions.
  service::ReplaceAllPromotions replace_all =
      [store, cache](const std::vector<domain::Promotion>& promotions) {
        // The write comes before the invalidation: in the reverse order, a pricing pass in between
        // could fill the cache with the old rows again. The cache is dropped even when the
        // replacement fails, which costs one extra read.
        auto removed = store->ReplaceAll(promotions);
        if (cache) cache->Invalidate();
        return removed;
      };
  auto screens = std::make_shared<handler::admin_promotions::PromotionScreens>(
      handler::admin_promotions::PromotionScreensDeps{
          admin, Maybe<service::PromotionAI>(ctx.registry), std::move(replace_all),
          [cache] {
            if (cache) cache->Invalidate();
          },
          nullptr});
  POS_TRY(screens->Install(ctx.console, ctx.mux));
  return ctx.registry.Provide(screens);
}

}  // namespace pos::httpmodules
