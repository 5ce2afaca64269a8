/*
 * Builds the JSON of a cart and of the checkout's records from nested parts: a FinalizeRequest
 * writes its Command, which writes its Cart, which writes its lines with their modifiers, add-ons
 * and components. List joins the levels by calling ToJSON on each element, while promotions and
 * the stored sale go to the domain's own writers. Figures are copied as they stand and none is
 * worked out or checked here, so they must be final before the call.
 */
#include "core/checkout/json.h"

#include <vector>

#include "domain/json.h"

namespace pos::checkout {

namespace {

// The element's type picks the ToJSON overload, so a new kind of element needs an overload of its
// own.
template <class T>
json::Value List(const std::vector<T>& list) {
  if (list.empty()) return json::Value(nullptr);
  json::Value a = json::Value::array();
  for (const auto& e : list) a.push_back(ToJSON(e));
  return a;
}

// Plain strings have no ToJSON overload here, so the vector goes whole to the JSON value instead
// of through List.
json::Value Strings(const std::vector<std::string>& list) {
  if (list.empty()) return json::Value(nullptr);
  return json::Value(list);
}

}  // namespace

json::Value ToJSON(const CartItemModifier& v) {
  json::Value o = json::Value::object();
  o["group_id"] = v.group_id;
  o["option_id"] = v.option_id;
  o["name"] = v.name;
  o["price_adjustment"] = v.price_adjustment.Value();
  return o;
}

json::Value ToJSON(const CartItemAddon& v) {
  json::Value o = json::Value::object();
  o["addon_id"] = v.addon_id;
  o["name"] = v.name;
  o["price"] = v.price.Value();
  o["quantity"] = v.quantity;
  return o;
}

json::Value ToJSON(const CartChild& v) {
  json::Value o = json::Value::object();
  o["product_id"] = v.product_id;
  o["product_name"] = v.product_name;
  o["price"] = v.price.Value();
  o["category_id"] = v.category_id;
  o["category_role"] = v.category_role;
  // Writes the raw quantity, not the effective one: 0 drops the key although pricing counts it as
  // 1, and -2 is written as -2.
  if (v.quantity != 0) o["quantity"] = v.quantity;
  // A component chosen in step 0 has no key, so a missing step_index means 0.
  if (v.step_index != 0) o["step_index"] = v.step_index;
  if (!v.price_detail.empty()) o["price_detail"] = v.price_detail;
  return o;
}

json::Value ToJSON(const CartItem& v) {
  json::Value o = json::Value::object();
  o["product_id"] = v.product_id;
  o["product_name"] = v.product_name;
  o["sku"] = v.sku;
  o["barcode"] = v.barcode;
  if (!v.category_id.empty()) o["category_id"] = v.category_id;
  o["unit_price"] = v.unit_price.Value();
  o["quantity"] = v.quantity;
  // Written even when 0, which marks an exempt line.
  o["tax_rate"] = v.tax_rate;
  // Modifiers and add-ons keep their key with null when empty, whereas children loses the key
  // altogether.
  o["modifiers"] = List(v.modifiers);
  o["addons"] = List(v.addons);
  if (!v.children.empty()) o["children"] = List(v.children);
  if (v.is_composite) o["is_composite"] = true;
  if (v.base_bar_units != 0) o["base_bar_units"] = v.base_bar_units;
  o["notes"] = v.notes;
  return o;
}

json::Value ToJSON(const Cart& v) {
  json::Value o = json::Value::object();
  o["items"] = List(v.items);
  if (!v.customer_name.empty()) o["customer_name"] = v.customer_name;
  o["subtotal"] = v.subtotal.Value();
  o["tax_total"] = v.tax_total.Value();
  // Goes out without discount_origin, so the output does not tell a manual discount from a promo
  // code's.
  o["discount"] = v.discount.Value();
  o["total"] = v.total.Value();
  if (!v.promo_code.empty()) o["promo_code"] = v.promo_code;
  if (!v.manual_promo_ids.empty()) o["manual_promo_ids"] = Strings(v.manual_promo_ids);
  return o;
}

json::Value ToJSON(const PaymentInput& v) {
  json::Value o = json::Value::object();
  o["method"] = v.method;
  o["amount"] = v.amount.Value();
  o["reference"] = v.reference;
  return o;
}

json::Value ToJSON(const Command& v) {
  json::Value o = json::Value::object();
  o["session_id"] = v.session_id;
  o["shift_id"] = v.shift_id;
  o["cashier_id"] = v.cashier_id;
  o["customer_id"] = v.customer_id;
  o["customer_name"] = v.customer_name;
  // Tested before it is dereferenced: a command without a cart keeps the key, with null.
  o["cart"] = v.cart ? ToJSON(*v.cart) : json::Value(nullptr);
  o["payments"] = List(v.payments);
  o["notes"] = v.notes;
  o["promotions"] = domain::ListToJSON(v.promotions);
  return o;
}

json::Value ToJSON(const ProcessedPayment& v) {
  json::Value o = json::Value::object();
  o["method"] = v.method;
  o["amount"] = v.amount.Value();
  o["reference"] = v.reference;
  o["change_given"] = v.change_given.Value();
  if (!v.voucher.empty()) o["voucher"] = Strings(v.voucher);
  if (!v.terminal.empty()) o["terminal"] = v.terminal;
  return o;
}

json::Value ToJSON(const PaymentResult& v) {
  json::Value o = json::Value::object();
  o["payments"] = List(v.payments);
  o["total_paid"] = v.total_paid.Value();
  o["change"] = v.change.Value();
  return o;
}

// Payments appear twice: as entered under command, and as processed, with change and any voucher,
// under payment_result.
json::Value ToJSON(const FinalizeRequest& v) {
  json::Value o = json::Value::object();
  o["command"] = ToJSON(v.command);
  o["payment_result"] = ToJSON(v.payment_result);
  return o;
}

json::Value ToJSON(const Result& v) {
  json::Value o = json::Value::object();
  o["sale"] = domain::ToJSON(v.sale);
  o["change"] = v.change.Value();
  o["folio_number"] = v.folio_number;
  return o;
}

json::Value ToJSON(const FolioInfoResult& v) {
  json::Value o = json::Value::object();
  o["current"] = v.current;
  o["range_end"] = v.range_end;
  o["remaining"] = v.remaining;
  o["remaining_pct"] = v.remaining_pct;
  o["alert_threshold_pct"] = v.alert_threshold_pct;
  o["alert"] = v.alert;
  o["exhausted"] = v.exhausted;
  return o;
}

}  // namespace pos::checkout
