/*
 * Sets up the promotion screens, the console and a router on the databases that AdminTest
 * prepares. SetUp builds them without an AI drafter, and a test can call Rebuild later to replace
 * the three with a set that has one. Get and Post go through the current router, so route matching
 * and method checks take part. The count in changed_calls_ carries on across a rebuild.
 */
#include "handler/console/promotions/promotion_fixture.h"

#include "repository/sqlite/promotion_repository.h"
#include "server/http.h"

namespace pos::handler::admin_promotions::testing {

void PromotionScreensTest::SetUp() {
  AdminTest::SetUp();
  Rebuild(nullptr);
}

void PromotionScreensTest::Rebuild(std::shared_ptr<const service::PromotionAI> ai) {
  config::Config cfg;
  cfg.company.name = "Heladería";
  console_ = std::make_unique<admin::AdminHandler>(admin::AdminHandlerDeps{
      std::make_shared<config::ConfigStore>(cfg, "setup.json"), config::TemaConfig{}});
  auto store = std::make_shared<sqlite::PromotionRepository>(mt_, tx_);
  screens_ = std::make_unique<PromotionScreens>(PromotionScreensDeps{
      admin_, std::move(ai),
      [store](const std::vector<domain::Promotion>& list) { return store->ReplaceAll(list); },
      [this] { changed_calls_++; }, nullptr});
  mux_ = std::make_unique<server::Router>();
  ASSERT_TRUE(screens_->Install(*console_, *mux_));
  ASSERT_TRUE(console_->RegisterRoutes(*mux_));
}

server::Response PromotionScreensTest::Get(std::string_view target) {
  return mux_->Serve(server::NewRequest("GET", target));
}

server::Response PromotionScreensTest::Post(std::string_view target, std::string_view form) {
  return mux_->Serve(server::NewFormRequest("POST", target, form));
}

// Gives the decoded message, "" for any other answer, and "?" when the message cannot be decoded.
std::string PromotionScreensTest::SectionMessage(const server::Response& w) {
  const std::string location = w.Header("Location");
  const std::string prefix = "/admin?section=promotions&msg=";
  if (w.status != 303 || !location.starts_with(prefix)) return "";
  return server::Unescape(location.substr(prefix.size()), true).value_or("?");
}

// A failed creation is reported but the promotion is still returned.
domain::Promotion PromotionScreensTest::AddPromotion(std::string name, bool active) {
  domain::Promotion p;
  p.name = std::move(name);
  p.type = "percentage";
  p.value = 10;
  p.is_active = active;
  EXPECT_TRUE(admin_->CreatePromotion(p));
  return p;
}

}  // namespace pos::handler::admin_promotions::testing
