#pragma once
// The promotions panel and the manual discounts of the selling screen: the active promotions
// with what each saves on the current cart, manual promotions switched on by hand, promotion
// codes, and a discount typed as a percentage or a fixed amount. Always the till's one cart.
//
// Construction: PromosHandler(deps, pos) with the services it uses and the selling screen's
// handler (its cart preview and panel); an optional clock for the validity window. Then
// RegisterRoutes(mux).
#include <functional>
#include <memory>

#include "base/error.h"
#include "base/time.h"
#include "config/tema.h"
#include "handler/till/pos/pos_handler.h"
#include "server/http.h"
#include "server/router.h"
#include "service/cart/cart_service.h"
#include "service/promo/pricing_pipeline.h"
#include "service/promo/promotion_engine.h"

namespace pos::handler {

struct PromosHandlerDeps {
  std::shared_ptr<service::CartService> cart;
  config::TemaConfig tema;
  // Optional: without it no promotion is listed, switched on or validated.
  std::shared_ptr<const service::PromotionEngine> promo;
  // The checkout's own pricing steps, which quote what a code grants. Optional: without it the
  // handler builds its own over `promo`.
  std::shared_ptr<const service::PricingPipeline> pricing;
};

class PromosHandler {
 public:
  PromosHandler(PromosHandlerDeps deps, std::shared_ptr<POSHandler> pos,
                std::function<Time()> now = {});

  // /pos/promos, /pos/promo/{toggle-manual,apply,remove}, /pos/discount/{form,apply,remove}.
  Status RegisterRoutes(server::Router& mux);

  void PromosView(const server::Request& r, server::Response& w);
  void PromoToggleManual(const server::Request& r, server::Response& w);
  void PromoCodeApply(const server::Request& r, server::Response& w);
  void PromoCodeRemove(const server::Request& r, server::Response& w);
  void DiscountManual(const server::Request& r, server::Response& w);
  void DiscountApply(const server::Request& r, server::Response& w);
  void DiscountRemove(const server::Request& r, server::Response& w);

 private:
  Time Now() const;
  void RenderPanel(server::Response& w);

  PromosHandlerDeps deps_;
  std::shared_ptr<POSHandler> pos_;
  std::function<Time()> now_;
};

}  // namespace pos::handler
