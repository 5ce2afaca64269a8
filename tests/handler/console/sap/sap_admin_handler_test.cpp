// The ERP sales settings route on a real sap.json.
#include "handler/console/sap/sap_admin_handler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace pos::handler::admin {
namespace {

// Sends requests through a router to the console and its SAP part, which share one ConfigStore, so
// a test can compare the live settings with the file on disk.
class SAPAdminHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::Config initial;
    // The form does not send these three values, so they reveal whether a save overwrites more
    // than it was given.
    initial.sap.company_db = "SBO_TEST";
    initial.sap.username = "enc:stored-user";
    initial.sap.sales.timeout_seconds = 30;
    store_ = std::make_shared<config::ConfigStore>(initial, dir_.File("setup.json"));
    console_ = std::make_unique<AdminHandler>(AdminHandlerDeps{store_, config::TemaConfig{}});
    // Takes the console by reference, so the console must be built first and outlive it; the
    // member order below ensures that on destruction.
    sap_ = std::make_unique<SAPAdminHandler>(*console_, store_);
    ASSERT_TRUE(sap_->Register(*console_, mux_));
    ASSERT_TRUE(console_->RegisterRoutes(mux_));
  }
  server::Response Post(std::string_view target, std::string_view body) {
    return mux_.Serve(server::NewFormRequest("POST", target, body));
  }

  pos::testing::TempDir dir_;
  std::shared_ptr<config::ConfigStore> store_;
  std::unique_ptr<AdminHandler> console_;
  std::unique_ptr<SAPAdminHandler> sap_;
  server::Router mux_;
};

TEST_F(SAPAdminHandlerTest, SavesTheSalesSettingsToTheFileThenLive) {
  // The "+" decodes to a space, so the second series number arrives as " 122" and has to be
  // trimmed.
  server::Response w =
      Post("/admin/sap/sales-config", "sales_enabled=on&sales_series=121,+122&sales_card_code=C99");
  EXPECT_EQ(w.status, 303);
  EXPECT_EQ(w.Header("Location"),
            "/admin?section=sap&msg=Configuraci%C3%B3n+de+ventas+SAP+guardada");
  const auto live = store_->Current();
  EXPECT_TRUE(live->sap.sales.enabled);
  EXPECT_EQ(live->sap.sales.series, (std::vector<int64_t>{121, 122}));
  // The form left the timeout out, so the earlier value stays.
  EXPECT_EQ(live->sap.sales.timeout_seconds, 30);
  // The connection settings stay as they were, in the file as well.
  auto file = config::LoadSAP(store_->SAPPath());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->company_db, "SBO_TEST");
  EXPECT_EQ(file->username, "enc:stored-user");
  EXPECT_EQ(file->sales.card_code, "C99");
  EXPECT_EQ(file->sales.series, (std::vector<int64_t>{121, 122}));

  // The page shows the saved values again.
  server::Response page = mux_.Serve(server::NewRequest("GET", "/admin?section=sap"));
  EXPECT_EQ(page.status, 200);
  // The series list is shown joined with a comma and a space, a form that the parser reads back.
  EXPECT_NE(page.body.find("value=\"121, 122\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"sales_enabled\" value=\"on\" checked"), std::string::npos);
  // The stored user name must not reach the page, not even in its "enc:" form.
  EXPECT_EQ(page.body.find("stored-user"), std::string::npos);
}

// The file is written before the live settings change. In the other order, a failed write would
// leave the till running on values that are gone after a restart.
TEST_F(SAPAdminHandlerTest, AFailedWriteChangesNothingLive) {
  // A folder where sap.json should be makes the write fail.
  std::filesystem::create_directory(store_->SAPPath());
  server::Response w = Post("/admin/sap/sales-config", "sales_enabled=on&sales_series=5");
  EXPECT_EQ(w.status, 303);
  // "Error%3A+" is the encoded "Error: ". Failure is also answered with a redirect, so the status
  // alone does not tell it from success.
  EXPECT_TRUE(w.Header("Location").starts_with("/admin?section=sap&msg=Error%3A+"))
      << w.Header("Location");
  EXPECT_FALSE(store_->Current()->sap.sales.enabled);
  EXPECT_TRUE(store_->Current()->sap.sales.series.empty());
}

TEST_F(SAPAdminHandlerTest, OnlyPostSaves) {
  for (std::string_view method : {"GET", "PUT", "DELETE"}) {
    server::Response w = mux_.Serve(
        server::NewFormRequest(std::string(method), "/admin/sap/sales-config", "sales_enabled=on"));
    EXPECT_EQ(w.status, 405) << method;
    // Compares just the 19 characters of the message, so whatever follows it in the body does not
    // matter.
    EXPECT_EQ(w.body.substr(0, 19), "Metodo no permitido");
  }
  EXPECT_FALSE(store_->Current()->sap.sales.enabled);
}

}  // namespace
}  // namespace pos::handler::admin
