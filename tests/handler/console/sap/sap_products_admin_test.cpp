// The ERP products routes on real databases, a real sap.json and a fake Service Layer.
#include "handler/console/sap/sap_products_admin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "fakes/fake_service_layer.h"
#include "service/admin/admin_fixture.h"

namespace pos::handler::admin {
namespace {

// Drives the ERP products routes through a router and checks the redirect or page that comes back,
// the settings left in the store and the rows left in the catalogue database. SetUp starts the
// fake Service Layer first, then builds the store, the console and the products section on top of
// it, and registers the routes last. The handler and the tests share store_, so a test reads the
// effect of a post with Current().
class SAPProductsAdminTest : public service::testing::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    ASSERT_TRUE(erp_.Start());
    AddCategory("cat-1", "Helados");
    AddProduct("prod-1", "cat-1", "CONO-1");
    config::Config cfg;
    cfg.sap.service_layer_v1_url = erp_.V1URL();
    cfg.sap.service_layer_v2_url = erp_.V2URL();
    cfg.sap.company_db = "SBO_TEST";
    cfg.sap.username = "manager";
    cfg.sap.password = "secreto";
    // List 20 differs from the 15 that a blank query falls back to, so a test can tell which of
    // the two was used.
    cfg.sap.price_list = 20;
    cfg.sap.sales.series = {5};
    store_ = std::make_shared<config::ConfigStore>(cfg, dir_.File("setup.json"));
    console_ = std::make_unique<AdminHandler>(AdminHandlerDeps{store_, config::TemaConfig{}});
    products_ = std::make_unique<SAPProductsAdmin>(*console_, store_, admin_);
    ASSERT_TRUE(console_->AddSection("sap", [this](const server::Request&, view::Model& data) {
      data["SAP"] = products_->DefaultData();
    }));
    ASSERT_TRUE(products_->Register(mux_));
  }
  server::Response Post(std::string_view target, std::string_view body = "") {
    return mux_.Serve(server::NewFormRequest("POST", target, body));
  }
  // A directory at the path of the SAP file makes a later write of that file fail, while the
  // configuration in memory stays readable.
  void BreakSAPFile() { std::filesystem::create_directory(store_->SAPPath()); }

  fakes::FakeServiceLayer erp_;
  std::shared_ptr<config::ConfigStore> store_;
  std::unique_ptr<AdminHandler> console_;
  // Built from *console_ and declared after it, so it is destroyed before the console.
  std::unique_ptr<SAPProductsAdmin> products_;
  server::Router mux_;
};

TEST_F(SAPProductsAdminTest, AnEmptyPriceListMeans15ToTheQueryAndTheConfiguredOneToTheComparison) {
  erp_.SetItems({{"CONO-1", "Cono", true, {{15, 10}, {20, 20}}}});
  server::Response query = Post("/admin/sap/products", "company_db=SBO_TEST&price_list=");
  EXPECT_NE(query.body.find("<option value=\"15\" selected>"), std::string::npos);
  EXPECT_EQ(store_->Current()->sap.price_list, 15);  // saved as the new default

  // The query above stored 15. Putting 20 back makes the comparison's fallback distinguishable
  // from the query's.
  ASSERT_TRUE(store_->UpdateSAP([](config::SAPConfig& sap) {
    sap.price_list = 20;
    return Ok();
  }));
  // The text x is no number, so the comparison uses the configured list, and the form comes back
  // with 20.
  server::Response compare = Post("/admin/sap/compare", "company_db=SBO_TEST&price_list=x");
  EXPECT_NE(compare.body.find("Comparación SAP/POS lista"), std::string::npos);
  EXPECT_NE(compare.body.find("name=\"price_list\" value=\"20\""), std::string::npos);
  EXPECT_NE(compare.body.find("Precio distinto"), std::string::npos);
}

TEST_F(SAPProductsAdminTest, AFailedWriteOfTheDefaultsOrOfForgettingChangesNothingLive) {
  erp_.SetItems({{"CONO-1", "Cono", true, {{15, 10}}}});
  BreakSAPFile();
  server::Response query = Post("/admin/sap/products", "company_db=SBO_TEST&price_list=30");
  EXPECT_NE(query.body.find("Error guardando configuración SAP: "), std::string::npos);
  EXPECT_NE(query.body.find("Productos SAP (1)"), std::string::npos);  // the items still show
  EXPECT_EQ(store_->Current()->sap.company_db, "SBO_TEST");
  // The post asked for list 30, but the save failed, so the live value is still 20.
  EXPECT_EQ(store_->Current()->sap.price_list, 20);

  server::Response forgot = Post("/admin/sap/credentials/delete");
  // A failed deletion answers with a page holding the error, not with a redirect.
  EXPECT_EQ(forgot.status, 200);
  EXPECT_NE(forgot.body.find("Error: "), std::string::npos);
  EXPECT_EQ(store_->Current()->sap.username, "manager");
  EXPECT_EQ(store_->Current()->sap.sales.series, std::vector<int64_t>{5});
}

TEST_F(SAPProductsAdminTest, CopyDeactivateAndDeleteRedirect) {
  server::Response copied =
      Post("/admin/sap/products/copy", "code=HEL-9&name=Helado+nuevo&price_cents=199000");
  EXPECT_EQ(copied.Header("Location"), "/admin?section=sap&msg=Producto+sincronizado+desde+SAP");
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM products WHERE sku = 'HEL-9' AND price = 199000"), 1);
  // A blank code is refused, yet the answer is still a redirect, with the error in msg.
  server::Response blank = Post("/admin/sap/products/copy", "code=&name=x");
  EXPECT_TRUE(blank.Header("Location").starts_with("/admin?section=sap&msg=Error%3A+"));

  EXPECT_EQ(Post("/admin/sap/pos-products/prod-1/deactivate").Header("Location"),
            "/admin?section=sap&msg=Producto+desactivado+del+POS");
  // Deactivating keeps the row and clears is_active; the delete that follows removes the row
  // itself.
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM products WHERE id = 'prod-1' AND is_active = 0"), 1);
  EXPECT_EQ(Post("/admin/sap/pos-products/prod-1/delete").Header("Location"),
            "/admin?section=sap&msg=Producto+eliminado+del+POS");
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM products WHERE id = 'prod-1'"), 0);
  EXPECT_EQ(mux_.Serve(server::NewRequest("GET", "/admin/sap/products/copy")).status, 405);
}

}  // namespace
}  // namespace pos::handler::admin
