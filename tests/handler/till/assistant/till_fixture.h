#pragma once
// A till for handler tests: both databases in a private folder, an in-memory catalogue and
// promotion store, the cart and shift services, the selling screen's handler and a router with
// the routes under test. Requests run in process.
#include <memory>
#include <string>
#include <string_view>

#include "config/assistants.h"
#include "config/store.h"
#include "domain/fakes/catalog_repositories.h"
#include "domain/fakes/promotion_repository.h"
#include "handler/till/pos/pos_handler.h"
#include "platform/db/db.h"
#include "repository/sqlite/surcharge_repository.h"
#include "server/http.h"
#include "server/router.h"
#include "service/cart/cart_service.h"
#include "service/catalog/catalog_service.h"
#include "service/promo/promotion_engine.h"
#include "service/shift/shift_service.h"
#include "support/temp_dir.h"

namespace pos::handler::testing {

class FakeCatalogTill {
 public:
  FakeCatalogTill();
  ~FakeCatalogTill();
  FakeCatalogTill(const FakeCatalogTill&) = delete;
  FakeCatalogTill& operator=(const FakeCatalogTill&) = delete;

  // An open shift for this terminal (the grid refuses products without one).
  void OpenShift();
  void SetAssistants(config::AssistantsConfig set);
  void SetAssistantsJSON(const std::string& json);

  domain::Category& AddCategory(std::string id, std::string name, int64_t sort_order = 0);
  domain::Product& AddProduct(std::string id, std::string category_id, std::string name,
                              int64_t price_pesos);
  void AddSurcharge(const std::string& sku, const std::string& size, int64_t price_pesos);

  // In-process request; `body` is urlencoded.
  server::Response Call(std::string method, std::string_view target, std::string_view body = "");
  server::Response Post(std::string_view target, std::string_view body = "") {
    return Call("POST", target, body);
  }
  service::Cart Cart() const;

  ::pos::testing::TempDir folder{"pos-till"};  // memory-backed: the databases flush on every write
  std::string dir;
  db::TxDB tx;
  db::MtDB mt;
  std::shared_ptr<config::ConfigStore> cfg;
  std::shared_ptr<domain::fakes::FakeProductRepository> products;
  std::shared_ptr<domain::fakes::FakeCategoryRepository> categories;
  std::shared_ptr<domain::fakes::FakeModifierRepository> modifiers;
  std::shared_ptr<domain::fakes::FakePromotionRepository> promos;
  std::shared_ptr<service::CatalogService> catalog;
  std::shared_ptr<service::CartService> carts;
  std::shared_ptr<service::ShiftService> shift;
  std::shared_ptr<sqlite::IceCreamSurchargeRepository> surcharges;
  std::shared_ptr<config::AssistantsStore> assistants;
  std::shared_ptr<service::PromotionEngine> engine;
  std::shared_ptr<POSHandler> pos;
  server::Router router;
};

// How many times `part` occurs in `text`.
size_t Count(std::string_view text, std::string_view part);

}  // namespace pos::handler::testing
