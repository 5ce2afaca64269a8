#pragma once
// The active promotions as they were at one moment, read-only: what a cart cost under them can
// still be worked out once they have changed. The uses a customer made of a promotion are
// counted in the live store (`live`, may be null: none). Every write fails.
#include <memory>
#include <string>
#include <vector>

#include "domain/repositories.h"

namespace pos::service {

class PromotionSnapshot final : public domain::PromotionRepository {
 public:
  // `active` as GetActive gave them: by priority, highest first, then id.
  PromotionSnapshot(std::shared_ptr<const std::vector<domain::Promotion>> active,
                    std::shared_ptr<domain::PromotionRepository> live);

  Result<std::vector<domain::Promotion>> GetActive() override;
  Result<std::vector<domain::Promotion>> GetAll() override;
  // The first of the active ones carrying the code (PromoCodeKey); ErrNoRows() when none.
  Result<domain::Promotion> GetByCode(const std::string& code) override;
  Result<domain::Promotion> GetByID(const std::string& id) override;
  Result<int64_t> CountCustomerUsage(const std::string& promotion_id,
                                     const std::string& customer_id) override;

  Status Create(const domain::Promotion& p) override;
  Status CreateAll(const std::vector<domain::Promotion>& promotions) override;
  Status Delete(const std::string& id) override;
  Status IncrementUsage(const std::string& id) override;
  Status RecordCustomerUsage(const std::string& promotion_id, const std::string& customer_id,
                             const std::string& sale_id) override;
  Status SaveApplied(const std::vector<domain::AppliedPromotion>& applied) override;
  Status Update(const domain::Promotion& p) override;

 private:
  std::shared_ptr<const std::vector<domain::Promotion>> active_;
  std::shared_ptr<domain::PromotionRepository> live_;
};

}  // namespace pos::service
