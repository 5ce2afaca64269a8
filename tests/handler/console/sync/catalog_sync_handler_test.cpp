// The till's catalogue check and pull against a central server faked on the loopback, which
// serves this fixture's own catalogue.
#include "handler/till/catalog/catalog_sync_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/republish.h"
#include "config/assistants.h"
#include "fakes/fake_http_server.h"
#include "handler/common/dumpfiles/catalog_state.h"
#include "handler/console/sync/sync_fixture.h"
#include "service/cart/cart_service.h"
#include "service/dump/catalog_export.h"

namespace pos::handler::testing {
namespace {

// Runs the till's check and pull routes against a fake central server that serves a dump made from
// this fixture's own catalogue. SetUp has to write the dump and its version before the server
// starts, and to give the administration service its file list and republisher before a pull. A
// pull then goes from the route to the centre, through the import, and on to the live assistants,
// leaving a version and a log entry in the pull folder. Tests choose the source either with
// CloudMode or with a saved address, and read the outcome from the response, Log() and the stores.
class TillPullTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    dump::DumpSource source;
    source.mt = mt_;
    // The centre's assistants travel in the dump under the file's base name.
    std::filesystem::create_directories(dir_.File("centre"));
    config::AssistantsConfig centre_set;
    centre_set.assistants.push_back(config::AssistantDefinition{});
    centre_set.assistants.back().id = "asist-1";
    centre_set.assistants.back().name = "Helado armado";
    ASSERT_TRUE(config::SaveAssistants(dir_.File("centre/asistente.json"), centre_set));
    source.sync_files = {dir_.File("centre/asistente.json")};
    // Body and version come from two separate exports of the same unchanged source, so version_ is
    // the one the served dump carries.
    catalogue_ = dump::WriteCatalogJSON(source).value();
    version_ = dump::ExportCatalogJSON(source).value().meta.catalog_version;
    centre_.Get("/catalog/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(catalogue_, "application/json");
    });
    centre_.Get("/catalog/version.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version":")" + version_ + R"("})", "application/json");
    });
    centre_.Get("/broken.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html>no</html>", "text/html");
    });
    ASSERT_TRUE(centre_.Start());
    // This file has the same base name as the centre's, which is how the assistants in the dump
    // find their place here.
    admin_->SetCatalogSync({dir_.File("asistente.json")}, "", "");
    carts_ = std::make_shared<service::CartService>();
    // The live set starts empty, so an assistant seen after a pull can only have come from the
    // dump.
    assistants_ = std::make_shared<config::AssistantsStore>(config::AssistantsConfig{},
                                                            dir_.File("asistente.json"));
    // The live set is one of the copies a pull republishes.
    auto republisher = std::make_shared<Republisher>();
    // The callback holds its own share of the store and reloads it from the store's path; without
    // it the file would change but the live set would not.
    republisher->Register("asistentes", [set = assistants_] {
      set->Publish(config::LoadAssistants(set->Path()));
      return Ok();
    });
    admin_->SetRepublisher(republisher);
    handler_ = std::make_unique<till_catalog::CatalogSyncHandler>(
        till_catalog::CatalogSyncDeps{cfg_, admin_, carts_, sessions_});
    ASSERT_TRUE(handler_->RegisterRoutes(mux_));
  }
  // Copies the current configuration, changes two fields and publishes the whole, so the other
  // settings of the fixture survive, the API key among them.
  void CloudMode(const std::string& endpoint) {
    auto c = *cfg_->Current();
    c.cloud.enabled = true;
    c.cloud.endpoint = endpoint;
    cfg_->Publish(c);
  }
  server::Response Post(const std::string& target, const std::string& body = "",
                        const std::string& role = "") {
    server::Request r = server::NewFormRequest("POST", target, body);
    // The session source reads the role from this cookie. An empty role sends no cookie at all,
    // which stands for nobody logged in.
    if (!role.empty()) r.headers.emplace("Cookie", "pos-session=" + role);
    return mux_.Serve(std::move(r));
  }
  // The newest entry comes first, so Log()[0] is the outcome of the last logged pull.
  std::vector<dumpfiles::SyncLogEntry> Log() { return dumpfiles::LoadSyncLog(PullDir(), 0); }

  fakes::FakeHttpServer centre_;
  std::string catalogue_;
  std::string version_;
  server::Router mux_;
  std::shared_ptr<service::CartService> carts_;
  std::shared_ptr<config::AssistantsStore> assistants_;
  std::unique_ptr<till_catalog::CatalogSyncHandler> handler_;
};

