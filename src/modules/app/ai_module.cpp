#include "aimodel/model_api.h"
#include "modules/app/app_modules.h"
#include "modules/app/resolve.h"
#include "platform/db/readonly_query.h"
#include "repository/sqlite/category_repository.h"
#include "repository/sqlite/product_repository.h"
#include "service/aiquery/ai_query_service.h"
#include "service/promoai/promotion_ai.h"

namespace pos::appmodules {

// Two independent model clients over the settings of the start: one for the administration
// (the data questions and its test form), one for the promotion builder.
Status AIModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(mt, Need<db::MtDB>(registry, "resolving mt db"));
  auto tx = Maybe<db::TxDB>(registry);
  const config::AIModelConfig settings = cfg->Current()->ai_model;

  auto admin_model = std::make_shared<aimodel::ModelAPIService>(settings);
  auto data = std::make_shared<db::ReadOnlyQueryRunner>(*mt, tx ? *tx : db::TxDB{},
                                                        tx ? tx->Path() : std::string());
  POS_TRY(registry.Provide(admin_model));
  POS_TRY(registry.ProvideAs<domain::QueryableData>(data));
  POS_TRY(registry.Provide(std::make_shared<service::AIQueryService>(admin_model, data)));
  return registry.Provide(std::make_shared<service::PromotionAI>(
      settings, std::make_shared<aimodel::ModelAPIService>(settings),
      std::make_shared<sqlite::ProductRepository>(*mt),
      std::make_shared<sqlite::CategoryRepository>(*mt)));
}

}  // namespace pos::appmodules
