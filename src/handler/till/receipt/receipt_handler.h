#pragma once
// The printable receipt page of a stored sale, /pos/receipt/{id}: the shop's header, the
// document heading, the lines with their add-ons, net, VAT and total, the payments and, for
// non-fiscal documents, the stamp picture.
//
// Construction: ReceiptHandler(config store, the checkout service or any reader of sales),
// then RegisterRoutes on the router. The route checks no login and answers any method.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "config/store.h"
#include "core/checkout/ports.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::handler {

struct ReceiptSettings {
  // Where a customer checks a document, after "VERIFIQUE DOCUMENTO: ".
  std::string verify_url = "www.sii.cl";
  // The folio the tax-document service issued for a sale, 0 while none; unset: none known.
  std::function<int64_t(const std::string& sale_id)> boleta_folio;
};

class ReceiptHandler {
 public:
  // `cfg` may be null: the page then shows no shop header and no stamp.
  ReceiptHandler(std::shared_ptr<config::ConfigStore> cfg, std::shared_ptr<checkout::Reader> sales,
                 ReceiptSettings settings = {});

  Status RegisterRoutes(server::Router& mux);

  void Receipt(const server::Request& r, server::Response& w);

 private:
  std::shared_ptr<config::ConfigStore> cfg_;
  std::shared_ptr<checkout::Reader> sales_;
  ReceiptSettings settings_;
};

}  // namespace pos::handler
