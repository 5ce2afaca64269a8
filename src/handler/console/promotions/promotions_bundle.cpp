/*
 * Turns promotions into a JSON text that can move between tills, and back. On the way out
 * ToPromotionExport swaps ids for SKUs and category names and WritePromotionsBundle serialises the
 * records. On the way in ParsePromotionImport reads the text into the same records, and
 * ImportEntry resolves each against lookup maps and checks it against the promotion bounds. The
 * maps are built from lists the caller passes, so nothing here reads storage. Refusals travel as
 * Result errors that name the entry where one is known, and ErrNotAPromotionsFile marks text that
 * is not such a file.
 */
#include "handler/console/promotions/promotions_bundle.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>

#include "base/json.h"
#include "base/json_errors.h"
#include "base/json_repeats.h"
#include "base/text.h"
#include "core/checkout/promotion_bounds.h"
#include "domain/record_texts.h"
#include "handler/console/admin/admin_forms.h"

namespace pos::handler::admin_promotions {

namespace {

// The one normal form for category names: IDsByNameOf builds its keys with it and
// FromPromotionExport looks them up with it, so " Bebidas " finds "bebidas". Changing it on one
// side only would break the match.
std::string LowerTrimmed(std::string_view s) {
  return text::ToLower(text::TrimSpace(s));
}

// Leaves out empty texts, zeros, false flags and empty lists to keep the file short; on import an
// absent member keeps the default of PromotionExport. name, type, value and is_active are written
// whatever they hold, so a switched-off promotion says so explicitly. A key written here needs a
// row in kMembers to be read back.
json::Value ToJSON(const PromotionExport& e) {
  json::Value o = json::Value::object();
  // Within this function `text` is this lambda and hides the namespace of the same name.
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

// What a member of a promotion object holds, and where it goes.
enum class Want { kText, kInteger, kFlag, kTextList };
// One row of the reading table. `want` decides which of the four member pointers ReadMember
// follows, so exactly that one has to be set; a mismatch would go through a null member pointer.
struct MemberField {
  std::string_view key;
  Want want;
  std::string PromotionExport::*text = nullptr;
  int64_t PromotionExport::*number = nullptr;
  bool PromotionExport::*flag = nullptr;
  std::vector<std::string> PromotionExport::*list = nullptr;
};
using E = PromotionExport;
// The pointers are positional, in the order text, number, flag, list, which is why a flag needs
// two nullptrs before it and a list three. A new member needs a row here, a line in ToJSON, and
// its copy in both ToPromotionExport and FromPromotionExport.
constexpr MemberField kMembers[] = {
    {"name", Want::kText, &E::name},
    {"type", Want::kText, &E::type},
    {"value", Want::kInteger, nullptr, &E::value},
    {"buy_quantity", Want::kInteger, nullptr, &E::buy_quantity},
    {"get_quantity", Want::kInteger, nullptr, &E::get_quantity},
    {"promo_code", Want::kText, &E::promo_code},
    {"payment_method", Want::kText, &E::payment_method},
    {"days_of_week", Want::kText, &E::days_of_week},
    {"time_start", Want::kText, &E::time_start},
    {"time_end", Want::kText, &E::time_end},
    {"min_amount", Want::kInteger, nullptr, &E::min_amount},
    {"max_discount", Want::kInteger, nullptr, &E::max_discount},
    {"product_skus", Want::kTextList, nullptr, nullptr, nullptr, &E::product_skus},
    {"category_names", Want::kTextList, nullptr, nullptr, nullptr, &E::category_names},
    {"is_active", Want::kFlag, nullptr, nullptr, &E::is_active},
    {"priority", Want::kInteger, nullptr, &E::priority},
    {"stackable", Want::kFlag, nullptr, nullptr, &E::stackable},
    {"apply_mode", Want::kText, &E::apply_mode},
    {"exclude_addons", Want::kFlag, nullptr, nullptr, &E::exclude_addons},
    {"applies_to", Want::kText, &E::applies_to},
    {"usage_limit", Want::kInteger, nullptr, &E::usage_limit},
    {"usage_limit_per_customer", Want::kInteger, nullptr, &E::usage_limit_per_customer},
    {"require_vip", Want::kFlag, nullptr, nullptr, &E::require_vip},
    {"exclude_with", Want::kText, &E::exclude_with},
    {"valid_from", Want::kText, &E::valid_from},
    {"valid_until", Want::kText, &E::valid_until},
};

// The file's member `name` names this field: exactly, or without regard to case.
const MemberField* FieldOf(std::string_view name) {
  for (const MemberField& f : kMembers) {
    if (f.key == name) return &f;
  }
  // Reached only when no key matches exactly, so "Value" or "VALUE" still fills `value`. A name
  // that matches neither way gives null, and ReadPromotion skips it.
  for (const MemberField& f : kMembers) {
    if (text::EqualFold(f.key, name)) return &f;
  }
  return nullptr;
}

Error Expected(json::Kind want) {
  return Error(fmt::format("se esperaba {}", json::KindText(want)));
}

// One member's value into `e`, of the kind the export writes; a null is no value of any kind.
Status ReadMember(const json::Value& v, const MemberField& f, PromotionExport& e) {
  // Nothing is converted between kinds: "10" in quotes is no integer and 1 is no flag. On failure
  // `e` may be partly filled, and ReadPromotion drops it then.
  switch (f.want) {
    case Want::kText:
      if (!v.is_string()) return Fail(Expected(json::Kind::kText));
      e.*f.text = v.get<std::string>();
      return Ok();
    case Want::kFlag:
      if (!v.is_boolean()) return Fail(Expected(json::Kind::kBool));
      e.*f.flag = v.get<bool>();
      return Ok();
    case Want::kInteger:
      // Tested before is_number(), which is true for floats as well, so 10.5 and also 10.0 are
      // told that an integer is expected, while a text is told that a number is.
      if (v.is_number_float()) return Fail(Expected(json::Kind::kInteger));
      if (!v.is_number()) return Fail(Expected(json::Kind::kNumber));
      // The parser keeps large positive integers as unsigned, and converting one above
      // 9223372036854775807 to int64_t would change its value. So 9223372036854775808 is refused
      // here, while a number too big even for uint64_t has become a float and was refused above.
      if (v.is_number_unsigned() &&
          v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return Fail("el número está fuera de rango");
      }
      e.*f.number = v.get<int64_t>();
      return Ok();
    case Want::kTextList: {
      if (!v.is_array()) return Fail(Expected(json::Kind::kList));
      std::vector<std::string>& out = e.*f.list;
      // Emptied first, so the list holds just what this member says.
      out.clear();
      for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_string()) {
          return Fail(fmt::format("elemento {}: {}", i + 1, Expected(json::Kind::kText).Message()));
        }
        out.push_back(v[i].get<std::string>());
      }
      return Ok();
    }
  }
  return Ok();
}

// One promotion object of the file (`index` from 1), every member it names checked; members of
// other names are left aside.
Result<PromotionExport> ReadPromotion(const json::Value& o, size_t index) {
  PromotionExport e;
  if (!o.is_object()) {
    return Fail(
        fmt::format("{}: {}", EntryLabel(index, ""), Expected(json::Kind::kObject).Message()));
  }
  // The name first, so that every refusal can show it.
  if (const json::Value* name = json::FindKey(o, "name"); name && name->is_string()) {
    e.name = name->get<std::string>();
  }
  // Holds the keys of kMembers and not the spellings in the file, so "Value" beside "value" counts
  // as a repeat. The views stay valid because those keys are string literals.
  std::set<std::string_view> seen;
  for (const auto& [key, value] : o.items()) {
    const MemberField* f = FieldOf(key);
    if (f == nullptr) continue;
    // insert() reports whether the key is new; a repeat fails before its value is read, so neither
    // value silently wins over the other.
    Status st =
        seen.insert(f->key).second ? ReadMember(value, *f, e) : Fail(json::RepeatedKey(key));
    if (!st) {
      return Fail(fmt::format("{}, campo «{}»: {}", EntryLabel(index, e.name), f->key,
                              st.error().Message()));
    }
  }
  return e;
}

// Reads the whole document, keeping in view where it is: when a key repeats (the reading stops
// there), which promotion of the list holds it and the name read for it so far.
class BundleReader final : public json::Sax {
 public:
  // The tree is built into the caller's `root`, which must outlive the reader. With exceptions
  // off, a syntax error makes the parse return false and leaves its description in syntax_.
  explicit BundleReader(json::Value& root) : tree_(root, /*allow_exceptions=*/false) {}

