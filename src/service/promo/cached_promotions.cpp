/*
 * Keeps one shared, unchanging list of active promotions and serves copies of it until an
 * invalidation drops it. A read that finds none loads from the inner repository without holding
 * the lock, and publishes the result only if no invalidation came in between. Writes that can
 * alter the list go to the inner repository first and invalidate afterwards, while the other calls
 * pass straight through.
 */
#include "service/promo/cached_promotions.h"

namespace pos::service {

void CachedPromotionRepository::Invalidate() {
  std::shared_ptr<const std::vector<domain::Promotion>> before;
  ChangeListener listener;
  {
    std::lock_guard lock(mu_);
    before = std::move(active_);
    active_.reset();
    ++generation_;
    // Copied so that it can be called after the lock is released; a listener replaced by OnChange
    // in that moment may still get this one call.
    listener = listener_;
  }
  // Outside the lock: the listener prices with the fresh promotions.
  if (listener) listener(before);
}

void CachedPromotionRepository::OnChange(ChangeListener listener) {
  std::lock_guard lock(mu_);
  listener_ = std::move(listener);
}

Result<std::vector<domain::Promotion>> CachedPromotionRepository::GetActive() {
  uint64_t generation = 0;
  {
    std::lock_guard lock(mu_);
    if (active_) return *active_;
    generation = generation_;
  }
  auto loaded = inner_->GetActive();
  if (!loaded) return loaded;
  auto shared = std::make_shared<const std::vector<domain::Promotion>>(*loaded);
  std::lock_guard lock(mu_);
  // If an invalidation raised the counter from 4 to 5 during the load, 4 no longer matches: this
  // caller still gets its list, but it is not kept and the next call reads again.
  if (generation == generation_) active_ = std::move(shared);
  return loaded;
}

Result<int64_t> CachedPromotionRepository::CountCustomerUsage(const std::string& promotion_id,
                                                              const std::string& customer_id) {
  return inner_->CountCustomerUsage(promotion_id, customer_id);
}
Status CachedPromotionRepository::Create(const domain::Promotion& p) {
  return Changed(inner_->Create(p));
}
Status CachedPromotionRepository::CreateAll(const std::vector<domain::Promotion>& promotions) {
  return Changed(inner_->CreateAll(promotions));
}
Status CachedPromotionRepository::Delete(const std::string& id) {
  return Changed(inner_->Delete(id));
}
Result<std::vector<domain::Promotion>> CachedPromotionRepository::GetAll() {
  return inner_->GetAll();
}
Result<domain::Promotion> CachedPromotionRepository::GetByCode(const std::string& code) {
  return inner_->GetByCode(code);
}
Result<domain::Promotion> CachedPromotionRepository::GetByID(const std::string& id) {
  return inner_->GetByID(id);
}
Status CachedPromotionRepository::IncrementUsage(const std::string& id) {
  return Changed(inner_->IncrementUsage(id));
}
Status CachedPromotionRepository::RecordCustomerUsage(const std::string& promotion_id,
                                                      const std::string& customer_id,
                                                      const std::string& sale_id) {
  return Changed(inner_->RecordCustomerUsage(promotion_id, customer_id, sale_id));
}
Status CachedPromotionRepository::SaveApplied(
    const std::vector<domain::AppliedPromotion>& applied) {
  // Goes around Changed, so the held list stays and the listener is not told.
  return inner_->SaveApplied(applied);
}
Status CachedPromotionRepository::Update(const domain::Promotion& p) {
  return Changed(inner_->Update(p));
}

}  // namespace pos::service
