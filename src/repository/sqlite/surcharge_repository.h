#pragma once
// Ice-cream prices by product SKU and size (table icecream_surcharges), behind the domain's
// interface.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "domain/catalog.h"
#include "domain/money/amount.h"
#include "domain/repositories.h"
#include "platform/db/pool.h"

namespace pos::sqlite {

using SurchargePrice = domain::SurchargePrice;

class IceCreamSurchargeRepository final : public domain::IceCreamSurchargeRepository {
 public:
  explicit IceCreamSurchargeRepository(db::MtDB db) : db_(std::move(db)) {}

  Result<std::vector<domain::IceCreamSurcharge>> List() override;
  Result<std::vector<std::string>> ListSKUs() override;
  Result<money::Amount> Get(const std::string& sku, const std::string& size) override;
  Result<SurchargePrice> GetSize(const std::string& sku, const std::string& size) override;
  Result<std::set<std::string>> SizePricedSKUs() override;
  Result<SurchargePrice> FactorBase(const std::string& sku) override;
  Result<std::map<std::string, money::Amount>> FactorSKUs() override;
  // A size outside the table's CHECK fails and writes nothing.
  Status Upsert(const std::string& sku, const std::string& size, money::Amount price) override;
  Status Delete(const std::string& sku, const std::string& size) override;

  // The administration screens run their own statements on the same table.
  const db::MtDB& DB() const { return db_; }

 private:
  db::MtDB db_;
};

}  // namespace pos::sqlite
