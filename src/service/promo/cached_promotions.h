#pragma once
// The active promotions held in memory in front of the promotion repository. Every pricing
// pass and preview reads them; they change only when a promotion is written or a use counted.
// Each write made through this repository refreshes them; a write made elsewhere (the sale
// store's counters) calls Invalidate. Thread-safe: the list is published whole, readers copy
// the one they took.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "domain/repositories.h"

namespace pos::service {

class CachedPromotionRepository final : public domain::PromotionRepository {
 public:
  explicit CachedPromotionRepository(std::shared_ptr<domain::PromotionRepository> inner)
      : inner_(std::move(inner)) {}

  // The stored active promotions read again at the next GetActive.
  void Invalidate();

  // Told after each invalidation, on the invalidating thread, with the active promotions held
  // until then (null when none were held: nothing was priced with them since the last one).
  using ChangeListener =
      std::function<void(const std::shared_ptr<const std::vector<domain::Promotion>>& before)>;
  void OnChange(ChangeListener listener);

  // From memory after the first read; a failed read is not kept.
  Result<std::vector<domain::Promotion>> GetActive() override;

  Result<int64_t> CountCustomerUsage(const std::string& promotion_id,
                                     const std::string& customer_id) override;
  Status Create(const domain::Promotion& p) override;
  Status CreateAll(const std::vector<domain::Promotion>& promotions) override;
  Status Delete(const std::string& id) override;
  Result<std::vector<domain::Promotion>> GetAll() override;
  Result<domain::Promotion> GetByCode(const std::string& code) override;
  Result<domain::Promotion> GetByID(const std::string& id) override;
  Status IncrementUsage(const std::string& id) override;
  Status RecordCustomerUsage(const std::string& promotion_id, const std::string& customer_id,
                             const std::string& sale_id) override;
  Status SaveApplied(const std::vector<domain::AppliedPromotion>& applied) override;
  Status Update(const domain::Promotion& p) override;

 private:
  template <class S>
  S Changed(S result) {
    Invalidate();  // also after a failure: the write may have been partly made
    return result;
  }

  std::shared_ptr<domain::PromotionRepository> inner_;
  std::mutex mu_;  // guards active_, generation_ and listener_
  std::shared_ptr<const std::vector<domain::Promotion>> active_;
  uint64_t generation_ = 0;  // raised by every invalidation; a read begun before one is dropped
  ChangeListener listener_;
};

}  // namespace pos::service
