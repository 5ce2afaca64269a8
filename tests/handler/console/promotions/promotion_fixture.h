#pragma once
// The promotion area of the console over a real administration service on migrated
// databases: the console, its routes and the calls a browser would make.
#include <memory>
#include <string>
#include <string_view>

#include "handler/console/admin/admin_handler.h"
#include "handler/console/promotions/promotion_screens.h"
#include "server/router.h"
#include "service/admin/admin_fixture.h"

namespace pos::handler::admin_promotions::testing {

class PromotionScreensTest : public service::testing::AdminTest {
 protected:
  void SetUp() override;
  // The screens rebuilt with another AI drafter (null: none).
  void Rebuild(std::shared_ptr<const service::PromotionAI> ai);

  server::Response Get(std::string_view target);
  server::Response Post(std::string_view target, std::string_view form = "");
  // The message of a redirect to the promotions section ("" when it is not one).
  static std::string SectionMessage(const server::Response& w);

  // A stored promotion, returned with its id.
  domain::Promotion AddPromotion(std::string name, bool active = true);

  std::unique_ptr<admin::AdminHandler> console_;
  std::unique_ptr<PromotionScreens> screens_;
  std::unique_ptr<server::Router> mux_;
  int changed_calls_ = 0;
};

}  // namespace pos::handler::admin_promotions::testing
