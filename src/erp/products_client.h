#pragma once
// Reads the ERP's items (its product master) with their prices, and its price lists, from the
// Service Layer. It only reads. A client serves one administrative action: it logs in on its
// first request and keeps that session for the later ones; it never logs in again (a 401 on
// a data request fails like any other status).
//
// Next links of the ERP are followed only to the version-1 base's own scheme, host and port:
// the session cookie goes nowhere else, and a link elsewhere ends the query with an error.
// Every failure is returned; nothing is logged or retried, and a failed operation hands back
// no partial items. Thread-safe: the session id is guarded by a mutex.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "erp/call_context.h"
#include "erp/service_layer.h"
#include "platform/httpclient/httpclient.h"

namespace pos::sapproducts {

inline constexpr char kItemFields[] = "ItemCode,ItemName,SalesItem,ItemPrices";
inline constexpr int kDefaultPageSize = 20;
inline constexpr int kLargestPageSize = 100;
inline constexpr int kMostSearchPages = 10000;
inline constexpr int64_t kDefaultItemLimit = 10000;

struct Product {
  std::string item_code;
  std::string item_name;
  double price = 0;  // in the price list's currency, as the ERP gives it
  int64_t price_list = 0;
  std::string currency;
  std::string sales_item;  // "tYES" or "tNO"
};

struct PriceList {
  int64_t price_list_no = 0;
  std::string price_list_name;
};

// One price entry of an ERP item.
struct ItemPrice {
  double price = 0;
  int64_t price_list = 0;
  std::string currency;
};

// Fills `price`, `price_list` and `currency` of `product` from the item's entries for the
// wanted list (0 or below: the first entry).
void SelectItemPrice(Product& product, const std::vector<ItemPrice>& prices, int64_t wanted);

struct ItemsPage {
  std::vector<Product> products;
  bool more = false;  // more items exist beyond these
};

// The built-in default base URLs: https on port 50000 of the installation's ERP host.
std::string DefaultV1URL();
std::string DefaultV2URL();

class Client {
 public:
  // Empty URLs take the defaults; each URL gets a final "/". Without `http` the client makes
  // its own: 30 s per exchange, TLS verified, no cookie store.
  Client(std::string v1_url, std::string v2_url, std::string company_db, std::string user_name,
         std::string password, std::shared_ptr<const httpclient::Client> http = nullptr);

  const std::string& V1URL() const { return v1_; }
  const std::string& V2URL() const { return v2_; }

  Status Login(const erp::CallContext& ctx);
  std::string SessionID() const;
  // The Cookie header of the session: every cookie its login set.
  std::string SessionCookies() const;

  // One page of items (page from 1; size 20 by default, at most 100). A search text that is
  // not blank is matched against code and name on this side of the wire.
  Result<ItemsPage> ProductsPage(const erp::CallContext& ctx, int page, int page_size,
                                 std::string_view sales_filter, std::string_view search,
                                 int64_t price_list);
  // Every item up to `limit` (0 or below: 10000), in the ERP's order.
  Result<std::vector<Product>> ProductsAll(const erp::CallContext& ctx,
                                           std::string_view sales_filter, int64_t price_list,
                                           int64_t limit);
  Result<std::vector<PriceList>> PriceLists(const erp::CallContext& ctx);

  // The Items query: the version-1 base, "Items?" and the sorted, form-encoded parameters.
  std::string ItemsURL(std::string_view sales_filter, int64_t skip) const;
  // Where a next link leads; empty for none; an error for a link off the version-1 origin.
  Result<std::string> NextURL(std::string_view link) const;

 private:
  struct AnswerPage {
    std::vector<Product> products;
    std::string next_link;
  };
  Status EnsureSession(const erp::CallContext& ctx);
  Result<AnswerPage> FetchPage(const erp::CallContext& ctx, const std::string& url,
                               int64_t price_list) const;
  Result<ItemsPage> Search(const erp::CallContext& ctx, int page, int page_size,
                           std::string_view sales_filter, std::string_view search,
                           int64_t price_list);
  httpclient::Request Get(std::string url) const;

  std::string v1_;
  std::string v2_;
  std::string company_db_;
  std::string user_name_;
  std::string password_;
  std::shared_ptr<const httpclient::Client> http_;
  mutable std::mutex mu_;
  erp::Session session_;  // guarded by mu_
};

}  // namespace pos::sapproducts
