#pragma once
// The read-only JSON interface under /api: catalogue, sales of a shift, one sale, the open
// shift and the build record. It changes nothing and needs no session; any method reaches
// each route.
//
// Construction: APIHandler(APIHandlerDeps{catalog, sales, shift}) (all required; `build`
// defaults to the executable's own record), then RegisterRoutes on the router.
#include <memory>

#include "base/error.h"
#include "buildinfo/buildinfo.h"
#include "core/checkout/ports.h"
#include "server/http.h"
#include "server/router.h"
#include "service/catalog/catalog_service.h"
#include "service/shift/shift_service.h"

namespace pos::handler {

struct APIHandlerDeps {
  std::shared_ptr<service::CatalogService> catalog{};
  std::shared_ptr<checkout::Reader> sales{};
  std::shared_ptr<service::ShiftService> shift{};
  buildinfo::Info build = buildinfo::Get();
};

class APIHandler {
 public:
  explicit APIHandler(APIHandlerDeps deps);

  // /api/products, /api/products/{id}, /api/products/barcode/{barcode}, /api/products/search,
  // /api/categories, /api/sales, /api/sales/{id}, /api/shift, /api/version.
  Status RegisterRoutes(server::Router& mux);

  void ListProducts(const server::Request& r, server::Response& w);
  void GetProduct(const server::Request& r, server::Response& w);
  void GetProductByBarcode(const server::Request& r, server::Response& w);
  void SearchProducts(const server::Request& r, server::Response& w);
  void ListCategories(const server::Request& r, server::Response& w);
  void ListSales(const server::Request& r, server::Response& w);
  void GetSale(const server::Request& r, server::Response& w);
  void GetShift(const server::Request& r, server::Response& w);
  void GetVersion(const server::Request& r, server::Response& w);

 private:
  APIHandlerDeps deps_;
};

}  // namespace pos::handler