  // The value handlers share one order: Element() first, so the list being read counts its new
  // element, then the tree.
  bool null() override { return Element() && tree_.null(); }
  bool boolean(bool b) override { return Element() && tree_.boolean(b); }
  bool number_integer(number_integer_t v) override { return Element() && tree_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) override {
    return Element() && tree_.number_unsigned(v);
  }
  bool number_float(number_float_t v, const string_t& raw) override {
    return Element() && tree_.number_float(v, raw);
  }
  bool string(string_t& s) override {
    if (!Element()) return false;
    // Only a direct member of a promotion counts as its name. In {"promotions":[{"name":"Mitad"}]}
    // the list is at depth 1 and three frames are open, which is 1 + 2; a "name" in an object
    // nested deeper has more frames open and is ignored.
    if (auto list = ListDepth();
        list && frames_.size() == *list + 2 && text::EqualFold(frames_.back().key, "name")) {
      name_ = s;
    }
    return tree_.string(s);
  }
  bool binary(binary_t& b) override { return Element() && tree_.binary(b); }
  bool start_object(std::size_t n) override {
    // Must run before the push: it counts the new object in the list that holds it, and after the
    // push the innermost frame would be the object itself. start_array keeps the same order.
    if (!Element()) return false;
    frames_.push_back({});
    return tree_.start_object(n);
  }
  bool key(string_t& k) override {
    // Kept so that ListDepth can tell whether the open array belongs to "promotions", and so that
    // string() knows which member it is reading.
    frames_.back().key = k;
    return tree_.key(k);
  }
  bool end_object() override {
    frames_.pop_back();
    return tree_.end_object();
  }
  bool start_array(std::size_t n) override {
    if (!Element()) return false;
    frames_.push_back(Frame{true, 0, {}});
    return tree_.start_array(n);
  }
  bool end_array() override {
    frames_.pop_back();
    return tree_.end_array();
  }
  bool parse_error(std::size_t at, const std::string& token,
                   const nlohmann::detail::exception& ex) override {
    syntax_ = json::DescribeParseError(at, ex);
    return tree_.parse_error(at, token, ex);
  }

