#include "domain/record_texts.h"

#include <fmt/core.h>

#include <initializer_list>

#include "base/names.h"
#include "base/text.h"
#include "domain/catalog.h"
#include "domain/errors.h"
#include "domain/payments.h"
#include "domain/people.h"
#include "domain/promotions.h"

namespace pos::domain {

namespace {

struct KnownColumn {
  std::string_view table;
  std::string_view column;
  TextColumn text;
};

constexpr TextColumn kName{TextKind::kName, "el nombre"};
constexpr TextColumn kDocument{TextKind::kDocument, "el documento"};

// The names of master data and the columns that hold documents; the free texts a person types
// into a form, with their own words. The company, branch and till come from setup.json, which
// the start holds to the name rule; their seeded rows may hold an empty name.
constexpr KnownColumn kColumns[] = {
    {"products", "name", kName},
    {"categories", "name", kName},
    {"customers", "name", kName},
    {"promotions", "name", kName},
    {"count_templates", "name", kName},
    {"payment_methods", "label", kName},
    {"modifier_groups", "name", kName},
    {"modifier_options", "name", kName},
    {"addons", "name", kName},
    {"recipe_items", "name", kName},
    {"outbox_events", "payload", kDocument},
    {"outbox_events", "last_error", kDocument},
    {"mpqr_order_states", "payload", kDocument},
    {"mpqr_order_states", "raw_state", kDocument},
    {"promotions", "product_ids", kDocument},
    {"promotions", "category_ids", kDocument},
    {"promotions", "exclude_with", kDocument},
    {"products", "description", {TextKind::kFree, "la descripción"}},
    {"count_templates", "description", {TextKind::kFree, "la descripción"}},
    {"stock_history", "notes", {TextKind::kFree, "la nota"}},
    {"shifts", "notes", {TextKind::kFree, "la nota"}},
    {"sales", "notes", {TextKind::kFree, "la nota"}},
    {"sale_items", "notes", {TextKind::kFree, "la nota"}},
    {"payments", "reference", {TextKind::kFree, "la referencia"}},
};

constexpr TextColumn kFreeText{TextKind::kFree, "el texto"};

std::unexpected<Error> Refuse(std::string message) {
  return Fail(Error(std::move(message), ErrRefused()));
}

// Whether `text` has more than `max` characters, without decoding a text that plainly has.
bool LongerThan(std::string_view text, size_t max) {
  if (text.size() <= max) return false;
  if (text.size() > 4 * max) return true;
  return text::RuneCount(text) > max;
}

template <class Record>
struct Field {
  std::string_view column;
  std::string Record::*member;
};

template <class Record>
Status Normalize(std::string_view table, Record& record,
                 std::initializer_list<Field<Record>> fields) {
  for (const Field<Record>& f : fields) {
    auto stored = StoredText(table, f.column, record.*f.member);
    if (!stored) return std::unexpected(stored.error());
    record.*f.member = *std::move(stored);
  }
  return Ok();
}

}  // namespace

TextColumn TextColumnOf(std::string_view table, std::string_view column) {
  for (const KnownColumn& k : kColumns) {
    if (k.table == table && k.column == column) return k.text;
  }
  return kFreeText;
}

Result<std::string> NormalRecordName(std::string_view text, std::string_view word,
                                     size_t max_chars) {
  auto name = text::CheckName(text, max_chars);
  if (name) return *std::move(name);
  switch (name.error()) {
    case text::NameFault::kCharacters:
      return Refuse(fmt::format("{} tiene caracteres no permitidos", word));
    case text::NameFault::kBlank:
      return Refuse(fmt::format("{} no puede quedar en blanco", word));
    case text::NameFault::kTooLong:
      break;
  }
  return Refuse(
      fmt::format("{} supera el máximo de {} caracteres", word, text::GroupDigits(max_chars)));
}

Result<std::string> StoredText(std::string_view table, std::string_view column,
                               std::string_view text) {
  const TextColumn kind = TextColumnOf(table, column);
  switch (kind.kind) {
    case TextKind::kName:
      return NormalRecordName(text, kind.word);
    case TextKind::kFree:
      if (LongerThan(text, kMaxFreeTextLength)) {
        return Refuse(fmt::format("{} supera el máximo de {} caracteres", kind.word,
                                  text::GroupDigits(kMaxFreeTextLength)));
      }
      break;
    case TextKind::kDocument:
      if (text.size() > kMaxDocumentTextBytes) {
        return Refuse(
            fmt::format("{} supera el máximo de {} MB", kind.word, kMaxDocumentTextBytes >> 20));
      }
      break;
  }
  return std::string(text);
}

Status NormalizeTexts(Product& p) {
  return Normalize<Product>("products", p,
                            {{"name", &Product::name},
                             {"sku", &Product::sku},
                             {"barcode", &Product::barcode},
                             {"description", &Product::description},
                             {"uom", &Product::uom},
                             {"image_url", &Product::image_url},
                             {"color", &Product::color},
                             {"helado_size", &Product::ice_cream_size},
                             {"helado_tipo", &Product::ice_cream_type}});
}

Status NormalizeTexts(Category& c) {
  return Normalize<Category>("categories", c,
                             {{"name", &Category::name},
                              {"color", &Category::color},
                              {"icon", &Category::icon},
                              {"role", &Category::role}});
}

Status NormalizeTexts(Customer& c) {
  return Normalize<Customer>("customers", c,
                             {{"name", &Customer::name},
                              {"tax_id", &Customer::tax_id},
                              {"email", &Customer::email},
                              {"phone", &Customer::phone}});
}

Status NormalizeTexts(PaymentMethodInfo& m) {
  return Normalize<PaymentMethodInfo>("payment_methods", m,
                                      {{"label", &PaymentMethodInfo::label},
                                       {"code", &PaymentMethodInfo::method},
                                       {"color", &PaymentMethodInfo::color},
                                       {"icon", &PaymentMethodInfo::icon},
                                       {"terminal", &PaymentMethodInfo::terminal}});
}

Status NormalizeTexts(Promotion& p) {
  return Normalize<Promotion>("promotions", p,
                              {{"name", &Promotion::name},
                               {"type", &Promotion::type},
                               {"promo_code", &Promotion::promo_code},
                               {"payment_method", &Promotion::payment_method},
                               {"days_of_week", &Promotion::days_of_week},
                               {"time_start", &Promotion::time_start},
                               {"time_end", &Promotion::time_end},
                               {"product_ids", &Promotion::product_ids},
                               {"category_ids", &Promotion::category_ids},
                               {"apply_mode", &Promotion::apply_mode},
                               {"applies_to", &Promotion::applies_to},
                               {"exclude_with", &Promotion::exclude_with}});
}

}  // namespace pos::domain
