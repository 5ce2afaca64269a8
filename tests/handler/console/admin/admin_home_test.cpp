/*
 * Drives the admin console both through its router and by asking for a section's page model
 * directly. A fixture builds the handler with a small configuration, adds one section and
 * registers the routes. The tests then cover redirects from former section names, the data a
 * section receives, menu marking, message banners and unknown sections.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "handler/console/admin/admin_handler.h"
#include "server/router.h"

namespace pos::handler::admin {
namespace {

class AdminHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::Config cfg;
    // The angle brackets let the page tests see that the name is escaped in the title.
    cfg.company.name = "Heladería <Sur>";
    console_ = std::make_unique<AdminHandler>(AdminHandlerDeps{
        std::make_shared<config::ConfigStore>(cfg, "setup.json"), config::TemaConfig{}});
    // The section copies a query value into its data, which shows that the request reaches it.
    // What it writes appears under Body in the page model.
    ASSERT_TRUE(console_->AddSection("shifts", [](const server::Request& r, view::Model& data) {
      data["Shifts"] = view::Model::array({r.Query("who")});
    }));
    ASSERT_TRUE(console_->RegisterRoutes(mux_));
  }

  server::Response Get(std::string_view target) {
    return mux_.Serve(server::NewRequest("GET", target));
  }

  // Members are destroyed in reverse order, so the router and its routes go before the handler
  // that registered them.
  std::unique_ptr<AdminHandler> console_;
  server::Router mux_;
};

TEST_F(AdminHomeTest, FormerSyncNamesRedirectKeepingTheMessage) {
  server::Response pull = Get("/admin?section=pull&msg=hola%20mundo");
  EXPECT_EQ(pull.status, 303);
  // The message is decoded and encoded again, so %20 comes back as +. Without a message, the
  // redirect has no msg parameter at all.
  EXPECT_EQ(pull.Header("Location"), "/admin?section=sync&msg=hola+mundo");
  server::Response sincro = Get("/admin?section=sincro");
  EXPECT_EQ(sincro.status, 303);
  EXPECT_EQ(sincro.Header("Location"), "/admin?section=sync");
}

TEST_F(AdminHomeTest, SectionDataAndDefaults) {
  server::Request r = server::NewRequest("GET", "/admin?who=ana");
  view::Model page = console_->SectionModel(r, "shifts", nullptr, "");
  EXPECT_EQ(page["Body"]["Shifts"], view::Model::array({"ana"}));
  EXPECT_EQ(page["Section"], "shifts");
  EXPECT_FALSE(page["MessageIsError"].get<bool>());

  view::Model form = {{"Name", "x"}};
  // A form passed in is placed under Body as Form. The "Error:" at the start of the message is
  // what sets MessageIsError.
  view::Model with_form = console_->SectionModel(r, "cashier_edit", &form, "Error: malo");
  EXPECT_EQ(with_form["Body"]["Form"], form);
  EXPECT_TRUE(with_form["MessageIsError"].get<bool>());
  // The edit page marks its list's link; only that one.
  int active = 0;
  for (const auto& group : with_form["Menu"]) {
    for (const auto& link : group["Links"]) {
      if (link["Active"].get<bool>()) {
        active++;
        EXPECT_EQ(link["Href"], "/admin?section=cashiers");
      }
    }
  }
  EXPECT_EQ(active, 1);
  // No credential of the configuration reaches the page data.
  EXPECT_FALSE(page["Config"].contains("Notify"));
}

TEST_F(AdminHomeTest, UnknownSectionRendersTheFrameWithAnEmptyMainArea) {
  // An unknown name, a deeper path, an encoded path and no section at all must each give the frame
  // with status 200.
  for (const char* target : {"/admin?section=nope", "/admin/anything/below?section=nope",
                             "/admin?section=..%2Fpos", "/admin"}) {
    server::Response page = Get(target);
    EXPECT_EQ(page.status, 200) << target;
    EXPECT_NE(page.body.find("Admin - Heladería &lt;Sur&gt;"), std::string::npos) << target;
    EXPECT_NE(page.body.find("/admin?section=tools"), std::string::npos) << target;
  }
  server::Response error = Get("/admin?section=x&msg=Error%3A+no");
  EXPECT_NE(error.body.find("admin-banner-error"), std::string::npos);
  server::Response notice = Get("/admin?section=x&msg=Listo");
  EXPECT_NE(notice.body.find("Listo"), std::string::npos);
  EXPECT_EQ(notice.body.find("admin-banner-error"), std::string::npos);
}

TEST_F(AdminHomeTest, SectionNamesAreRegisteredOnce) {
  // SetUp has already taken this name, so adding it again returns false.
  EXPECT_FALSE(console_->AddSection("shifts", nullptr));
  EXPECT_FALSE(console_->AddSection("../x", nullptr));
}

}  // namespace
}  // namespace pos::handler::admin