  // Where the text stops being JSON and why ("línea 1, columna 9: sobra texto después del
  // documento"), once the reading failed on it.
  const std::string& Syntax() const { return syntax_; }

  // "promoción 2 («Mitad»)" while inside an element of the promotions list, else empty.
  std::string Where() const {
    auto list = ListDepth();
    // Needs an open container inside the list, two frames past the list's depth. The frames are
    // still as they were when the reading stopped, so the list's count is the position from 1 of
    // the promotion concerned.
    if (!list || frames_.size() < *list + 2) return {};
    return EntryLabel(frames_[*list].count, name_);
  }

 private:
  // One open object or array. frames_ mirrors the nesting of the text, outermost first, with one
  // push for each start and one pop for each end.
  struct Frame {
    bool list = false;
    size_t count = 0;  // a list's elements begun so far
    std::string key;   // an object's latest key
  };

  // The list of promotions: the document itself, or its "promotions" member.
  std::optional<size_t> ListDepth() const {
    if (frames_.empty()) return std::nullopt;
    // Gives 0 for a bare array and 1 for an object whose latest key is "promotions" in any case,
    // provided an array is open under it. Any other document has no depth, and Where() stays empty
    // for it.
    if (frames_[0].list) return 0;
    if (frames_.size() >= 2 && frames_[1].list && text::EqualFold(frames_[0].key, "promotions"))
      return 1;
    return std::nullopt;
  }

