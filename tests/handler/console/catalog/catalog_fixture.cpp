/*
 * Mounts the catalogue screens and the console on one router over the databases of the base
 * fixture. Requests go through the router as they would from a browser, while Text and Int read
 * the stored values straight from the database, so a test can compare the answer with what was
 * saved.
 */
#include "handler/console/catalog/catalog_fixture.h"

#include "config/store.h"
#include "repository/sqlite/surcharge_repository.h"

namespace pos::handler::admin_catalog::testing {

void CatalogScreensTest::SetUp() {
  AdminTest::SetUp();
  config::Config cfg;
  cfg.company.name = "Heladería";
  cfg.branch.id = "B1";
  console_ = std::make_unique<admin::AdminHandler>(admin::AdminHandlerDeps{
      std::make_shared<config::ConfigStore>(cfg, dir_.File("setup.json")), config::TemaConfig{}});
  CatalogAdminDeps deps;
  deps.admin = admin_;
  deps.surcharges = std::make_shared<sqlite::IceCreamSurchargeRepository>(mt_);
  deps.static_dir = dir_.File("static");
  screens_ = std::make_unique<CatalogAdmin>(*console_, std::move(deps));
  // Sections and screen routes are added before the console registers its own routes on the same
  // router.
  ASSERT_TRUE(screens_->AddSections());
  ASSERT_TRUE(screens_->RegisterRoutes(mux_));
  ASSERT_TRUE(console_->RegisterRoutes(mux_));
}

// The screens were built on the console, so they go first, and both go before the base fixture
// tears down.
void CatalogScreensTest::TearDown() {
  screens_.reset();
  console_.reset();
  AdminTest::TearDown();
}

server::Response CatalogScreensTest::Get(std::string_view target) {
  return Send("GET", target);
}

server::Response CatalogScreensTest::Post(std::string_view target, std::string_view body) {
  return Send("POST", target, body);
}

server::Response CatalogScreensTest::Send(std::string_view method, std::string_view target,
                                          std::string_view body) {
  return mux_.Serve(server::NewFormRequest(std::string(method), target, body));
}

// An empty arg runs the statement with nothing bound, so an empty string cannot be passed as a
// parameter.
std::string CatalogScreensTest::Text(std::string_view sql, const std::string& arg) {
  auto v = mt_.WithConn([&](db::Conn& c) -> Result<std::string> {
    return arg.empty() ? c.QueryText(sql) : c.QueryText(sql, arg);
  });
  return v.value_or("");
}

// A failed read gives -1, which a test can tell apart from a count of 0.
int64_t CatalogScreensTest::Int(std::string_view sql, const std::string& arg) {
  auto v = mt_.WithConn([&](db::Conn& c) -> Result<int64_t> {
    return arg.empty() ? c.QueryInt(sql) : c.QueryInt(sql, arg);
  });
  return v.value_or(-1);
}

// The trigger is named after the table and the operation, as in fail_customers_DELETE, so that a
// test can drop it later. The message sits inside a quoted SQL literal and must not contain a
// single quote.
void CatalogScreensTest::FailWrites(std::string_view table, std::string_view op,
                                    std::string_view message) {
  Exec(mt_, "CREATE TRIGGER fail_" + std::string(table) + "_" + std::string(op) + " BEFORE " +
                std::string(op) + " ON " + std::string(table) + " BEGIN SELECT RAISE(ABORT, '" +
                std::string(message) + "'); END;");
}

}  // namespace pos::handler::admin_catalog::testing
