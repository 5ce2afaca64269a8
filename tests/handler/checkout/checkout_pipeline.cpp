/*
 * Assembles a working checkout for tests from a till's databases, promotions and folio file. One
 * promotion engine and one sale service are shared by the parts, and the pricing steps are
 * returned beside the service so a test can run the same ones.
 */
#include "checkout_pipeline.h"

#include "config/shared.h"
#include "folio/store.h"
#include "repository/sqlite/checkout_store.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "service/promo/promotion_engine.h"
#include "service/sale/checkout_orchestrator.h"
#include "service/sale/sale_service.h"
#include "service/sale/terminal_processor.h"

namespace pos::handler::testing {

// Fails when the folio file cannot be opened, before anything else is built.
Result<CheckoutPipeline> BuildCheckoutPipeline(const Till& till, const std::string& caf_path) {
  auto folios = folio::Store::Open(caf_path);
  if (!folios) return Fail("opening folios", folios.error());
  auto engine = std::make_shared<const service::PromotionEngine>(till.promotions);
  // Starts from the till's configuration as it stands at this call.
  auto sale_cfg = std::make_shared<config::Shared<config::Config>>(*till.cfg->Current());
  auto sales = std::make_shared<service::SaleService>(
      std::make_shared<sqlite::CheckoutStore>(till.tx, till.mt),
      std::make_shared<sqlite::SaleRepository>(till.tx),
      std::make_shared<sqlite::SaleItemRepository>(till.tx),
      std::make_shared<sqlite::PaymentRepository>(till.tx), *folios, sale_cfg);
  sales->SetPromotionEngine(engine);
  CheckoutPipeline out;
  out.pricing = StandardPricingSteps(engine);
  // The sale service fills two of the orchestrator's roles, and the empty hook list means nothing
  // extra runs after a checkout.
  out.service = std::make_shared<service::CheckoutOrchestrator>(
      sales, sales, out.pricing, service::NewPaymentProcessor({}),
      std::vector<std::shared_ptr<checkout::PostCheckoutHook>>{});
  return out;
}

}  // namespace pos::handler::testing
