/*
 * Backs the promotion engine's tests with a store held in plain public containers, which a test
 * may fill or change at any time, even between two evaluations. Usage writes raise the stored
 * counters and are logged as text, so a later evaluation over the same store sees the earlier
 * sale. Errors are switched on through the optional fields and the id set, and they stay on until
 * the test clears them. The free functions build the carts, promotions and moments fed to the
 * engine; the zone has to be set before a local moment is built, because the conversion reads the
 * process's current zone.
 */
#pragma once
// Small builders for promotion tests: an in-memory promotion store that can be told to fail,
// cart lines, and promotions with only the fields a case needs.
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/errors.h"
#include "domain/promotions.h"
#include "domain/repositories.h"
#include "service/cart/cart.h"

namespace promo_test {

using pos::money::Amount;

class FakeEnginePromotions : public pos::domain::PromotionRepository {
 public:
  std::vector<pos::domain::Promotion> promotions;
  std::map<std::pair<std::string, std::string>, int64_t> customer_uses;
  std::vector<std::string> calls;  // usage writes, in order
  std::optional<pos::Error> fail_get_active;
  std::optional<pos::Error> fail_get_by_code;
  std::optional<pos::Error> fail_count;
  std::optional<pos::Error> fail_get_by_id;
  std::set<std::string> fail_usage_for;  // promotion ids whose usage write fails

  pos::Result<int64_t> CountCustomerUsage(const std::string& promotion_id,
                                          const std::string& customer_id) override {
    // Checked before the empty customer, so an injected failure shows up for anonymous sales too.
    if (fail_count) return std::unexpected(*fail_count);
    if (customer_id.empty()) return 0;
    // Reading through find adds no entry for an unknown pair, which simply counts as zero uses.
    auto it = customer_uses.find({promotion_id, customer_id});
    return it == customer_uses.end() ? 0 : it->second;
  }
  pos::Status Create(const pos::domain::Promotion& p) override {
    promotions.push_back(p);
    return pos::Ok();
  }
  pos::Status CreateAll(const std::vector<pos::domain::Promotion>& all) override {
    promotions.insert(promotions.end(), all.begin(), all.end());
    return pos::Ok();
  }
  pos::Status Delete(const std::string& id) override {
    std::erase_if(promotions, [&](const auto& p) { return p.id == id; });
    return pos::Ok();
  }
  pos::Result<std::vector<pos::domain::Promotion>> GetActive() override {
    if (fail_get_active) return std::unexpected(*fail_get_active);
    std::vector<pos::domain::Promotion> out;
    for (const auto& p : promotions) {
      if (p.is_active) out.push_back(p);
    }
    // Higher priority first, ties by ascending id: b and a at 5 and z at 9 come back as z, a, b,
    // whatever order they were added in.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.priority != b.priority ? a.priority > b.priority : a.id < b.id;
    });
    return out;
  }
  pos::Result<std::vector<pos::domain::Promotion>> GetAll() override { return promotions; }
  pos::Result<pos::domain::Promotion> GetByCode(const std::string& code) override {
    if (fail_get_by_code) return std::unexpected(*fail_get_by_code);
    for (const auto& p : promotions) {
      // Promotions without a code are skipped before comparing, so a lookup whose key is empty
      // cannot hit one. Both sides go through the same key function, and the first active match in
      // insertion order wins.
      if (p.is_active && !p.promo_code.empty() &&
          pos::domain::PromoCodeKey(p.promo_code) == pos::domain::PromoCodeKey(code)) {
        return p;
      }
    }
    return std::unexpected(pos::domain::ErrNoRows());
  }
  // Finds inactive promotions as well, unlike the lookup by code.
  pos::Result<pos::domain::Promotion> GetByID(const std::string& id) override {
    if (fail_get_by_id) return std::unexpected(*fail_get_by_id);
    for (const auto& p : promotions) {
      if (p.id == id) return p;
    }
    return std::unexpected(pos::domain::ErrNoRows());
  }
  pos::Status IncrementUsage(const std::string& id) override {
    // Failing before the log and the counter are touched means a refused write leaves no trace in
    // either.
    if (fail_usage_for.contains(id)) return pos::Fail("usage write failed");
    // Logged even when no stored promotion has this id, so a test can follow the writes with an
    // empty store.
    calls.push_back("inc:" + id);
    for (auto& p : promotions) {
      if (p.id == id) ++p.usage_count;
    }
    return pos::Ok();
  }
  pos::Status RecordCustomerUsage(const std::string& promotion_id, const std::string& customer_id,
                                  const std::string& sale_id) override {
    if (fail_usage_for.contains(promotion_id)) return pos::Fail("usage write failed");
    calls.push_back("customer:" + promotion_id + ":" + customer_id + ":" + sale_id);
    // A new pair starts at zero. This one call also raises the promotion's overall count below, so
    // a sale with a customer needs no separate IncrementUsage.
    ++customer_uses[{promotion_id, customer_id}];
    for (auto& p : promotions) {
      if (p.id == promotion_id) ++p.usage_count;
    }
    return pos::Ok();
  }
  pos::Status SaveApplied(const std::vector<pos::domain::AppliedPromotion>&) override {
    return pos::Ok();
  }
  pos::Status Update(const pos::domain::Promotion& p) override {
    for (auto& q : promotions) {
      if (q.id == p.id) q = p;
    }
    return pos::Ok();
  }
};

// Prices are in hundredths of a peso: 100000 is 1.000 pesos.
inline pos::checkout::CartItem Line(std::string product_id, int64_t unit_price, int64_t quantity,
                                    std::string category_id = "") {
  pos::checkout::CartItem item;
  item.product_id = product_id;
  item.product_name = "Producto " + product_id;
  item.category_id = std::move(category_id);
  item.unit_price = Amount(unit_price);
  item.quantity = quantity;
  return item;
}

// A cart whose subtotal is the sum of its lines, as the cart service keeps it.
inline pos::service::Cart CartOf(std::vector<pos::checkout::CartItem> items) {
  pos::service::Cart cart;
  cart.items = std::move(items);
  (void)pos::service::RecomputeTotals(cart);
  return cart;
}

// Fields not set here, such as priority, stackable and the limits, keep the struct's defaults, and
// some tests rely on them.
inline pos::domain::Promotion Promo(std::string id, std::string type, int64_t value) {
  pos::domain::Promotion p;
  p.id = id;
  p.name = "Promo " + id;
  p.type = std::move(type);
  p.value = value;
  p.is_active = true;
  return p;
}

// Switches the process's zone; local-time rules read it through localtime_r.
inline void SetZone(const char* zone) {
  // The change is process-wide and outlasts the test that made it, so a test that depends on a
  // zone sets its own.
  setenv("TZ", zone, 1);
  tzset();
}

// A wall-clock moment in the current zone.
inline pos::Time LocalAt(int64_t y, int mo, int d, int h, int mi, int s = 0) {
  return *pos::Time::FromLocalCivil({y, mo, d, h, mi, s, 0});
}

}  // namespace promo_test
