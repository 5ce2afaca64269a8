#pragma once
// A till wired the way the program wires it: both SQLite databases in a temporary folder
// (upgraded and seeded like start-up does), the real repositories and services, and the
// selling-screen handler on its own router. Used by the handler tests and the benchmark (the
// browser tests run the real executable instead).
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/store.h"
#include "handler/till/pos/pos_handler.h"
#include "platform/db/db.h"
#include "repository/sqlite/category_repository.h"
#include "repository/sqlite/customer_repository.h"
#include "repository/sqlite/product_repository.h"
#include "repository/sqlite/promotion_repository.h"
#include "repository/sqlite/surcharge_repository.h"
#include "server/router.h"
#include "service/cart/cart_service.h"
#include "service/shift/shift_service.h"

namespace pos::handler::testing {

struct TillOptions {
  bool demo_catalog = false;  // the demo restaurant and ice-cream catalogue
  bool folio_range = false;   // a caf.json with folios 1001 to 2000
  std::string terminal_id = "term-1";
  // The active promotions held in memory in front of `promotions`, as the program holds them
  // (writes must then go through the cache; the benchmark reads only).
  bool cached_promotions = false;
};

class Till {
 public:
  // `dir` is created when missing; the databases and side files live there.
  static Result<std::unique_ptr<Till>> Create(const std::string& dir, TillOptions options = {});

  // Opens a shift for the seeded cashier "cashier-till".
  Status OpenShift();

  server::Response Get(std::string_view target, std::string_view cookie = "") const;
  server::Response Post(std::string_view target, std::string_view body = "") const;

  std::string dir;
  db::MtDB mt;
  db::TxDB tx;
  std::shared_ptr<config::ConfigStore> cfg;
  std::shared_ptr<sqlite::ProductRepository> products;
  std::shared_ptr<sqlite::CategoryRepository> categories;
  std::shared_ptr<sqlite::CustomerRepository> customers;
  std::shared_ptr<sqlite::IceCreamSurchargeRepository> surcharges;
  std::shared_ptr<sqlite::PromotionRepository> promotions;
  std::shared_ptr<service::CartService> cart;
  std::shared_ptr<service::ShiftService> shift;
  std::unique_ptr<POSHandler> handler;
  std::shared_ptr<server::Router> router;
};

}  // namespace pos::handler::testing
