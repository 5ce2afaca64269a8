#pragma once
// Internal to the promotion engine: the amounts of each cart line, worked out once per
// evaluation with overflow checks, and the pre-split scope of one promotion.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "domain/money/amount.h"
#include "domain/promotions.h"
#include "service/cart/cart.h"
#include "service/promo/promotion_types.h"

namespace pos::service::promo_detail {

// Intermediate sums of unit counts and prices; every result is narrowed back with a check.
using Wide = __int128;

struct LineFacts {
  money::Amount unit_price;
  money::Amount effective_price;
  money::Amount unit_amount;       // unit price × quantity
  money::Amount effective_amount;  // effective price × quantity
  int64_t quantity = 0;

  // The price the discount rules work on: the bare unit price when the promotion leaves out
  // modifiers, add-ons and children.
  money::Amount BasePrice(bool exclude_addons) const {
    return exclude_addons ? unit_price : effective_price;
  }
  money::Amount BaseAmount(bool exclude_addons) const {
    return exclude_addons ? unit_amount : effective_amount;
  }
};

pos::Result<std::vector<LineFacts>> CollectLineFacts(const Cart& cart);

// The product and category lists of one promotion, split once.
class Scope {
 public:
  explicit Scope(const domain::Promotion& promo);
  bool Matches(const checkout::CartItem& item) const;
  // Whether either list text is filled in (even when it holds only separators).
  bool HasLists() const { return has_products_ || has_categories_; }

 private:
  bool has_products_ = false;
  bool has_categories_ = false;
  std::vector<std::string> products_;
  std::vector<std::string> categories_;
};

// A whole-percent share, half away from zero; nullopt when it leaves the range of Amount.
std::optional<money::Amount> Percent(money::Amount amount, int64_t percent);
std::optional<money::Amount> Narrow(Wide value);
pos::Error Overflow(const std::string& what);

// CalculateDiscount over line amounts already worked out.
pos::Result<std::vector<AppliedDiscount>> Calculate(const domain::Promotion& promo,
                                                    const Cart& cart,
                                                    const std::vector<LineFacts>& facts,
                                                    money::Amount room);

// The multi-unit types, which work on the units of the lines sorted cheapest first. They never
// expand a line into single units: runs of equal units are handled arithmetically.
pos::Result<std::vector<AppliedDiscount>> BuyXGetY(const domain::Promotion& promo, const Cart& cart,
                                                   const std::vector<LineFacts>& facts);
pos::Result<std::vector<AppliedDiscount>> NForPrice(const domain::Promotion& promo,
                                                    const Cart& cart,
                                                    const std::vector<LineFacts>& facts);
pos::Result<std::vector<AppliedDiscount>> SecondUnitPrice(const domain::Promotion& promo,
                                                          const Cart& cart,
                                                          const std::vector<LineFacts>& facts);
pos::Result<std::vector<AppliedDiscount>> QuantityDiscount(const domain::Promotion& promo,
                                                           const Cart& cart,
                                                           const std::vector<LineFacts>& facts);
pos::Result<std::vector<AppliedDiscount>> PackPrice(const domain::Promotion& promo,
                                                    const Cart& cart,
                                                    const std::vector<LineFacts>& facts);

}  // namespace pos::service::promo_detail
