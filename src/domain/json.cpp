/*
 * Turns the domain records into JSON values and back. One Fields template per record pairs keys
 * with members: run with a Writer it builds an object, run with a Reader it fills a fresh record,
 * so a field added there takes effect in both directions. Nested lists recurse, on writing through
 * the ToJSON overloads and on reading through a sub-Reader per element that carries its own path.
 * The first failure stays in the visitor's Status; it turns the Reader's later calls into no-ops
 * and becomes the error of the returned Result.
 */
#include "domain/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/json_errors.h"

namespace pos::domain {

// Each record lists its fields once, in JSON key order, through a visitor; the writer and the
// reader below are the two visitors. The writer only reads the record it is handed.
namespace {

// Takes const references where the Reader takes mutable ones, so one Fields body compiles against
// both. The Reader's references allow no conversion, which means a member's type must match its
// call exactly: an int member would not compile with Int, which needs an int64_t.
class Writer {
 public:
  // The record name does not reach the output; the call matters to the Reader, which hangs its
  // type check on it.
  void Name(const char*) {}
  void Str(const char* k, const std::string& v) { o_[k] = v; }
  // Leaving the key out loses nothing: the Reader does not touch a member whose key is missing, so
  // it stays empty.
  void StrOmitEmpty(const char* k, const std::string& v) {
    if (!v.empty()) o_[k] = v;
  }
  void Int(const char* k, const int64_t& v) { o_[k] = v; }
  void IntOmitZero(const char* k, const int64_t& v) {
    if (v != 0) o_[k] = v;
  }
  void Float(const char* k, const double& v) { o_[k] = v; }
  void Bool(const char* k, const bool& v) { o_[k] = v; }
  // Money travels as integer hundredths, not pesos: 1.200 pesos is written as 120000.
  void Money(const char* k, const money::Amount& v) { o_[k] = v.Value(); }
  void MoneyOmitZero(const char* k, const money::Amount& v) {
    if (!v.IsZero()) o_[k] = v.Value();
  }
  void PositionsOmitEmpty(const char* k, const std::vector<size_t>& v) {
    // An empty vector drops the key here, whereas List writes the key with null.
    if (v.empty()) return;
    json::Value list = json::Value::array();
    for (size_t i : v) list.push_back(i);
    o_[k] = std::move(list);
  }
  // Written even for the zero time, so the key is present whatever the value; OptAt is the form
  // that can leave it out.
  void At(const char* k, const Time& v) { o_[k] = FormatRFC3339Nano(v); }
  void OptAt(const char* k, const std::optional<Time>& v) {
    if (v) o_[k] = FormatRFC3339Nano(*v);
  }
  template <class T>
  void List(const char* k, const std::vector<T>& v) {
    // ListToJSON calls the ToJSON overload of T for each element, so an element type needs one
    // declared in the header. The null it gives for an empty vector is read back as "leave the
    // member alone", which is again an empty vector.
    o_[k] = ListToJSON(v);
  }
  // Embeds text that is already JSON as a value, not as a quoted string: the text {"a":1} becomes
  // a nested object. Empty text becomes null. This is the one Writer call that can fail.
  void Raw(const char* k, const std::string& v) {
    if (v.empty()) {
      o_[k] = nullptr;
      return;
    }
    auto parsed = json::Parse(v);
    if (!parsed) {
      // Keeps the first failure only. The remaining fields are still written after it, so the
      // caller has to look at status() before using the object.
      if (st_) st_ = Fail(json::Expected("un documento JSON", k));
      o_[k] = nullptr;
      return;
    }
    o_[k] = std::move(*parsed);
  }

  // Moves the object out, so this has to be the last use of the Writer's contents.
  json::Value Take() { return std::move(o_); }
  const Status& status() const { return st_; }

 private:
  // Starts as an object so that a record with nothing written would give {} and not null.
  json::Value o_ = json::Value::object();
  Status st_;
};

// Reads one record; `at` is where the record stands in the document ("items[2]"), so that a
// wrong value is named by its path ("items[2].quantity").
class Reader {
 public:
  explicit Reader(const json::Value& v, std::string at = "") : v_(v), at_(std::move(at)) {}