TEST_F(TillPullTest, LocalModeWithoutAnAddressSaysSoAndLogsThePull) {
  const std::string want =
      "no hay URL Pull configurada; primero ejecute Pull desde Admin indicando una URL\n";
  // The check the page makes on its own answers without an error, saying why there is nothing.
  auto check = Post("/pos/catalog/check");
  // Without an address a check is an ordinary answer with configured false, while a pull is a bad
  // request.
  EXPECT_EQ(check.status, 200);
  EXPECT_NE(check.body.find("\"update_available\":false"), std::string::npos) << check.body;
  EXPECT_NE(check.body.find("\"configured\":false"), std::string::npos) << check.body;
  EXPECT_NE(check.body.find("no hay URL Pull configurada"), std::string::npos) << check.body;
  auto pull = Post("/pos/catalog/pull");
  EXPECT_EQ(pull.status, 400);
  EXPECT_EQ(pull.body, want);
  // One entry after a check and a pull: the pull is logged even though it failed before contacting
  // anyone, with an empty source.
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].result, "error");
  EXPECT_EQ(Log()[0].source, "");
  EXPECT_EQ(Log()[0].mode, "local");
  auto get = mux_.Serve(server::NewRequest("GET", "/pos/catalog/pull"));
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.Header("Allow"), "POST");
  EXPECT_EQ(get.body, "Metodo no permitido\n");
}

TEST_F(TillPullTest, CloudModeChecksThenPullsOnceByVersion) {
  // Blanks, a trailing slash and a path in the endpoint do not change where the catalogue is.
  CloudMode("  " + centre_.BaseURL() + "/api/v1/  ");
  auto check = Post("/pos/catalog/check");
  ASSERT_EQ(check.status, 200) << check.body;
  EXPECT_NE(check.body.find("\"update_available\":true"), std::string::npos) << check.body;
  // Only the origin of the endpoint is kept: "/api/v1/" and the blanks are gone, and the catalogue
  // path is put after the host.
  EXPECT_NE(check.body.find("\"url\":\"" + centre_.BaseURL() + "/catalog/latest.json\""),
            std::string::npos)
      << check.body;
  EXPECT_TRUE(centre_.RequestsTo("/catalog/latest.json").empty());  // the header sufficed
  // In cloud mode the request carries the key from the configuration.
  EXPECT_EQ(centre_.RequestsTo("/catalog/version.json").at(0).Header("X-API-Key"), "clave-central");
  EXPECT_TRUE(Log().empty());  // a check writes no log

  auto pull = Post("/pos/catalog/pull");
  ASSERT_EQ(pull.status, 200) << pull.body;
  EXPECT_NE(pull.body.find("\"updated\":true"), std::string::npos);
  EXPECT_NE(pull.body.find("\"duration\":\""), std::string::npos);
  // The pull stores the version it imported; the later pulls and the second check compare against
  // it.
  EXPECT_EQ(dumpfiles::LoadLastCatalogVersion(PullDir()), version_);
  // The dump's assistants were written here and the live set reloaded from them.
  ASSERT_EQ(assistants_->Current()->assistants.size(), 1u);
  EXPECT_EQ(assistants_->Current()->assistants[0].name, "Helado armado");

  const std::vector<std::pair<std::string, std::string>> same = {
      {"", "up_to_date"},                   // manual: logged
      {"trigger=AUTO", ""},                 // automatic and nothing new: not logged
      {"trigger=automatic", "up_to_date"},  // anything else is manual
      {"force=yes", "up_to_date"},          // only "1" forces
      {"force=true", "up_to_date"},
  };
  for (const auto& [body, logged] : same) {
    // Measured afresh for each body, because the cases before it have added entries of their own.
    const size_t before = Log().size();
    auto again = Post("/pos/catalog/pull", body);
    EXPECT_EQ(again.status, 200) << body;
    EXPECT_NE(again.body.find("\"updated\":false"), std::string::npos) << body;
    EXPECT_NE(again.body.find("Ya estás al día (sin cambios en el catálogo)."), std::string::npos);
    // Only the AUTO case expects no new entry; the other four expect exactly one. AUTO in capitals
    // shows that case does not matter.
    EXPECT_EQ(Log().size(), before + (logged.empty() ? 0 : 1)) << body;
    if (!logged.empty()) {
      EXPECT_EQ(Log()[0].result, logged);
    }
  }
  auto check_again = Post("/pos/catalog/check");
  EXPECT_NE(check_again.body.find("\"update_available\":false"), std::string::npos);

  // Forcing needs an administrator; then it imports again.
  EXPECT_EQ(Post("/pos/catalog/pull?force=1").status, 403);
  // A cashier is refused just like a request without a session.
  EXPECT_EQ(Post("/pos/catalog/pull?force=1", "", "cajero").status, 403);
  auto forced = Post("/pos/catalog/pull?force=1", "", "admin");
  EXPECT_EQ(forced.status, 200);
  // The version has not changed, so "updated" shows that forcing skips the comparison.
  EXPECT_NE(forced.body.find("\"updated\":true"), std::string::npos);
  EXPECT_EQ(Log()[0].result, "updated");
  // No trigger was sent, and it is logged as manual.
  EXPECT_EQ(Log()[0].trigger, "manual");
  EXPECT_EQ(Log()[0].mode, "cloud");
}

