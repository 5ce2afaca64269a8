/*
 * Stores promotions together with two logs, applied and customer_uses, that grow as a service
 * reports what it did. Reads by code, by id and by list work on rows, while the per-customer count
 * is worked out from customer_uses. Usage is thus held in two places: the total on the promotion
 * and one log entry per customer use. Each operation runs under the inherited lock and stops at
 * the injected error before changing anything.
 */
#pragma once
// In-memory promotion repository; keeps the applied promotions and customer uses it is handed
// so tests can look at them.
#include <tuple>

#include "domain/fakes/fake_store.h"
#include "domain/repositories.h"

namespace pos::domain::fakes {

class FakePromotionRepository : public PromotionRepository, public FakeStore {
 public:
  // One entry per RecordCustomerUsage call; repeated calls with the same ids are kept and counted
  // separately.
  struct CustomerUse {
    std::string promotion_id, customer_id, sale_id;
  };
  std::vector<Promotion> rows;
  std::vector<AppliedPromotion> applied;
  std::vector<CustomerUse> customer_uses;

  Result<int64_t> CountCustomerUsage(const std::string& promotion_id,
                                     const std::string& customer_id) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    // A sale without a customer has no usage to count, so the answer is 0 even if entries with an
    // empty customer_id were logged.
    if (customer_id.empty()) return 0;
    int64_t n = 0;
    for (const auto& u : customer_uses) {
      if (u.promotion_id == promotion_id && u.customer_id == customer_id) ++n;
    }
    return n;
  }
  Status Create(const Promotion& p) override { return Insert(rows, p); }
  // All or none, as the store's transaction.
  Status CreateAll(const std::vector<Promotion>& promotions) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    // The error check above comes before the only change, so an injected failure adds none of the
    // list.
    rows.insert(rows.end(), promotions.begin(), promotions.end());
    return Ok();
  }
  Status Delete(const std::string& id) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    // The row is really removed, unlike the fakes that switch it off; entries in applied and
    // customer_uses stay.
    std::erase_if(rows, [&](const Promotion& p) { return p.id == id; });
    return Ok();
  }
  Result<std::vector<Promotion>> GetActive() override { return List(true); }
  Result<std::vector<Promotion>> GetAll() override { return List(false); }
  Result<Promotion> GetByCode(const std::string& code) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    for (const auto& r : rows) {
      // Promotions without a code are passed over first, so they cannot be matched by code. Both
      // sides go through PromoCodeKey, so the keys are compared and not the raw texts.
      if (r.is_active && !r.promo_code.empty() &&
          PromoCodeKey(r.promo_code) == PromoCodeKey(code)) {
        return r;
      }
    }
    return Fail(ErrNoRows());
  }
  Result<Promotion> GetByID(const std::string& id) override { return Lookup(rows, id); }
  Status IncrementUsage(const std::string& id) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    for (auto& r : rows) {
      // Raises the total only; no customer use is logged.
      if (r.id == id) ++r.usage_count;
    }
    return Ok();
  }
  Status RecordCustomerUsage(const std::string& promotion_id, const std::string& customer_id,
                             const std::string& sale_id) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    // Logs the use and then raises the same usage_count as IncrementUsage, so calling both for one
    // sale counts it twice. The entry is logged even when no promotion has that id.
    customer_uses.push_back({promotion_id, customer_id, sale_id});
    for (auto& r : rows) {
      if (r.id == promotion_id) ++r.usage_count;
    }
    return Ok();
  }
  Status SaveApplied(const std::vector<AppliedPromotion>& list) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    applied.insert(applied.end(), list.begin(), list.end());
    return Ok();
  }
  Status Update(const Promotion& p) override { return Overwrite(rows, p); }

 private:
  // Higher priority first, then name.
  Result<std::vector<Promotion>> List(bool active_only) {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    std::vector<Promotion> out;
    for (const auto& r : rows) {
      if (!active_only || r.is_active) out.push_back(r);
    }
    std::stable_sort(out.begin(), out.end(), [](const Promotion& a, const Promotion& b) {
      // The priorities are swapped between the two sides to sort them downwards. With a at 5 and b
      // at 1, (1, ...) < (5, ...) holds and a goes first; equal priorities fall back to ascending
      // names.
      return std::tie(b.priority, a.name) < std::tie(a.priority, b.name);
    });
    return out;
  }
};

}  // namespace pos::domain::fakes
