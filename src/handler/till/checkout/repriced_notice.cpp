/*
 * Compares two prices of a cart promotion by promotion and words the difference for the cashier.
 * Promotions are matched by id, so a renamed one is still the same, and amounts decide whether it
 * changed.
 */
#include "handler/till/checkout/repriced_notice.h"

#include <algorithm>
#include <vector>

#include "handler/common/view/funcs.h"

namespace pos::handler {

namespace {

// The pointer leads into `price.promotions`: it holds while that price lives and its list is
// unchanged. Null means the promotion is absent.
const service::PromotionShare* FindShare(const service::CartPrice& price, const std::string& id) {
  auto it = std::find_if(price.promotions.begin(), price.promotions.end(),
                         [&](const service::PromotionShare& s) { return s.promotion_id == id; });
  return it == price.promotions.end() ? nullptr : &*it;
}

}  // namespace

std::vector<std::string> PromotionChanges(const service::CartPrice& shown,
                                          const service::CartPrice& now, bool amounts) {
  std::vector<std::string> changes;
  for (const service::PromotionShare& was : shown.promotions) {
    const service::PromotionShare* is = FindShare(now, was.promotion_id);
    if (!is) {
      changes.push_back("promoción " + was.name + " ya no aplica");
    } else if (amounts && is->amount != was.amount) {
      changes.push_back("promoción " + is->name + " cambió");
    }
  }
  // The second pass finds what the first cannot see, promotions absent from `shown`; they follow
  // the lost and changed ones.
  for (const service::PromotionShare& is : now.promotions) {
    if (!FindShare(shown, is.promotion_id))
      changes.push_back("promoción " + is.name + " ahora aplica");
  }
  return changes;
}

std::string RepricedNotice(const service::CartPrice& shown, const service::CartPrice& now) {
  const std::vector<std::string> changes = PromotionChanges(shown, now, true);
  // Lost A and new B give "La promoción A ya no aplica, la promoción B ahora aplica: el total es
  // ahora ...". With no promotion changed, the general sentence stands in.
  std::string text = changes.empty() ? std::string("Los precios cambiaron") : "La " + changes[0];
  for (size_t i = 1; i < changes.size(); ++i) text += ", la " + changes[i];
  return text + ": el total es ahora " + view::MoneyFmt(now.total);
}

std::string MethodTotalText(const std::string& label, const service::CartPrice& with_method,
                            const service::CartPrice& without) {
  std::string names;
  for (const service::PromotionShare& own : with_method.promotions) {
    const service::PromotionShare* plain = FindShare(without, own.promotion_id);
    // A promotion giving the same amount without the method explains none of the difference, so it
    // is not named.
    if (plain && plain->amount == own.amount) continue;
    names += (names.empty() ? "" : ", ") + own.name;
  }
  std::string text = "Con " + label + " el total es " + view::MoneyFmt(with_method.total);
  return names.empty() ? text : text + " (" + names + ")";
}

}  // namespace pos::handler
