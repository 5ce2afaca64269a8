/*
 * Answers the promotion repository's reads from a list fixed at construction, so pricing can be
 * repeated after the stored promotions have changed. The lookups scan that shared, constant list
 * in order and hand back copies, so a caller may alter what it gets without touching the snapshot.
 * Customer use counts are the exception and are passed on to the live repository. The writes all
 * end in the same error and change nothing.
 */
#include "service/promo/promotion_snapshot.h"

#include <algorithm>

#include "domain/errors.h"
#include "domain/promotions.h"

namespace pos::service {

namespace {

std::unexpected<Error> ReadOnly() {
  return Fail("promociones de solo lectura");
}

}  // namespace

// A null list becomes an empty one here, because the reads dereference `active_` without checking
// it.
PromotionSnapshot::PromotionSnapshot(std::shared_ptr<const std::vector<domain::Promotion>> active,
                                     std::shared_ptr<domain::PromotionRepository> live)
    : active_(active ? std::move(active)
                     : std::make_shared<const std::vector<domain::Promotion>>()),
      live_(std::move(live)) {}

Result<std::vector<domain::Promotion>> PromotionSnapshot::GetActive() {
  return *active_;
}

// Promotions that were inactive when the list was taken are not in it, so this gives the same as
// GetActive.
Result<std::vector<domain::Promotion>> PromotionSnapshot::GetAll() {
  return *active_;
}

Result<domain::Promotion> PromotionSnapshot::GetByCode(const std::string& code) {
  const std::string key = domain::PromoCodeKey(code);
  // An empty key would otherwise match the first active promotion whose own key is empty.
  if (key.empty()) return std::unexpected(domain::ErrNoRows());
  auto found = std::find_if(active_->begin(), active_->end(), [&](const domain::Promotion& p) {
    return p.is_active && domain::PromoCodeKey(p.promo_code) == key;
  });
  if (found == active_->end()) return std::unexpected(domain::ErrNoRows());
  return *found;
}

Result<domain::Promotion> PromotionSnapshot::GetByID(const std::string& id) {
  auto found = std::find_if(active_->begin(), active_->end(),
                            [&](const domain::Promotion& p) { return p.id == id; });
  if (found == active_->end()) return std::unexpected(domain::ErrNoRows());
  return *found;
}

Result<int64_t> PromotionSnapshot::CountCustomerUsage(const std::string& promotion_id,
                                                      const std::string& customer_id) {
  // A sale without a customer has no uses to count. Otherwise the count is the one at the time of
  // the call, not of the snapshot.
  if (!live_ || customer_id.empty()) return int64_t{0};
  return live_->CountCustomerUsage(promotion_id, customer_id);
}

Status PromotionSnapshot::Create(const domain::Promotion&) {
  return ReadOnly();
}
Status PromotionSnapshot::CreateAll(const std::vector<domain::Promotion>&) {
  return ReadOnly();
}
Status PromotionSnapshot::Delete(const std::string&) {
  return ReadOnly();
}
Status PromotionSnapshot::IncrementUsage(const std::string&) {
  return ReadOnly();
}
Status PromotionSnapshot::RecordCustomerUsage(const std::string&, const std::string&,
                                              const std::string&) {
  return ReadOnly();
}
Status PromotionSnapshot::SaveApplied(const std::vector<domain::AppliedPromotion>&) {
  return ReadOnly();
}
Status PromotionSnapshot::Update(const domain::Promotion&) {
  return ReadOnly();
}

}  // namespace pos::service