  // Called as each value begins. If the innermost container is a list, the value is one more
  // element of it; if that list is the promotions list, the name of the previous promotion is
  // forgotten, so a later message cannot carry it. The result is always true, so that calls can be
  // chained with &&.
  bool Element() {
    if (!frames_.empty() && frames_.back().list) {
      ++frames_.back().count;
      if (ListDepth() == frames_.size() - 1) name_.clear();
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<json::Value> tree_;
  std::vector<Frame> frames_;
  std::string name_;  // of the promotion being read
  std::string syntax_;
};

}  // namespace

// Products without a SKU are left out, and ToPromotionExport then writes their id in its place.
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

// Keys are in lower case, as FromPromotionExport looks them up. Barcodes go in after all the SKUs,
// so a code that is one product's SKU and another's barcode ends on the barcode's product; among
// equal codes of one kind the last product wins.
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

// When two categories share a name after trimming and lowering, the last one in the list wins.
CategoryIDByName IDsByNameOf(const std::vector<domain::Category>& active_categories) {
  CategoryIDByName out;
  for (const domain::Category& c : active_categories) out[LowerTrimmed(c.name)] = c.id;
  return out;
}

// Goes from the stored record to the portable one. Amounts become plain integers and dates become
// text; an unset date stays empty, so ToJSON omits it.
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
    // An id without a SKU is written as it is. A later import that finds no such code keeps the
    // text unchanged, so on the till it came from it is still the product's id.
    e.product_skus.push_back(it != skus.end() ? it->second : id);
  }
  for (const std::string& id : text::SplitList(p.category_ids)) {
    // A category without a name in the map is dropped, unlike a product, because an import could
    // match nothing but names. The caller therefore has to supply the names of switched-off
    // categories too.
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

// Goes back from the portable record to one for this till and never refuses: unknown product codes
// are kept as text, unknown categories are dropped and reported through the flag. The checks are
// ImportEntry's work, so call that one for text from outside.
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
    // Set for a non-blank name whether or not it is found, which is what tells "no categories
    // asked for" from "none of them known here".
    named_categories = true;
    if (auto it = categories.find(key); it != categories.end()) category_ids.push_back(it->second);
  }
  // True only when categories were named and none was found. With "Bebidas" unknown and "Postres"
  // known it is false, and the scope is "Postres" alone. The pointer may be null when the caller
  // does not need this.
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
  // The second argument is false for the start and true for the end of the validity; ImportEntry
  // has to pass the same values to CheckPromoDate, or it would check something other than what is
  // stored.
  p.valid_from = admin::ParsePromoDate(e.valid_from, false);
  p.valid_until = admin::ParsePromoDate(e.valid_until, true);
  return p;
}

// Converts first and checks afterwards, and the caller's flag is set even when the entry is then
// refused. The label uses the name as written in the file, so the owner finds the entry there.
Result<domain::Promotion> ImportEntry(const ProductIDByCode& products,
                                      const CategoryIDByName& categories, const PromotionExport& e,
                                      size_t index, bool* unresolved_categories) {
  domain::Promotion p = FromPromotionExport(products, categories, e, unresolved_categories);
  auto refuse = [&](std::string_view member, const Error& why) {
    return Fail(
        fmt::format("{}, campo «{}»: {}", EntryLabel(index, e.name), member, why.Message()));
  };
  // Checked on the file's text and not on the promotion, because the conversion above returns a
  // date and no error for text it cannot read.
  if (auto st = admin::CheckPromoDate(e.valid_from, false); !st) {
    return refuse("valid_from", st.error());
  }
  if (auto st = admin::CheckPromoDate(e.valid_until, true); !st) {
    return refuse("valid_until", st.error());
  }
  // Comes before the bounds, so these judge the texts as this step leaves them.
  if (auto st = domain::NormalizeTexts(p); !st) {
    return Fail(fmt::format("{}: {}", EntryLabel(index, e.name), st.error().Message()));
  }
  // The bounds name the stored column, which the file's member of that name fills.
  std::string_view column;
  // CheckPromotion names the offending column through `column`, which is read only when the check
  // has failed.
  if (auto st = checkout::CheckPromotion(p, &column); !st) return refuse(column, st.error());
  return p;
}

std::string WritePromotionsBundle(const std::vector<PromotionExport>& promotions,
                                  const Time& exported_at) {
  json::Value bundle = json::Value::object();
  bundle["version"] = 1;
  bundle["exported_at"] = FormatRFC3339(exported_at.Local());
  // An empty export writes null for the list. ParsePromotionImport treats null and [] alike and
  // refuses both, since there is nothing in them to import; it looks at neither the version nor
  // the date.
  if (promotions.empty()) {
    bundle["promotions"] = nullptr;
  } else {
    json::Value list = json::Value::array();
    for (const PromotionExport& e : promotions) list.push_back(ToJSON(e));
    bundle["promotions"] = std::move(list);
  }
  return json::WriteIndent(bundle, "  ");
}

const Error& ErrNotAPromotionsFile() {
  // A single object, made on first use, which callers recognise with Is() whether it comes bare or
  // as the cause of another error.
  static const Error kErr("formato de promoción no reconocido");
  return kErr;
}

std::string EntryLabel(size_t index, std::string_view name) {
  // A blank name leaves the position alone: 2 with " Mitad " gives "promoción 2 («Mitad»)", and 2
  // with blanks gives "promoción 2".
  const std::string shown = text::OneLine(text::TrimSpace(name), 80);
  if (shown.empty()) return fmt::format("promoción {}", index);
  return fmt::format("promoción {} («{}»)", index, shown);
}

