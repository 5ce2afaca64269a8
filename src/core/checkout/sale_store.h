#pragma once
// Where a finished sale is written. One call stores everything a sale consists of — header,
// lines with their add-on rows, payments, applied promotions, the promotions' usage and the
// outbox events — all or nothing: a failure at any write leaves no trace of the sale.
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "domain/outbox.h"
#include "domain/sales.h"

namespace pos::checkout {

// One use of a promotion by the sale, counted with the sale. A limited promotion whose limit
// was reached by another sale in the meantime makes the store refuse the sale.
struct PromotionUse {
  std::string promotion_id;
  std::string promotion_name;
  int64_t usage_limit = 0;               // 0: no overall limit
  int64_t usage_limit_per_customer = 0;  // 0: no limit per customer
};

// One product leaving the stock with the sale: a line's product, or a base component of it.
struct StockUse {
  std::string product_id;
  int64_t quantity = 0;
  std::string notes;
};

struct SaleRecord {
  domain::Sale sale;  // with its lines (and their add-on rows), payments and applied promotions
  std::vector<PromotionUse> promotion_uses;  // each promotion once; per customer when the
                                             // sale has a customer id
  std::vector<domain::OutboxEvent> events;   // written with the sale ("sale_completed")
  // Taken off the stock once the sale is stored, by a store that keeps the stock; never undoes
  // the sale.
  std::vector<StockUse> stock_uses;
  // The terminal charges this sale settles (charge journal ids), marked with the sale in its
  // own transaction.
  std::vector<std::string> charge_ids;
};

class SaleStore {
 public:
  virtual ~SaleStore() = default;
  // Errors name the failed write: "creating sale: ...", "creating sale items: ...",
  // "creating payment: ...", "saving applied promotions: ...", "recording promotion usage: ...",
  // "creating outbox event: ...".
  virtual Status StoreSale(const SaleRecord& record) = 0;
};

}  // namespace pos::checkout
