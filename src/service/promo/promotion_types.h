#pragma once
// What the promotion engine is asked and what it answers: the situation of one cart, and the
// discounts granted on it, each for one cart line or for the whole cart.
#include <cstdint>
#include <string>
#include <vector>

#include "base/time.h"
#include "domain/enums.h"
#include "domain/money/amount.h"
#include "service/cart/cart.h"

namespace pos::service {

struct PromotionContext {
  Cart cart;                             // the cart to price
  domain::PaymentMethod payment_method;  // empty when no payment is known yet
  std::string customer_id;               // empty for none
  bool is_vip = false;
  std::string promo_code;  // typed at the till; empty for none
  std::vector<std::string> manual_promo_ids;
  Time now;  // the zero time stands for the current time
};

// The index of a whole-cart discount.
inline constexpr int64_t kWholeCart = -1;

struct AppliedDiscount {
  std::string promotion_id;
  std::string promotion_name;
  int64_t item_index = kWholeCart;  // the cart line, or kWholeCart
  money::Amount discount;
  // For a whole-cart entry of a promotion scoped to categories, products or SKUs: the lines it
  // matched, which its discount is shared among; empty for every line.
  std::vector<size_t> matched_lines = {};
  // The promotion's cap on what all its entries of one evaluation add up to (0: none), which
  // still binds once the entries are rounded to whole pesos.
  money::Amount cap = {};
};

// The first of a promotion's own conditions that leaves a cart out, in the order they are
// judged. kProducts only comes from a code's promotion that covers no line of the cart.
enum class UnmetCondition {
  kValidity,            // before its start or after its end
  kUsageLimit,          // used as often as it may be
  kCustomerUsageLimit,  // this customer used it as often as allowed
  kVIP,                 // for VIP customers only
  kDays,                // not on this weekday
  kHours,               // outside its daily window
  kPaymentMethod,       // for another payment method
  kCode,                // its code was not given
  kCustomer,            // needs a customer on the sale
  kMinAmount,           // the subtotal is below its minimum
  kProducts,            // none of its products or categories is in the cart
};

// Why the selection left out a promotion whose turn came: the cart could earn it, but a rule
// between promotions gave the turn to another one (named in `by_name`).
enum class PassedOverReason {
  kNotStackable,  // a non-stackable promotion weighed first was granted
  kExcluded,      // a granted promotion's exclusion list names it, or its own list names one
};

struct PassedOver {
  std::string promotion_id;
  PassedOverReason reason = PassedOverReason::kNotStackable;
  std::string by_name;
};

struct PromotionResult {
  std::vector<AppliedDiscount> applied;  // in the order granted
  money::Amount total_discount;
  std::vector<PassedOver> passed_over;  // in the order weighed
};

// One promotion used by a sale, as the finalisation counts it: a promotion with a usage limit
// must be counted with one conditional statement that refuses to pass the limit.
struct UsageClaim {
  std::string promotion_id;
  std::string promotion_name;
  int64_t usage_limit = 0;               // 0: no overall limit
  int64_t usage_limit_per_customer = 0;  // 0: no limit per customer
  bool Limited() const { return usage_limit > 0; }
};

}  // namespace pos::service
