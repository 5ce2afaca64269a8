#pragma once
// The promotions file that moves promotions between tills. A promotion's scope travels by
// product SKU and category name rather than by internal ids, so that it lands on the same
// products of another till sharing the catalogue. Pure conversions: no store is touched here.
//
// File: {"version": 1, "exported_at": RFC 3339 local time, "promotions": [...] or null},
// written with two-space indentation and no final line break. Each promotion object holds its
// fields in a fixed order, the optional ones left out when empty; id, use count and the
// creation and update times are never written.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/catalog.h"
#include "domain/promotions.h"

namespace pos::handler::admin_promotions {

// One promotion as the file carries it.
struct PromotionExport {
  std::string name;
  std::string type;
  int64_t value = 0;
  int64_t buy_quantity = 0;
  int64_t get_quantity = 0;
  std::string promo_code;
  std::string payment_method;
  std::string days_of_week;
  std::string time_start;
  std::string time_end;
  int64_t min_amount = 0;    // hundredths
  int64_t max_discount = 0;  // hundredths
  std::vector<std::string> product_skus;
  std::vector<std::string> category_names;
  bool is_active = false;
  int64_t priority = 0;
  bool stackable = false;
  std::string apply_mode;
  bool exclude_addons = false;
  std::string applies_to;
  int64_t usage_limit = 0;
  int64_t usage_limit_per_customer = 0;
  bool require_vip = false;
  std::string exclude_with;
  std::string valid_from;   // "YYYY-MM-DD" or empty (no bound)
  std::string valid_until;  // same
};

// Product id -> SKU (products with a SKU only); category id -> name (inactive categories
// included: a scope limited to a category switched off here must not widen on the other till).
using SKUByProductID = std::map<std::string, std::string, std::less<>>;
using NameByCategoryID = std::map<std::string, std::string, std::less<>>;
// Lower-cased SKU or barcode -> product id; lower-cased trimmed name -> category id.
using ProductIDByCode = std::map<std::string, std::string, std::less<>>;
using CategoryIDByName = std::map<std::string, std::string, std::less<>>;

SKUByProductID SKUsOf(const std::vector<domain::Product>& products);
NameByCategoryID NamesOf(const std::vector<domain::Category>& categories);
// SKUs first, then barcodes, each later product overwriting an earlier one with the same code.
ProductIDByCode CodesOf(const std::vector<domain::Product>& products);
CategoryIDByName IDsByNameOf(const std::vector<domain::Category>& active_categories);

PromotionExport ToPromotionExport(const SKUByProductID& skus, const NameByCategoryID& categories,
                                  const domain::Promotion& p);

// The promotion to create (no id or times yet). `unresolved_categories` is set when the file
// named categories and none of them exists here.
domain::Promotion FromPromotionExport(const ProductIDByCode& products,
                                      const CategoryIDByName& categories, const PromotionExport& e,
                                      bool* unresolved_categories);

// The whole file's bytes.
std::string WritePromotionsBundle(const std::vector<PromotionExport>& promotions,
                                  const Time& exported_at);

// "promoción 2 («Mitad»)": how a refusal names entry `index` (from 1) of a promotions file; the
// number alone when the entry has no name.
std::string EntryLabel(size_t index, std::string_view name);

// What the import says of a file that is no JSON or none of the shapes below (the page's "JSON
// inválido" message); compare with Is(). A text that is no JSON carries it as the cause of where
// and why it breaks ("línea 1, columna 9: sobra texto después del documento", "línea 1, columna
// 65: JSON anidado a más de 64 niveles").
const Error& ErrNotAPromotionsFile();

// A promotions file, a list of promotion objects, or one promotion object with a name. Keys
// match without regard to case; members of other names are left aside. Refused as the dump
// doors refuse their files: a key repeated in one object (also in other letter case), a member
// of another kind than the export writes it, a null included, each naming the entry and the
// member ("promoción 2 («Mitad»), campo «value»: se esperaba un número"); a "promotions" that
// is not a list; anything after the document.
Result<std::vector<PromotionExport>> ParsePromotionImport(std::string_view bytes);

// Entry `index` (from 1) of a file as the promotion to create, checked as every door checks a
// promotion: its dates as typed (admin::CheckPromoDate), then checkout::CheckPromotion. The
// refusal names the entry and the member ("promoción 2 («Mitad»), campo «valid_until»: la fecha
// de fin «2026-02-30» no existe"). `unresolved_categories` as FromPromotionExport.
Result<domain::Promotion> ImportEntry(const ProductIDByCode& products,
                                      const CategoryIDByName& categories, const PromotionExport& e,
                                      size_t index, bool* unresolved_categories);

// The download name's middle part: lower case, blanks, "-" and "_" as "-", a-z and 0-9 kept,
// everything else dropped, "-" stripped at both ends; "promocion" when nothing is left.
std::string FilenameSlug(std::string_view name);

}  // namespace pos::handler::admin_promotions
