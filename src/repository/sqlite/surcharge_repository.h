#pragma once
// Ice-cream prices by product SKU and size: the per-size prices of preparation bases and the
// base price of products sold by a factor. Users hold this type directly (no interface).
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "domain/catalog.h"
#include "domain/money/amount.h"
#include "platform/db/pool.h"

namespace pos::sqlite {

// A price looked up by SKU and size, and whether a row supplied it.
struct SurchargePrice {
  money::Amount price;
  bool found = false;
};

// SKUs and sizes are compared exactly; callers trim and lower-case what users type.
class IceCreamSurchargeRepository {
 public:
  explicit IceCreamSurchargeRepository(db::MtDB db) : db_(std::move(db)) {}

  // By SKU, then simple, doble, triple, then every other size (factor among them) by name.
  Result<std::vector<domain::IceCreamSurcharge>> List();
  // Every SKU with at least one row, in no particular order.
  Result<std::vector<std::string>> ListSKUs();
  // The row's price for any size, "factor" included; 0 when there is no row.
  Result<money::Amount> Get(const std::string& sku, const std::string& size);
  // A size price: empty SKU or size, or "factor", is not found without a query. A row counts as
  // found whatever its price.
  Result<SurchargePrice> GetSize(const std::string& sku, const std::string& size);
  // SKUs with at least one row of a size other than "factor", whatever its price.
  Result<std::set<std::string>> SizePricedSKUs();
  // The "factor" base price; found only when it is greater than 0.
  Result<SurchargePrice> FactorBase(const std::string& sku);
  // SKUs with a "factor" row priced above 0, with that price.
  Result<std::map<std::string, money::Amount>> FactorSKUs();
  // Inserts the row or changes its price (and updated_at); a size outside the table's CHECK
  // fails and writes nothing.
  Status Upsert(const std::string& sku, const std::string& size, money::Amount price);
  Status Delete(const std::string& sku, const std::string& size);

  // The administration screens run their own statements on the same table.
  const db::MtDB& DB() const { return db_; }

 private:
  db::MtDB db_;
};

}  // namespace pos::sqlite
