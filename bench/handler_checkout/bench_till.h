#pragma once
// A till on temporary databases with the checkout wired as the program wires it (pricing
// steps, manual payment processor, sale service, SQLite store, folios from caf.json), the
// paying handler on a real HTTP server on 127.0.0.1, and an open shift. As in the program, the
// sale store takes the products off the stock and the promotions are held in memory.
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "handler/till/checkout/checkout_handler.h"
#include "handler/till/pos/pos_handler.h"
#include "platform/db/db.h"
#include "server/router.h"
#include "server/server.h"
#include "service/cart/cart_service.h"
#include "service/cart/preparations.h"

namespace pos::bench {

class BenchTill {
 public:
  BenchTill();
  ~BenchTill();

  int port() const { return port_; }
  std::string TxPath() const { return dir_ + "/pos-tx.db"; }
  db::TxDB tx;
  db::MtDB mt;

  // "POST /bench/sale" puts one $1.000 line in the till's cart when it is empty and answers
  // as /pos/pay does for the posted form: one request is one whole sale, or one refused pay
  // while another runs.
  static constexpr char kSaleBody[] = "payment_method=cash&payment_amount=1000&payment_reference=";
  // The browser's sale: three "POST /pos/cart/add" of the $1.000 product, then "POST /pos/pay".
  static constexpr char kAddBody[] = "product_id=prod-1&quantity=1";
  static constexpr char kPayThreeBody[] =
      "payment_method=cash&payment_amount=3000&payment_reference=";
  // "POST /bench/cart?lines=N" empties the till's cart and fills it with N different $1.000
  // products, one line each (up to kMaxCartLines), for paying a large cart.
  static constexpr int kMaxCartLines = 500;
  // The checkout's cup check over the till's cart as it stands, as a payment runs it.
  Status CheckCupsOfCart() const;

 private:
  std::mutex fill_mu_;
  std::string dir_;
  std::shared_ptr<service::Preparations> preparations_;
  std::shared_ptr<service::CartService> cart_;
  std::shared_ptr<server::Router> router_;
  std::unique_ptr<handler::CheckoutHandler> handler_;
  std::unique_ptr<handler::POSHandler> pos_handler_;
  std::unique_ptr<server::Server> server_;
  std::thread serving_;
  int port_ = 0;
};

}  // namespace pos::bench