  // Runs before any field and sets the starting status. Without this check a number or a list in
  // place of a record would be accepted without a word, because Active() is false for it and each
  // field call would simply skip. Null is let through on purpose and gives a record with its
  // default values.
  void Name(const char*) {
    if (!v_.is_object() && !v_.is_null())
      st_ = Fail(json::Unexpected(json::Kind::kObject, at_, v_));
  }
  void Str(const char* k, std::string& out) {
    // The Active() test also protects st_: each read assigns it, so without the test a later good
    // field would overwrite an earlier failure.
    if (Active()) st_ = json::ReadString(v_, k, out, Where(k));
  }
  // The omitting variants need no special reading: a key that was left out is a missing key, and
  // the member keeps the empty or zero value it was built with.
  void StrOmitEmpty(const char* k, std::string& out) { Str(k, out); }
  void Int(const char* k, int64_t& out) {
    if (Active()) st_ = json::ReadInt(v_, k, out, Where(k));
  }
  void IntOmitZero(const char* k, int64_t& out) { Int(k, out); }
  void Float(const char* k, double& out) {
    if (Active()) st_ = json::ReadDouble(v_, k, out, Where(k));
  }
  void Bool(const char* k, bool& out) {
    if (Active()) st_ = json::ReadBool(v_, k, out, Where(k));
  }
  void Money(const char* k, money::Amount& out) {
    // Starts from the current amount so that a missing key, which leaves n alone, writes the same
    // amount back. The number is taken as hundredths, with no scaling.
    int64_t n = out.Value();
    Int(k, n);
    if (st_) out = money::Amount(n);
  }
  void MoneyOmitZero(const char* k, money::Amount& out) { Money(k, out); }
  // Missing and null both leave the vector as it is; anything else has to be a list.
  void PositionsOmitEmpty(const char* k, std::vector<size_t>& out) {
    const json::Value* v = Find(k);
    if (v == nullptr) return;
    if (!v->is_array()) {
      st_ = Fail(json::Unexpected(json::Kind::kList, Where(k), *v));
      return;
    }
    // Collected in a local and moved over at the end, so a bad element leaves `out` unchanged.
    std::vector<size_t> read;
    read.reserve(v->size());
    for (size_t i = 0; i < v->size(); ++i) {
      const json::Value& e = (*v)[i];
      // Rejects negative and fractional numbers as well as text and null. In [0, 2, -1] the error
      // points at the element with index 2, for example "promotions[0].line_positions[2]" inside a
      // sale.
      if (!e.is_number_unsigned()) {
        st_ = Fail(json::Expected("una posición de línea (un entero desde 0)",
                                  json::Element(Where(k), i)));
        return;
      }
      read.push_back(e.get<size_t>());
    }
    out = std::move(read);
  }
  void At(const char* k, Time& out) {
    // Goes through an empty optional so that missing, null and failed reads all look the same
    // here: t stays empty and `out` keeps its value. The failure itself is already in st_.
    std::optional<Time> t;
    OptAt(k, t);
    if (t) out = *t;
  }
  void OptAt(const char* k, std::optional<Time>& out) {
    const json::Value* v = Find(k);
    if (v == nullptr) return;
    // Times are accepted as text only; a number, such as a count of seconds, fails and is not
    // converted.
    if (!v->is_string()) {
      st_ = Fail(json::Unexpected(json::Kind::kText, Where(k), *v));
      return;
    }
    auto t = ParseRFC3339(v->get_ref<const std::string&>());
    if (!t) {
      st_ = Fail(json::Expected("una fecha y hora RFC 3339 (2026-01-31T14:05:00-03:00)", Where(k)));
      return;
    }
    out = std::move(*t);
  }
  template <class T>
  void List(const char* k, std::vector<T>& out);
  void Raw(const char* k, std::string& out) {
    if (!Active()) return;
    // Looks the key up directly and not through Find, which treats null as missing. Here the two
    // differ: null is stored as the text "null", a missing key leaves `out` untouched.
    const json::Value* v = json::FindKey(v_, k);
    if (v != nullptr) out = json::Write(*v);
  }

  const Status& status() const { return st_; }

