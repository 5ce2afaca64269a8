/*
 * Builds the JSON object of a cart by copying its fields one by one under fixed keys. The totals
 * are written every time, while optional texts, promotions and the composite context get a key
 * only when they hold something, so a reader must treat a missing key as empty. Amounts go out as
 * whatever their Value() gives.
 */
#include "service/cart/cart_json.h"

#include <vector>

#include "core/checkout/json.h"

namespace pos::service {

namespace {

template <class T>
json::Value List(const std::vector<T>& list) {
  // A cart without lines gives "items": null, not an empty array, so readers of the key must
  // accept both forms.
  if (list.empty()) return json::Value(nullptr);
  json::Value a = json::Value::array();
  for (const auto& e : list) a.push_back(ToJSON(e));
  return a;
}

}  // namespace

using checkout::ToJSON;

// The context has no keys of its own: it is written under its field names.
json::Value ToJSON(const CompositeContext& v) {
  json::Value o = json::Value::object();
  o["ItemIndex"] = v.item_index;
  o["BaseCategoryID"] = v.base_category_id;
  o["AddonCategoryID"] = v.addon_category_id;
  o["MasterSize"] = v.master_size;
  return o;
}

json::Value ToJSON(const Cart& v) {
  json::Value o = json::Value::object();
  o["items"] = List(v.items);
  if (!v.customer_id.empty()) o["customer_id"] = v.customer_id;
  if (!v.customer_name.empty()) o["customer_name"] = v.customer_name;
  o["subtotal"] = v.subtotal.Value();
  o["tax_total"] = v.tax_total.Value();
  o["discount"] = v.discount.Value();
  o["total"] = v.total.Value();
  if (!v.promo_code.empty()) o["promo_code"] = v.promo_code;
  if (!v.manual_promo_ids.empty()) o["manual_promo_ids"] = v.manual_promo_ids;
  // The context is optional, so it is dereferenced only behind this test; its screen and
  // assistant_id are not written.
  if (v.composite_ctx) o["composite_ctx"] = ToJSON(*v.composite_ctx);
  if (!v.auto_discount.IsZero()) o["auto_discount"] = v.auto_discount.Value();
  if (!v.auto_promotions.empty()) {
    json::Value a = json::Value::array();
    for (const auto& p : v.auto_promotions) {
      json::Value e = json::Value::object();
      e["name"] = p.name;
      e["amount"] = p.amount.Value();
      a.push_back(std::move(e));
    }
    o["auto_promotions"] = std::move(a);
  }
  return o;
}

}  // namespace pos::service