// Accepts three shapes: a bare list, an object with a "promotions" list, and a single promotion
// object. The result is never empty; the first entry that cannot be read refuses them all.
// Nameless entries of a list are let through for the caller to skip.
Result<std::vector<PromotionExport>> ParsePromotionImport(std::string_view bytes) {
  json::Value doc;
  BundleReader reader(doc);
  auto read = json::SaxParse(bytes, reader, /*strict=*/true, json::RepeatedKeys::kRefuse);
  // Text that is no JSON is named where it breaks, in the words the dump doors use.
  if (!read && read.error().Is(json::ErrTooDeep())) {
    const std::string at = json::TooDeepAt(bytes);
    return Fail(
        Error((at.empty() ? "" : at + ": ") + read.error().Message(), ErrNotAPromotionsFile()));
  }
  // Two kinds of failure meet here. A repeated key belongs to text that may well be a promotions
  // file, so it gets its own error, with the promotion named if the reader was inside one;
  // anything else is reported as no promotions file.
  if (!read) {
    if (!read.error().Is(json::ErrRepeatedKey())) return Fail(ErrNotAPromotionsFile());
    const std::string where = reader.Where();
    if (where.empty()) return Fail(read.error().Message());
    return Fail(where + ": " + read.error().Message());
  }
  // The parse ran but the text is not JSON. The reason noted by the reader becomes the message and
  // ErrNotAPromotionsFile its cause, so Import recognises the error and can still show where the
  // text breaks.
  if (!*read) {
    if (reader.Syntax().empty()) return Fail(ErrNotAPromotionsFile());
    return Fail(Error(reader.Syntax(), ErrNotAPromotionsFile()));
  }

  const json::Value* list = nullptr;
  bool single = false;
  if (doc.is_array()) {
    list = &doc;
  } else if (doc.is_object()) {
    // "Promotions" is "promotions": a file naming both says two things.
    const json::Value* promotions = nullptr;
    bool named = false;
    for (const auto& [key, value] : doc.items()) {
      // Compared here without regard to case, because the parser's refusal of repeated keys need
      // not cover two spellings such as "promotions" and "Promotions".
      const bool promotions_key = text::EqualFold(key, "promotions");
      if (promotions_key && promotions) return Fail(json::RepeatedKey(key));
      if (promotions_key) promotions = &value;
      if (text::EqualFold(key, "name")) named = true;
    }
    if (promotions && !promotions->is_null()) {
      if (!promotions->is_array()) {
        return Fail("campo «promotions»: " + Expected(json::Kind::kList).Message());
      }
      // An empty list leaves `list` null, just as null does, so both fall through to the
      // single-promotion test and, without a "name", to the refusal below.
      if (!promotions->empty()) list = promotions;
    }
    // A promotions list with entries takes precedence: an object that has both it and a "name" is
    // read as a bundle, not as one promotion.
    single = list == nullptr && named;
  }
  std::vector<PromotionExport> out;
  if (single) {
    auto one = ReadPromotion(doc, 1);
    if (!one) return std::unexpected(one.error());
    // A single object is recognised by its "name" alone, so a blank one is no proof of a
    // promotion, and the text is refused as a whole.
    if (text::TrimSpace(one->name).empty()) return Fail(ErrNotAPromotionsFile());
    out.push_back(std::move(*one));
    return out;
  }
  if (list == nullptr || list->empty()) return Fail(ErrNotAPromotionsFile());
  for (size_t i = 0; i < list->size(); ++i) {
    auto e = ReadPromotion((*list)[i], i + 1);
    if (!e) return std::unexpected(e.error());
    out.push_back(std::move(*e));
  }
  return out;
}

// Makes a name fit for a file name: blanks, "-" and "_" become "-", ASCII letters and digits stay,
// the rest is dropped, including the bytes of accented letters. "Café 2x1" gives "caf-2x1", and "a
// - b" gives "a---b", as inner runs are not shortened.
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
  // Nothing but dashes, or nothing at all, is left of a name such as "¡¡!!", so a fixed word
  // stands in. Past this test `last` is sure to be found as well.
  if (first == std::string::npos) return "promocion";
  const size_t last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

}  // namespace pos::handler::admin_promotions