 private:
  // False after a failure, and also for a null record, which is how such a record gets past Name
  // and still has none of its members set.
  bool Active() const { return st_ && v_.is_object(); }
  std::string Where(const char* k) const { return json::Member(at_, k); }
  // The member under `k`, or nullptr when it is missing or null (the field keeps its value).
  const json::Value* Find(const char* k) const {
    if (!Active()) return nullptr;
    const json::Value* v = json::FindKey(v_, k);
    return (v == nullptr || v->is_null()) ? nullptr : v;
  }

  // Held by reference, so the JSON value has to outlive the Reader. Read and List keep to this:
  // their Readers are locals that end before the value does.
  const json::Value& v_;
  std::string at_;
  Status st_;
};

// Field lists, one per record, in JSON key order.

template <class V>
void Fields(V& f, Category& r) {
  // Name comes first in each list so that the value's type is checked before any key is looked up.
  f.Name("Category");
  f.Str("id", r.id);
  f.Str("name", r.name);
  // A category with no parent has no parent_id key at all, while an empty color or icon is still
  // written as empty text.
  f.StrOmitEmpty("parent_id", r.parent_id);
  f.Int("sort_order", r.sort_order);
  f.Str("color", r.color);
  f.Str("icon", r.icon);
  f.Str("role", r.role);
  f.Bool("is_active", r.is_active);
  f.At("created_at", r.created_at);
  f.At("updated_at", r.updated_at);
}

template <class V>
void Fields(V& f, Product& r) {
  f.Name("Product");
  f.Str("id", r.id);
  f.Str("category_id", r.category_id);
  f.Str("sku", r.sku);
  f.Str("barcode", r.barcode);
  f.Str("name", r.name);
  f.Str("description", r.description);
  f.Str("uom", r.uom);
  f.Money("price", r.price);
  f.Money("cost", r.cost);
  f.Int("tax_rate", r.tax_rate);
  f.Str("type", r.type);
  f.Str("image_url", r.image_url);
  f.Str("color", r.color);
  f.Int("sort_order", r.sort_order);
  f.Int("category_sort_order", r.category_sort_order);
  f.Bool("is_active", r.is_active);
  f.Int("base_bar_units", r.base_bar_units);
  // The JSON keys differ from the member names here and in the next line. The key string is what
  // other readers and stored JSON depend on, so renaming the member must not change it.
  f.Str("helado_size", r.ice_cream_size);
  f.Str("helado_tipo", r.ice_cream_type);
  f.Str("base_cat_id", r.base_cat_id);
  f.Str("addon_cat_id", r.addon_cat_id);
  f.At("created_at", r.created_at);
  f.At("updated_at", r.updated_at);
}

template <class V>
void Fields(V& f, ModifierGroup& r) {
  f.Name("ModifierGroup");
  f.Str("id", r.id);
  f.Str("product_id", r.product_id);
  f.Str("name", r.name);
  f.Int("min_select", r.min_select);
  f.Int("max_select", r.max_select);
  f.Int("sort_order", r.sort_order);
  f.At("created_at", r.created_at);
}

template <class V>
void Fields(V& f, ModifierOption& r) {
  f.Name("ModifierOption");
  f.Str("id", r.id);
  f.Str("modifier_group_id", r.modifier_group_id);
  f.Str("name", r.name);
  // The amount is signed and passes unchanged, so an option can lower the price as well as raise
  // it.
  f.Money("price_adjustment", r.price_adjustment);
  f.Int("sort_order", r.sort_order);
  f.Bool("is_default", r.is_default);
  f.Bool("is_active", r.is_active);
  f.At("created_at", r.created_at);
}

template <class V>
void Fields(V& f, Addon& r) {
  f.Name("Addon");
  f.Str("id", r.id);
  f.Str("product_id", r.product_id);
  f.Str("name", r.name);
  f.Money("price", r.price);
  f.Int("sort_order", r.sort_order);
  f.Bool("is_active", r.is_active);
  f.At("created_at", r.created_at);
}

template <class V>
void Fields(V& f, Customer& r) {
  f.Name("Customer");
  f.Str("id", r.id);
  f.Str("name", r.name);
  f.Str("tax_id", r.tax_id);
  f.Str("email", r.email);
  f.Str("phone", r.phone);
  f.Bool("is_vip", r.is_vip);
  f.At("created_at", r.created_at);
  f.At("updated_at", r.updated_at);
}

template <class V>
void Fields(V& f, Cashier& r) {
  f.Name("Cashier");
  f.Str("id", r.id);
  f.Str("branch_id", r.branch_id);
  f.Str("name", r.name);
  f.Str("pin", r.pin);
  f.Str("role", r.role);
  f.Bool("is_active", r.is_active);
  f.At("created_at", r.created_at);
  f.At("updated_at", r.updated_at);
}

template <class V>
void Fields(V& f, PaymentMethodInfo& r) {
  f.Name("PaymentMethodInfo");
  f.Str("id", r.id);
  f.Str("method", r.method);
  f.Str("label", r.label);
  f.Str("terminal", r.terminal);
  f.Bool("requires_reference", r.requires_reference);
  f.Str("color", r.color);
  f.Str("icon", r.icon);
  f.Int("sort_order", r.sort_order);
  f.Bool("quick_access", r.quick_access);
  f.Bool("is_active", r.is_active);
}

template <class V>
void Fields(V& f, Promotion& r) {
  f.Name("Promotion");
  f.Str("id", r.id);
  f.Str("name", r.name);
  f.Str("type", r.type);
  // A plain integer, while min_amount and max_discount below are Money and so count hundredths: a
  // minimum of 5.000 pesos is 500000.
  f.Int("value", r.value);
  f.Int("buy_quantity", r.buy_quantity);
  f.Int("get_quantity", r.get_quantity);
  f.Str("promo_code", r.promo_code);
  f.Str("payment_method", r.payment_method);
  // Carried as one string, as are product_ids and category_ids: the text is neither parsed nor
  // checked here, and a JSON list in its place is not what Str reads.
  f.Str("days_of_week", r.days_of_week);
  f.Str("time_start", r.time_start);
  f.Str("time_end", r.time_end);
  f.Money("min_amount", r.min_amount);
  f.Money("max_discount", r.max_discount);
  f.Str("product_ids", r.product_ids);
  f.Str("category_ids", r.category_ids);
  f.Bool("is_active", r.is_active);
  f.Int("priority", r.priority);
  f.Bool("stackable", r.stackable);
  f.Str("apply_mode", r.apply_mode);
  f.Bool("exclude_addons", r.exclude_addons);
  f.Str("applies_to", r.applies_to);
  f.Int("usage_limit", r.usage_limit);
  f.Int("usage_limit_per_customer", r.usage_limit_per_customer);
  f.Int("usage_count", r.usage_count);
  f.Str("exclude_with", r.exclude_with);
  f.Bool("require_vip", r.require_vip);
  // Both ends of the validity range are plain times, so they are written even when unset, as the
  // zero time, and a missing key reads back as the member's default.
  f.At("valid_from", r.valid_from);
  f.At("valid_until", r.valid_until);
  f.At("created_at", r.created_at);
  f.At("updated_at", r.updated_at);
}

template <class V>
void Fields(V& f, Stock& r) {
  f.Name("Stock");
  f.Str("id", r.id);
  f.Str("product_id", r.product_id);
  f.Int("stock_fisico", r.stock_fisico);
  f.Int("stock_logico", r.stock_logico);
  f.At("created_at", r.created_at);
  f.At("updated_at", r.updated_at);
}

template <class V>
void Fields(V& f, StockHistory& r) {
  f.Name("StockHistory");
  f.Str("id", r.id);
  f.Str("stock_id", r.stock_id);
  f.Str("product_id", r.product_id);
  f.Str("type", r.type);
  f.Int("quantity", r.quantity);
  f.Int("stock_anterior", r.stock_anterior);
  f.Int("stock_actual", r.stock_actual);
  f.Int("stock_posterior", r.stock_posterior);
  f.Str("reference_type", r.reference_type);
  f.Str("reference_id", r.reference_id);
  f.Str("notes", r.notes);
  f.At("created_at", r.created_at);
}

template <class V>
void Fields(V& f, CountTemplate& r) {
  f.Name("CountTemplate");
  f.Str("id", r.id);
  f.Str("name", r.name);
  f.Str("description", r.description);
  f.Bool("is_active", r.is_active);
  f.At("created_at", r.created_at);
  f.At("updated_at", r.updated_at);
}

template <class V>
void Fields(V& f, CountTemplateItem& r) {
  f.Name("CountTemplateItem");
  f.Str("id", r.id);
  f.Str("template_id", r.template_id);
  f.Str("product_id", r.product_id);
  f.Int("position", r.position);
  // This and the two fields after it are filled from the product, not stored with the item, yet
  // they travel in the JSON in both directions.
  f.Str("product_name", r.product_name);
  f.Str("sku", r.sku);
  f.Str("uom", r.uom);
}

template <class V>
void Fields(V& f, InventoryCount& r) {
  f.Name("InventoryCount");
  f.Str("id", r.id);
  f.Str("template_id", r.template_id);
  f.Str("template_name", r.template_name);
  f.Str("local_code", r.local_code);
  f.Str("branch_id", r.branch_id);
  f.Str("terminal_id", r.terminal_id);
  f.Str("user_name", r.user_name);
  // Any text is accepted. InventoryCount::IsDraft compares exactly, so a count read with "Draft"
  // loads without error but does not count as a draft.
  f.Str("status", r.status);
  f.At("counted_at", r.counted_at);
  f.At("created_at", r.created_at);
  f.At("updated_at", r.updated_at);
}

template <class V>
void Fields(V& f, InventoryCountItem& r) {
  f.Name("InventoryCountItem");
  f.Str("id", r.id);
  f.Str("count_id", r.count_id);
  f.Str("product_id", r.product_id);
  f.Str("sku", r.sku);
  f.Str("product_name", r.product_name);
  f.Str("uom", r.uom);
  f.Int("position", r.position);
  // The one field in these lists that goes through Float, so a quantity such as 2.5 keeps its
  // fraction.
  f.Float("counted_qty", r.counted_qty);
}

template <class V>
void Fields(V& f, Shift& r) {
  f.Name("Shift");
  f.Str("id", r.id);
  f.Str("terminal_id", r.terminal_id);
  f.Str("cashier_id", r.cashier_id);
  f.Str("status", r.status);
  f.Money("opening_cash", r.opening_cash);
  f.Money("closing_cash", r.closing_cash);
  f.Money("expected_cash", r.expected_cash);
  f.Money("total_sales", r.total_sales);
  f.Int("total_transactions", r.total_transactions);
  f.At("opened_at", r.opened_at);
  // The key is absent while the shift has no closing time, and missing or null reads back as an
  // empty optional. Using At here would write a zero time that could not be told from a real value
  // by its presence.
  f.OptAt("closed_at", r.closed_at);
  f.Str("notes", r.notes);
  f.OptAt("synced_at", r.synced_at);
}

template <class V>
void Fields(V& f, ShiftPaymentDeclaration& r) {
  f.Name("ShiftPaymentDeclaration");
  f.Str("id", r.id);
  f.Str("shift_id", r.shift_id);
  f.Str("method", r.method);
  f.Money("declared_amount", r.declared_amount);
  f.Money("actual_amount", r.actual_amount);
  f.At("created_at", r.created_at);
  f.At("updated_at", r.updated_at);
}

template <class V>
void Fields(V& f, SaleItemModifier& r) {
  f.Name("SaleItemModifier");
  f.Str("id", r.id);
  f.Str("sale_item_id", r.sale_item_id);
  f.Str("modifier_group_id", r.modifier_group_id);
  f.Str("modifier_option_id", r.modifier_option_id);
  f.Str("name", r.name);
  f.Money("price_adjustment", r.price_adjustment);
}

template <class V>
void Fields(V& f, SaleItemAddon& r) {
  f.Name("SaleItemAddon");
  f.Str("id", r.id);
  f.Str("sale_item_id", r.sale_item_id);
  f.Str("addon_id", r.addon_id);
  f.Str("name", r.name);
  f.Money("price", r.price);
  f.Int("quantity", r.quantity);
  f.Int("base_bar_units", r.base_bar_units);
}

template <class V>
void Fields(V& f, SaleItem& r) {
  f.Name("SaleItem");
  f.Str("id", r.id);
  f.Str("sale_id", r.sale_id);
  f.Str("product_id", r.product_id);
  f.Str("product_name", r.product_name);
  f.Str("sku", r.sku);
  f.Str("barcode", r.barcode);
  f.Int("quantity", r.quantity);
  f.Money("unit_price", r.unit_price);
  f.Money("discount", r.discount);
  f.Int("tax_rate", r.tax_rate);
  f.Money("tax_amount", r.tax_amount);
  f.Money("subtotal", r.subtotal);
  f.Money("total", r.total);
  // Left out when zero, unlike the other amounts of the item, which are written even as 0.
  f.MoneyOmitZero("cart_discount_share", r.cart_discount_share);
  // Each element goes through its own field list, so a sale is three levels deep: sale, items,
  // then modifiers and addons.
  f.List("modifiers", r.modifiers);
  f.List("addons", r.addons);
  f.Str("notes", r.notes);
  f.Int("sort_order", r.sort_order);
  f.At("created_at", r.created_at);
}

template <class V>
void Fields(V& f, Payment& r) {
  f.Name("Payment");
  f.Str("id", r.id);
  f.Str("sale_id", r.sale_id);
  f.Str("method", r.method);
  f.Money("amount", r.amount);
  f.Str("reference", r.reference);
  f.Money("change_given", r.change_given);
  f.At("created_at", r.created_at);
}

template <class V>
void Fields(V& f, AppliedPromotion& r) {
  f.Name("AppliedPromotion");
  f.Str("id", r.id);
  f.Str("sale_id", r.sale_id);
  // Present only when it has a value; the Reader gives back an empty string otherwise.
  f.StrOmitEmpty("sale_item_id", r.sale_item_id);
  f.Str("promotion_id", r.promotion_id);
  f.Str("promotion_name", r.promotion_name);
  f.Money("discount_amount", r.discount_amount);
  f.At("created_at", r.created_at);
  // Zero-based line positions, the last key of the object and absent when there are none.
  f.PositionsOmitEmpty("line_positions", r.line_positions);
}

template <class V>
void Fields(V& f, Sale& r) {
  f.Name("Sale");
  f.Str("id", r.id);
  f.Str("terminal_id", r.terminal_id);
  // These descriptive fields are left out when empty, while shift_id and cashier_id below are
  // written even as empty text.
  f.StrOmitEmpty("terminal_name", r.terminal_name);
  f.StrOmitEmpty("branch_id", r.branch_id);
  f.StrOmitEmpty("branch_name", r.branch_name);
  f.StrOmitEmpty("company_id", r.company_id);
  f.StrOmitEmpty("local_code", r.local_code);
  f.Str("shift_id", r.shift_id);
  f.Str("cashier_id", r.cashier_id);
  f.StrOmitEmpty("customer_id", r.customer_id);
  f.StrOmitEmpty("customer_name", r.customer_name);
  f.Int("folio_number", r.folio_number);
  // Absent from the sales of older builds: read as 0, the type then comes from elsewhere.
  f.IntOmitZero("document_type", r.document_type);
  f.Money("subtotal", r.subtotal);
  f.Money("tax_total", r.tax_total);
  f.Money("discount_total", r.discount_total);
  f.Money("total", r.total);
  f.Str("status", r.status);
  // The three lists keep the order of their vectors, and each is written as null when it has no
  // elements.
  f.List("items", r.items);
  f.List("payments", r.payments);
  f.List("promotions", r.promotions);
  f.Str("notes", r.notes);
  f.At("created_at", r.created_at);
  f.At("updated_at", r.updated_at);
  f.OptAt("synced_at", r.synced_at);
}

template <class V>
void Fields(V& f, OutboxEvent& r) {
  f.Name("OutboxEvent");
  f.Str("id", r.id);
  f.Str("aggregate_id", r.aggregate_id);
  f.Str("event_type", r.event_type);
  // The payload is written as a quoted JSON string, so its own quotes are escaped and the text
  // comes back as it was. The envelope's sale takes the other way, through Raw, and is embedded as
  // a value.
  f.Str("payload", r.payload);
  f.At("created_at", r.created_at);
  f.OptAt("sent_at", r.sent_at);
  f.Int("retries", r.retries);
  f.Str("last_error", r.last_error);
}

template <class V>
void Fields(V& f, SyncEnvelope& r) {
  f.Name("SyncEnvelope");
  f.Str("event_id", r.event_id);
  f.Str("event_type", r.event_type);
  // Embedded as a JSON value, which makes this the only record whose writing can fail.
  f.Raw("sale", r.sale);
  f.Str("company_id", r.company_id);
  f.Str("branch_id", r.branch_id);
  f.Str("branch_name", r.branch_name);
  f.Str("terminal_id", r.terminal_id);
  f.Str("terminal_name", r.terminal_name);
  f.Str("local_code", r.local_code);
  f.At("created_at", r.created_at);
  // Written even when 0, unlike the same key in Sale, which is left out at 0.
  f.Int("document_type", r.document_type);
}

// Reads each element with a sub-Reader and the element type's own field list, which may call List
// again for lists inside it. Missing or null leaves the vector as it is; an empty JSON list clears
// it.
template <class T>
void Reader::List(const char* k, std::vector<T>& out) {
  const json::Value* v = Find(k);
  if (v == nullptr) return;
  if (!v->is_array()) {
    st_ = Fail(json::Unexpected(json::Kind::kList, Where(k), *v));
    return;
  }
  // Replaces earlier contents. If an element fails, the items before it remain in `out`, but Read
  // then discards the entire record, so callers do not see a partial list.
  out.clear();
  out.reserve(v->size());
  for (size_t i = 0; i < v->size(); ++i) {
    // A fresh item per element, so a key missing from one element cannot inherit the value of the
    // one before. A null element gives an item with default values, since Name accepts null.
    T item;
    Reader sub((*v)[i], json::Element(Where(k), i));
    Fields(sub, item);
    if (!sub.status()) {
      // The sub-Reader was given the element's full path, so its error is passed up without adding
      // anything.
      st_ = sub.status();
      return;
    }
    out.push_back(std::move(item));
  }
}

// Does not look at the Writer's status, so it suits only records without a Raw field, as no other
// Writer call sets a failure.
template <class T>
json::Value Write(const T& record) {
  Writer w;
  // The writer only reads the fields it is handed.
  Fields(w, const_cast<T&>(record));
  return w.Take();
}

template <class T>
Result<T> Read(const json::Value& v) {
  // Default-constructed, so keys that are missing or null leave the defaults from the struct, such
  // as is_active = false.
  T record;
  Reader r(v);
  Fields(r, record);
  // All or nothing: one wrong value anywhere gives the error and no record.
  if (!r.status()) return Fail(r.status().error());
  return record;
}

}  // namespace

// These overloads return a plain value because none of their field lists, nested ones included,
// uses Raw. A record that gains a Raw field has to return a Result and check the status, as the
// SyncEnvelope overload does.
json::Value ToJSON(const Category& v) {
  return Write(v);
}
json::Value ToJSON(const Product& v) {
  return Write(v);
}
json::Value ToJSON(const ModifierGroup& v) {
  return Write(v);
}
json::Value ToJSON(const ModifierOption& v) {
  return Write(v);
}
json::Value ToJSON(const Addon& v) {
  return Write(v);
}
json::Value ToJSON(const Customer& v) {
  return Write(v);
}
json::Value ToJSON(const Cashier& v) {
  return Write(v);
}
json::Value ToJSON(const PaymentMethodInfo& v) {
  return Write(v);
}
json::Value ToJSON(const Promotion& v) {
  return Write(v);
}
json::Value ToJSON(const Stock& v) {
  return Write(v);
}
json::Value ToJSON(const StockHistory& v) {
  return Write(v);
}
json::Value ToJSON(const CountTemplate& v) {
  return Write(v);
}
json::Value ToJSON(const CountTemplateItem& v) {
  return Write(v);
}
json::Value ToJSON(const InventoryCount& v) {
  return Write(v);
}
json::Value ToJSON(const InventoryCountItem& v) {
  return Write(v);
}
json::Value ToJSON(const Shift& v) {
  return Write(v);
}
json::Value ToJSON(const ShiftPaymentDeclaration& v) {
  return Write(v);
}
// Write runs the Sale list, whose List calls come back to the SaleItem, Payment and
// AppliedPromotion overloads below through ListToJSON.
json::Value ToJSON(const Sale& v) {
  return Write(v);
}
json::Value ToJSON(const SaleItem& v) {
  return Write(v);
}
json::Value ToJSON(const SaleItemModifier& v) {
  return Write(v);
}
json::Value ToJSON(const SaleItemAddon& v) {
  return Write(v);
}
json::Value ToJSON(const Payment& v) {
  return Write(v);
}
json::Value ToJSON(const AppliedPromotion& v) {
  return Write(v);
}
json::Value ToJSON(const OutboxEvent& v) {
  return Write(v);
}

// Written out by hand instead of calling Write because the status has to be seen before the object
// is taken. A sale text that does not parse gives an error naming the key "sale", and the
// half-built object is dropped.
Result<json::Value> ToJSON(const SyncEnvelope& v) {
  Writer w;
  Fields(w, const_cast<SyncEnvelope&>(v));
  if (!w.status()) return Fail(w.status().error());
  return w.Take();
}

// The readers below differ only in the record type, which selects the field list. Each starts at
// the top level, so error paths begin with the record's own key.
Result<Category> CategoryFromJSON(const json::Value& v) {
  return Read<Category>(v);
}
Result<Product> ProductFromJSON(const json::Value& v) {
  return Read<Product>(v);
}
Result<ModifierGroup> ModifierGroupFromJSON(const json::Value& v) {
  return Read<ModifierGroup>(v);
}
Result<ModifierOption> ModifierOptionFromJSON(const json::Value& v) {
  return Read<ModifierOption>(v);
}
Result<Addon> AddonFromJSON(const json::Value& v) {
  return Read<Addon>(v);
}
Result<Customer> CustomerFromJSON(const json::Value& v) {
  return Read<Customer>(v);
}
Result<Cashier> CashierFromJSON(const json::Value& v) {
  return Read<Cashier>(v);
}
Result<PaymentMethodInfo> PaymentMethodInfoFromJSON(const json::Value& v) {
  return Read<PaymentMethodInfo>(v);
}
Result<Promotion> PromotionFromJSON(const json::Value& v) {
  return Read<Promotion>(v);
}
Result<Stock> StockFromJSON(const json::Value& v) {
  return Read<Stock>(v);
}
Result<StockHistory> StockHistoryFromJSON(const json::Value& v) {
  return Read<StockHistory>(v);
}
Result<CountTemplate> CountTemplateFromJSON(const json::Value& v) {
  return Read<CountTemplate>(v);
}
Result<CountTemplateItem> CountTemplateItemFromJSON(const json::Value& v) {
  return Read<CountTemplateItem>(v);
}
Result<InventoryCount> InventoryCountFromJSON(const json::Value& v) {
  return Read<InventoryCount>(v);
}
Result<InventoryCountItem> InventoryCountItemFromJSON(const json::Value& v) {
  return Read<InventoryCountItem>(v);
}
Result<Shift> ShiftFromJSON(const json::Value& v) {
  return Read<Shift>(v);
}
Result<ShiftPaymentDeclaration> ShiftPaymentDeclarationFromJSON(const json::Value& v) {
  return Read<ShiftPaymentDeclaration>(v);
}
// A wrong value at any depth rejects the entire sale, and the error names the place, for example
// "items[1].addons[0].price".
Result<Sale> SaleFromJSON(const json::Value& v) {
  return Read<Sale>(v);
}
Result<SaleItem> SaleItemFromJSON(const json::Value& v) {
  return Read<SaleItem>(v);
}
Result<SaleItemModifier> SaleItemModifierFromJSON(const json::Value& v) {
  return Read<SaleItemModifier>(v);
}
Result<SaleItemAddon> SaleItemAddonFromJSON(const json::Value& v) {
  return Read<SaleItemAddon>(v);
}
Result<Payment> PaymentFromJSON(const json::Value& v) {
  return Read<Payment>(v);
}
Result<AppliedPromotion> AppliedPromotionFromJSON(const json::Value& v) {
  return Read<AppliedPromotion>(v);
}
Result<OutboxEvent> OutboxEventFromJSON(const json::Value& v) {
  return Read<OutboxEvent>(v);
}
// The sale text may change form in a round trip: empty text is written as null and comes back as
// the text "null", which is then written as null again.
Result<SyncEnvelope> SyncEnvelopeFromJSON(const json::Value& v) {
  return Read<SyncEnvelope>(v);
}

}  // namespace pos::domain