TEST_F(TillPullTest, ACartInUseWaitsUnlessAnAdministratorForces) {
  CloudMode(centre_.BaseURL());
  domain::Product p;
  p.id = "prod-x";
  p.name = "Cono";
  p.price = money::Amount(100000);
  // The item goes into the cart under kTillCart, the one the pull looks at before it imports.
  ASSERT_TRUE(carts_->AddItem(till_catalog::kTillCart, p, 1, {}, {}, ""));
  auto busy = Post("/pos/catalog/pull");
  EXPECT_EQ(busy.status, 409);
  EXPECT_FALSE(carts_->GetCart(till_catalog::kTillCart).items.empty());
  // No stored version means that the refused pull imported nothing; the cart also kept its item.
  EXPECT_EQ(dumpfiles::LoadLastCatalogVersion(PullDir()), "");
  // Here force travels in the form body, not in the query, and the role root counts as an
  // administrator too.
  auto forced = Post("/pos/catalog/pull", "force=1", "root");
  ASSERT_EQ(forced.status, 200) << forced.body;
  // The forced pull empties the cart as part of replacing the catalogue.
  EXPECT_TRUE(carts_->GetCart(till_catalog::kTillCart).items.empty());
}

TEST_F(TillPullTest, FailuresOfTheSourceAnswer502AndAreLogged) {
  // Cloud mode is off in this test, so the saved address is the source. The page there answers
  // successfully but holds HTML, and the failure comes from reading it as a catalogue.
  ASSERT_TRUE(dumpfiles::SaveLastPullURL(PullDir(), centre_.BaseURL() + "/broken.json"));
  auto check = Post("/pos/catalog/check");
  EXPECT_EQ(check.status, 502);
  auto pull = Post("/pos/catalog/pull");
  EXPECT_EQ(pull.status, 502);
  EXPECT_TRUE(pull.body.starts_with("Catálogo inválido: ")) << pull.body;
  EXPECT_TRUE(Log()[0].message.starts_with("catálogo inválido: "));
  // No route is set for this path, so the centre answers 404. The till passes that on as a 502 of
  // its own, with the original status in the text.
  ASSERT_TRUE(dumpfiles::SaveLastPullURL(PullDir(), centre_.BaseURL() + "/nada.json"));
  auto missing = Post("/pos/catalog/pull");
  EXPECT_EQ(missing.status, 502);
  EXPECT_EQ(missing.body, "El servidor respondió 404 (no encontrado)\n");
  // In local mode the key goes only to the endpoint's origin, and there is none.
  for (const auto& seen : centre_.Requests()) EXPECT_FALSE(seen.HasHeader("X-API-Key"));
}

}  // namespace
}  // namespace pos::handler::testing
