#pragma once
// A promotion as stored; what each field means per type belongs to the promotion engine.
#include <cstdint>
#include <string>

#include "base/text.h"
#include "base/time.h"
#include "domain/enums.h"
#include "domain/money/amount.h"

namespace pos::domain {

struct Promotion {
  std::string id;
  std::string name;
  PromotionType type;
  int64_t value = 0;
  int64_t buy_quantity = 0;
  int64_t get_quantity = 0;
  std::string promo_code;
  std::string payment_method;
  std::string days_of_week;  // comma list, Monday 1 to Sunday 7; empty: every day
  std::string time_start;
  std::string time_end;
  money::Amount min_amount;
  money::Amount max_discount;  // 0 or less: no cap
  std::string product_ids;     // comma list
  std::string category_ids;    // comma list
  bool is_active = false;
  int64_t priority = 0;
  bool stackable = false;
  std::string apply_mode;  // "manual" or empty
  bool exclude_addons = false;
  std::string applies_to;  // "cart", "items" or empty
  int64_t usage_limit = 0;
  int64_t usage_limit_per_customer = 0;
  int64_t usage_count = 0;
  std::string exclude_with;  // comma list of promotion ids
  bool require_vip = false;
  Time valid_from;   // zero: no bound (NULL column)
  Time valid_until;  // zero: no bound (NULL column)
  Time created_at;
  Time updated_at;

  // Exactly "manual"; "Manual" is not.
  bool IsManual() const { return apply_mode == kApplyModeManual; }
};

// A promotion code as the till and the store compare it: surrounding blanks dropped and ASCII
// letters lower-cased, so "walk10 " finds WALK10. The store's query applies the same rule.
inline std::string PromoCodeKey(std::string_view code) {
  return text::AsciiLower(text::TrimSpace(code));
}

}  // namespace pos::domain
