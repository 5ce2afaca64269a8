#pragma once
// Master data of the catalogue: categories, products, their modifiers and add-ons.
#include <cstdint>
#include <string>

#include "base/time.h"
#include "domain/enums.h"
#include "domain/money/amount.h"

namespace pos::domain {

struct Category {
  std::string id;
  std::string name;
  std::string parent_id;  // empty for a top-level category
  int64_t sort_order = 0;
  std::string color;
  std::string icon;
  CategoryRole role;
  bool is_active = false;
  Time created_at;
  Time updated_at;
};

struct Product {
  std::string id;
  std::string category_id;
  std::string sku;
  std::string barcode;
  std::string name;
  std::string description;
  std::string uom;
  money::Amount price;
  money::Amount cost;
  int64_t tax_rate = 0;  // hundredths of a percent: 1900 is 19 %
  ProductType type;
  std::string image_url;
  std::string color;
  int64_t sort_order = 0;
  int64_t category_sort_order = 0;
  bool is_active = false;
  int64_t base_bar_units = 0;  // half bars
  std::string ice_cream_size;  // JSON/column "helado_size"
  std::string ice_cream_type;  // JSON/column "helado_tipo"
  std::string base_cat_id;     // column "composite_base_cat_id"
  std::string addon_cat_id;    // column "composite_addon_cat_id"
  Time created_at;
  Time updated_at;
};

struct ModifierGroup {
  std::string id;
  std::string product_id;
  std::string name;
  int64_t min_select = 0;
  int64_t max_select = 0;
  int64_t sort_order = 0;
  Time created_at;
};

struct ModifierOption {
  std::string id;
  std::string modifier_group_id;
  std::string name;
  money::Amount price_adjustment;
  int64_t sort_order = 0;
  bool is_default = false;
  bool is_active = false;
  Time created_at;
};

struct Addon {
  std::string id;
  std::string product_id;
  std::string name;
  money::Amount price;
  int64_t sort_order = 0;
  bool is_active = false;
  Time created_at;
};

// A surcharge price by SKU and size; no JSON form.
struct IceCreamSurcharge {
  std::string sku;
  std::string size;     // "simple", "doble", "triple" or "factor"
  money::Amount price;  // column "price_cents"
};

// A price looked up by SKU and size, and whether a row supplied it.
struct SurchargePrice {
  money::Amount price;
  bool found = false;
};

}  // namespace pos::domain
