#include "handler/console/promotions/promotions_bundle.h"

#include <algorithm>

#include "base/json.h"
#include "base/text.h"
#include "handler/console/admin/admin_forms.h"

namespace pos::handler::admin_promotions {

namespace {

std::string LowerTrimmed(std::string_view s) {
  return text::ToLower(text::TrimSpace(s));
}

json::Value ToJSON(const PromotionExport& e) {
  json::Value o = json::Value::object();
  auto text = [&](const char* key, const std::string& v) {
    if (!v.empty()) o[key] = v;
  };
  auto number = [&](const char* key, int64_t v) {
    if (v != 0) o[key] = v;
  };
  auto flag = [&](const char* key, bool v) {
    if (v) o[key] = true;
  };
  auto list = [&](const char* key, const std::vector<std::string>& v) {
    if (!v.empty()) o[key] = v;
  };
  o["name"] = e.name;
  o["type"] = e.type;
  o["value"] = e.value;
  number("buy_quantity", e.buy_quantity);
  number("get_quantity", e.get_quantity);
  text("promo_code", e.promo_code);
  text("payment_method", e.payment_method);
  text("days_of_week", e.days_of_week);
  text("time_start", e.time_start);
  text("time_end", e.time_end);
  number("min_amount", e.min_amount);
  number("max_discount", e.max_discount);
  list("product_skus", e.product_skus);
  list("category_names", e.category_names);
  o["is_active"] = e.is_active;
  number("priority", e.priority);
  flag("stackable", e.stackable);
  text("apply_mode", e.apply_mode);
  flag("exclude_addons", e.exclude_addons);
  text("applies_to", e.applies_to);
  number("usage_limit", e.usage_limit);
  number("usage_limit_per_customer", e.usage_limit_per_customer);
  flag("require_vip", e.require_vip);
  text("exclude_with", e.exclude_with);
  text("valid_from", e.valid_from);
  text("valid_until", e.valid_until);
  return o;
}

// A string list of the file; a missing or null key leaves it empty, another kind fails.
Status ReadTextList(const json::Value& o, std::string_view key, std::vector<std::string>& out) {
  const json::Value* v = json::FindKey(o, key);
  if (v == nullptr || v->is_null()) return Ok();
  if (!v->is_array()) return Fail(std::string(key) + ": se esperaba una lista");
  for (const json::Value& item : *v) {
    if (!item.is_string()) return Fail(std::string(key) + ": se esperaba texto");
    out.push_back(item.get<std::string>());
  }
  return Ok();
}

// A value of the wrong kind makes the whole shape fail; a null or missing key leaves the zero.
bool ReadPromotion(const json::Value& o, PromotionExport& e) {
  if (!o.is_object()) return false;
  const Status steps[] = {
      json::ReadString(o, "name", e.name, "name"),
      json::ReadString(o, "type", e.type, "type"),
      json::ReadInt(o, "value", e.value, "value"),
      json::ReadInt(o, "buy_quantity", e.buy_quantity, "buy_quantity"),
      json::ReadInt(o, "get_quantity", e.get_quantity, "get_quantity"),
      json::ReadString(o, "promo_code", e.promo_code, "promo_code"),
      json::ReadString(o, "payment_method", e.payment_method, "payment_method"),
      json::ReadString(o, "days_of_week", e.days_of_week, "days_of_week"),
      json::ReadString(o, "time_start", e.time_start, "time_start"),
      json::ReadString(o, "time_end", e.time_end, "time_end"),
      json::ReadInt(o, "min_amount", e.min_amount, "min_amount"),
      json::ReadInt(o, "max_discount", e.max_discount, "max_discount"),
      ReadTextList(o, "product_skus", e.product_skus),
      ReadTextList(o, "category_names", e.category_names),
      json::ReadBool(o, "is_active", e.is_active, "is_active"),
      json::ReadInt(o, "priority", e.priority, "priority"),
      json::ReadBool(o, "stackable", e.stackable, "stackable"),
      json::ReadString(o, "apply_mode", e.apply_mode, "apply_mode"),
      json::ReadBool(o, "exclude_addons", e.exclude_addons, "exclude_addons"),
      json::ReadString(o, "applies_to", e.applies_to, "applies_to"),
      json::ReadInt(o, "usage_limit", e.usage_limit, "usage_limit"),
      json::ReadInt(o, "usage_limit_per_customer", e.usage_limit_per_customer,
                    "usage_limit_per_customer"),
      json::ReadBool(o, "require_vip", e.require_vip, "require_vip"),
      json::ReadString(o, "exclude_with", e.exclude_with, "exclude_with"),
      json::ReadString(o, "valid_from", e.valid_from, "valid_from"),
      json::ReadString(o, "valid_until", e.valid_until, "valid_until"),
  };
  return std::ranges::all_of(steps, [](const Status& st) { return st.has_value(); });
}

bool ReadList(const json::Value& list, std::vector<PromotionExport>& out) {
  if (!list.is_array()) return false;
  for (const json::Value& item : list) {
    PromotionExport e;
    if (!ReadPromotion(item, e)) return false;
    out.push_back(std::move(e));
  }
  return true;
}

}  // namespace

SKUByProductID SKUsOf(const std::vector<domain::Product>& products) {
  SKUByProductID out;
  for (const domain::Product& p : products) {
    if (!p.sku.empty()) out[p.id] = p.sku;
  }
  return out;
}

NameByCategoryID NamesOf(const std::vector<domain::Category>& categories) {
  NameByCategoryID out;
  for (const domain::Category& c : categories) out[c.id] = c.name;
  return out;
}

ProductIDByCode CodesOf(const std::vector<domain::Product>& products) {
  ProductIDByCode out;
  for (const domain::Product& p : products) {
    if (!p.sku.empty()) out[text::ToLower(p.sku)] = p.id;
  }
  for (const domain::Product& p : products) {
    if (!p.barcode.empty()) out[text::ToLower(p.barcode)] = p.id;
  }
  return out;
}

CategoryIDByName IDsByNameOf(const std::vector<domain::Category>& active_categories) {
  CategoryIDByName out;
  for (const domain::Category& c : active_categories) out[LowerTrimmed(c.name)] = c.id;
  return out;
}

PromotionExport ToPromotionExport(const SKUByProductID& skus, const NameByCategoryID& categories,
                                  const domain::Promotion& p) {
  PromotionExport e;
  e.name = p.name;
  e.type = p.type;
  e.value = p.value;
  e.buy_quantity = p.buy_quantity;
  e.get_quantity = p.get_quantity;
  e.promo_code = p.promo_code;
  e.payment_method = p.payment_method;
  e.days_of_week = p.days_of_week;
  e.time_start = p.time_start;
  e.time_end = p.time_end;
  e.min_amount = p.min_amount.Value();
  e.max_discount = p.max_discount.Value();
  for (const std::string& id : text::SplitList(p.product_ids)) {
    auto it = skus.find(id);
    e.product_skus.push_back(it != skus.end() ? it->second : id);
  }
  for (const std::string& id : text::SplitList(p.category_ids)) {
    if (auto it = categories.find(id); it != categories.end()) {
      e.category_names.push_back(it->second);
    }
  }
  e.is_active = p.is_active;
  e.priority = p.priority;
  e.stackable = p.stackable;
  e.apply_mode = p.apply_mode;
  e.exclude_addons = p.exclude_addons;
  e.applies_to = p.applies_to;
  e.usage_limit = p.usage_limit;
  e.usage_limit_per_customer = p.usage_limit_per_customer;
  e.require_vip = p.require_vip;
  e.exclude_with = p.exclude_with;
  if (!p.valid_from.IsZero()) e.valid_from = FormatDate(p.valid_from);
  if (!p.valid_until.IsZero()) e.valid_until = FormatDate(p.valid_until);
  return e;
}

domain::Promotion FromPromotionExport(const ProductIDByCode& products,
                                      const CategoryIDByName& categories, const PromotionExport& e,
                                      bool* unresolved_categories) {
  domain::Promotion p;
  std::vector<std::string> product_ids;
  for (const std::string& code : e.product_skus) {
    std::string trimmed = text::Trim(code);
    if (trimmed.empty()) continue;
    auto it = products.find(text::ToLower(trimmed));
    product_ids.push_back(it != products.end() ? it->second : trimmed);
  }
  std::vector<std::string> category_ids;
  bool named_categories = false;
  for (const std::string& name : e.category_names) {
    const std::string key = LowerTrimmed(name);
    if (key.empty()) continue;
    named_categories = true;
    if (auto it = categories.find(key); it != categories.end()) category_ids.push_back(it->second);
  }
  if (unresolved_categories) *unresolved_categories = named_categories && category_ids.empty();
  p.product_ids = text::Join(product_ids, ",");
  p.category_ids = text::Join(category_ids, ",");
  p.name = text::Trim(e.name);
  p.type = e.type;
  p.value = e.value;
  p.buy_quantity = e.buy_quantity;
  p.get_quantity = e.get_quantity;
  p.promo_code = e.promo_code;
  p.payment_method = e.payment_method;
  p.days_of_week = e.days_of_week;
  p.time_start = e.time_start;
  p.time_end = e.time_end;
  p.min_amount = money::Amount(e.min_amount);
  p.max_discount = money::Amount(e.max_discount);
  p.is_active = e.is_active;
  p.priority = e.priority;
  p.stackable = e.stackable;
  p.exclude_addons = e.exclude_addons;
  p.usage_limit = e.usage_limit;
  p.usage_limit_per_customer = e.usage_limit_per_customer;
  p.require_vip = e.require_vip;
  p.exclude_with = e.exclude_with;
  p.apply_mode = admin::ParsePromoApplyMode(e.apply_mode);
  p.applies_to = admin::ParsePromoAppliesTo(e.applies_to);
  p.valid_from = admin::ParsePromoDate(e.valid_from, false);
  p.valid_until = admin::ParsePromoDate(e.valid_until, true);
  return p;
}

std::string WritePromotionsBundle(const std::vector<PromotionExport>& promotions,
                                  const Time& exported_at) {
  json::Value bundle = json::Value::object();
  bundle["version"] = 1;
  bundle["exported_at"] = FormatRFC3339(exported_at.Local());
  if (promotions.empty()) {
    bundle["promotions"] = nullptr;
  } else {
    json::Value list = json::Value::array();
    for (const PromotionExport& e : promotions) list.push_back(ToJSON(e));
    bundle["promotions"] = std::move(list);
  }
  return json::WriteIndent(bundle, "  ");
}

Result<std::vector<PromotionExport>> ParsePromotionImport(std::string_view bytes) {
  auto doc = json::Parse(bytes);
  if (doc) {
    std::vector<PromotionExport> out;
    if (doc->is_object()) {
      const json::Value* list = json::FindKey(*doc, "promotions");
      if (list && ReadList(*list, out) && !out.empty()) return out;
      out.clear();
      PromotionExport one;
      if (ReadPromotion(*doc, one) && !text::TrimSpace(one.name).empty()) {
        out.push_back(std::move(one));
        return out;
      }
    } else if (ReadList(*doc, out) && !out.empty()) {
      return out;
    }
  }
  return Fail("formato de promoción no reconocido");
}

std::string FilenameSlug(std::string_view name) {
  const std::string lower = text::AsciiLower(text::TrimSpace(name));
  std::string out;
  for (char c : lower) {
    if (c == ' ' || c == '-' || c == '_') {
      out += '-';
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    }
  }
  const size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return "promocion";
  const size_t last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

}  // namespace pos::handler::admin_promotions
