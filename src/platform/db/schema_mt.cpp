// The master-data schema as a new file gets it. Columns that the upgrade appends to every file
// (categories.role, products.composite_*_cat_id and uom, promotions.usage_* ..., cashiers.role)
// are absent here on purpose: their position at the end of the table is what files created by
// every earlier version have, so new and upgraded files keep one column order.
#include <fmt/core.h>

#include <array>
#include <string>
#include <string_view>

#include "domain/base_bars.h"
#include "platform/db/migrate.h"
#include "platform/db/schema_internal.h"

namespace pos::db {

namespace {

// IF NOT EXISTS skips a table that is already there, so a column added to one of these texts
// reaches new files only. Ids are TEXT without a default: the inserting code supplies them.
// CURRENT_TIMESTAMP is UTC and fills `updated_at` at insert only; later changes must set it
// themselves.
constexpr std::string_view kCompanies = R"(CREATE TABLE IF NOT EXISTS companies (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  tax_id TEXT NOT NULL,
  address TEXT DEFAULT '',
  phone TEXT DEFAULT '',
  email TEXT DEFAULT '',
  logo_url TEXT DEFAULT '',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);)";

// SQLite checks REFERENCES only on connections that turn foreign_keys on. There is no ON DELETE
// clause, so with the check on, a company that still has branches cannot be deleted.
constexpr std::string_view kBranches = R"(CREATE TABLE IF NOT EXISTS branches (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL REFERENCES companies(id),
  name TEXT NOT NULL,
  address TEXT DEFAULT '',
  phone TEXT DEFAULT '',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);)";

// The default of `is_active` applies when an insert omits the column; an explicit NULL is stored
// as NULL, because the column is not NOT NULL.
constexpr std::string_view kTerminals = R"(CREATE TABLE IF NOT EXISTS terminals (
  id TEXT PRIMARY KEY,
  branch_id TEXT NOT NULL REFERENCES branches(id),
  name TEXT NOT NULL,
  is_active INTEGER DEFAULT 1,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);)";

// AuthorizeReadOnly and DescribeTables find the PIN by the names `cashiers` and `pin`. Renaming
// either here requires the same change there, or the column becomes readable in guarded queries.
constexpr std::string_view kCashiers = R"(CREATE TABLE IF NOT EXISTS cashiers (
  id TEXT PRIMARY KEY,
  branch_id TEXT NOT NULL REFERENCES branches(id),
  name TEXT NOT NULL,
  pin TEXT NOT NULL,
  is_active INTEGER DEFAULT 1,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);)";

// `parent_id` has no REFERENCES clause, so SQLite does not check that the parent exists, and
// deleting a parent leaves its id in the children.
constexpr std::string_view kCategories = R"(CREATE TABLE IF NOT EXISTS categories (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  parent_id TEXT DEFAULT NULL,
  sort_order INTEGER DEFAULT 0,
  color TEXT DEFAULT '#3B82F6',
  icon TEXT DEFAULT '',
  is_active INTEGER DEFAULT 1,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);)";

// `price` has no default, so an insert must give it. The sku and barcode indexes are not unique:
// `barcode` is an empty string by default, and a unique index would refuse the second product
// without one. The text holds several statements; whoever runs it must go on past the first, since
// one sqlite3_prepare call compiles only one.
constexpr std::string_view kProducts = R"(CREATE TABLE IF NOT EXISTS products (
  id TEXT PRIMARY KEY,
  category_id TEXT NOT NULL REFERENCES categories(id),
  sku TEXT NOT NULL,
  barcode TEXT DEFAULT '',
  name TEXT NOT NULL,
  description TEXT DEFAULT '',
  price INTEGER NOT NULL,
  cost INTEGER DEFAULT 0,
  tax_rate INTEGER DEFAULT 0,
  type TEXT NOT NULL DEFAULT 'simple',
  image_url TEXT DEFAULT '',
  color TEXT DEFAULT '#10B981',
  sort_order INTEGER DEFAULT 0,
  category_sort_order INTEGER NOT NULL DEFAULT 0,
  base_bar_units INTEGER NOT NULL DEFAULT 0,
  helado_size TEXT NOT NULL DEFAULT '',
  helado_tipo TEXT NOT NULL DEFAULT '',
  is_active INTEGER DEFAULT 1,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_products_barcode ON products(barcode);
CREATE INDEX IF NOT EXISTS idx_products_sku ON products(sku);
CREATE INDEX IF NOT EXISTS idx_products_category ON products(category_id);
CREATE INDEX IF NOT EXISTS idx_products_name ON products(name);)";

// The defaults of 0 and 1 let a group be skipped or take one option. The table does not compare
// the two limits.
constexpr std::string_view kModifierGroups = R"(CREATE TABLE IF NOT EXISTS modifier_groups (
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL REFERENCES products(id),
  name TEXT NOT NULL,
  min_select INTEGER DEFAULT 0,
  max_select INTEGER DEFAULT 1,
  sort_order INTEGER DEFAULT 0,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);)";

// Options hang on a group and the group on a product, so with foreign keys enforced they must be
// deleted in that order: options, groups, product. `price_adjustment` has no CHECK and accepts
// negative amounts.
constexpr std::string_view kModifierOptions = R"(CREATE TABLE IF NOT EXISTS modifier_options (
  id TEXT PRIMARY KEY,
  modifier_group_id TEXT NOT NULL REFERENCES modifier_groups(id),
  name TEXT NOT NULL,
  price_adjustment INTEGER DEFAULT 0,
  sort_order INTEGER DEFAULT 0,
  is_default INTEGER DEFAULT 0,
  is_active INTEGER DEFAULT 1,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);)";

// These rows reference the product directly, without a group and so without selection limits.
constexpr std::string_view kAddons = R"(CREATE TABLE IF NOT EXISTS addons (
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL REFERENCES products(id),
  name TEXT NOT NULL,
  price INTEGER DEFAULT 0,
  sort_order INTEGER DEFAULT 0,
  is_active INTEGER DEFAULT 1,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);)";

// `quantity` is REAL so that fractions such as 0.5 fit. `name` is free text and not a reference to
// another product, and no timestamps are kept.
constexpr std::string_view kRecipeItems = R"(CREATE TABLE IF NOT EXISTS recipe_items (
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL REFERENCES products(id),
  name TEXT NOT NULL,
  quantity REAL DEFAULT 0,
  unit TEXT DEFAULT '',
  sort_order INTEGER DEFAULT 0
);)";

// Omitted contact fields become empty strings, not NULL, so a test for a missing value has to look
// for the empty string as well.
constexpr std::string_view kCustomers = R"(CREATE TABLE IF NOT EXISTS customers (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  tax_id TEXT DEFAULT '',
  email TEXT DEFAULT '',
  phone TEXT DEFAULT '',
  is_vip INTEGER DEFAULT 0,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);)";

// `product_ids` and `category_ids` hold their ids as text in one column, so no foreign key covers
// them and an id may stay after its product is gone. `valid_from` and `valid_until` are declared
// DATETIME, which makes StringifyCell try to show them in RFC 3339; `time_start` and `time_end`
// are TEXT and come out as stored.
constexpr std::string_view kPromotions = R"(CREATE TABLE IF NOT EXISTS promotions (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  type TEXT NOT NULL,
  value INTEGER DEFAULT 0,
  buy_quantity INTEGER DEFAULT 0,
  get_quantity INTEGER DEFAULT 0,
  promo_code TEXT DEFAULT '',
  payment_method TEXT DEFAULT '',
  days_of_week TEXT DEFAULT '',
  time_start TEXT DEFAULT '',
  time_end TEXT DEFAULT '',
  min_amount INTEGER DEFAULT 0,
  max_discount INTEGER DEFAULT 0,
  product_ids TEXT DEFAULT '',
  category_ids TEXT DEFAULT '',
  is_active INTEGER DEFAULT 1,
  priority INTEGER DEFAULT 0,
  stackable INTEGER DEFAULT 0,
  valid_from DATETIME DEFAULT NULL,
  valid_until DATETIME DEFAULT NULL,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);)";

// The unique index allows one stock row per product. A second insert fails with `UNIQUE constraint
// failed: stock.product_id`, which RowRefusalReason reports with the column `product_id`. A
// history row references both the stock row and the product, while `reference_type` and
// `reference_id` are plain text that SQLite does not check.
constexpr std::string_view kStock = R"(CREATE TABLE IF NOT EXISTS stock (
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL REFERENCES products(id),
  stock_fisico INTEGER NOT NULL DEFAULT 0,
  stock_logico INTEGER NOT NULL DEFAULT 0,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_stock_product ON stock(product_id);
CREATE TABLE IF NOT EXISTS stock_history (
  id TEXT PRIMARY KEY,
  stock_id TEXT NOT NULL REFERENCES stock(id),
  product_id TEXT NOT NULL REFERENCES products(id),
  type TEXT NOT NULL,
  quantity INTEGER NOT NULL,
  stock_anterior INTEGER NOT NULL DEFAULT 0,
  stock_actual INTEGER NOT NULL DEFAULT 0,
  stock_posterior INTEGER NOT NULL DEFAULT 0,
  reference_type TEXT DEFAULT '',
  reference_id TEXT DEFAULT '',
  notes TEXT DEFAULT '',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_stock_history_product ON stock_history(product_id);
CREATE INDEX IF NOT EXISTS idx_stock_history_stock ON stock_history(stock_id);
CREATE INDEX IF NOT EXISTS idx_stock_history_type ON stock_history(type);
CREATE INDEX IF NOT EXISTS idx_stock_history_created ON stock_history(created_at);)";

// UNIQUE on `code` already gives that column an index, so none is listed for it. The index on
// `is_active, sort_order` can return the active methods in display order without a separate sort.
constexpr std::string_view kPaymentMethods = R"(CREATE TABLE IF NOT EXISTS payment_methods (
  id TEXT PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  label TEXT NOT NULL,
  color TEXT NOT NULL DEFAULT '#3B82F6',
  icon TEXT NOT NULL DEFAULT '',
  terminal TEXT NOT NULL DEFAULT '',
  requires_reference INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0,
  quick_access INTEGER NOT NULL DEFAULT 1,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_payment_methods_active ON payment_methods(is_active, sort_order);)";

// The unique pair lets a product appear once in a template but in many templates. Positions may
// repeat, as the index that reads a template's items in order is not unique.
constexpr std::string_view kCountTemplates = R"(CREATE TABLE IF NOT EXISTS count_templates (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT DEFAULT '',
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS count_template_items (
  id TEXT PRIMARY KEY,
  template_id TEXT NOT NULL REFERENCES count_templates(id),
  product_id TEXT NOT NULL REFERENCES products(id),
  position INTEGER NOT NULL DEFAULT 0,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_count_tpl_items_tpl ON count_template_items(template_id, position);
CREATE UNIQUE INDEX IF NOT EXISTS idx_count_tpl_items_uniq ON count_template_items(template_id, product_id);)";

// `template_name` is a column of its own beside `template_id`, so renaming the template does not
// alter counts already stored. `updated_at` starts as NULL, unlike in the other tables.
// MtSchemaStatements appends the items table straight after the closing newline.
constexpr std::string_view kInventoryCounts = R"(CREATE TABLE IF NOT EXISTS inventory_counts (
  id TEXT PRIMARY KEY,
  template_id TEXT NOT NULL REFERENCES count_templates(id),
  template_name TEXT NOT NULL DEFAULT '',
  local_code TEXT DEFAULT '',
  branch_id TEXT DEFAULT '',
  terminal_id TEXT DEFAULT '',
  user_name TEXT DEFAULT '',
  status TEXT NOT NULL DEFAULT 'completed',
  counted_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT NULL
);
CREATE INDEX IF NOT EXISTS idx_inv_counts_date ON inventory_counts(counted_at);
CREATE INDEX IF NOT EXISTS idx_inv_counts_template ON inventory_counts(template_id);
)";

}  // namespace

// The two tables the upgrade may rebuild; one text each for the schema statements and the
// rebuild (which creates them under a temporary name).
std::string InventoryCountItemsTable(std::string_view name) {
  // The name is pasted in unquoted, so it must be a plain identifier. `count_id` is a foreign key
  // but `product_id` is not: with its own sku, product name and unit, a counted line can stay when
  // the product is deleted.
  return std::string("CREATE TABLE IF NOT EXISTS ") + std::string(name) + R"( (
  id TEXT PRIMARY KEY,
  count_id TEXT NOT NULL REFERENCES inventory_counts(id),
  product_id TEXT NOT NULL,
  sku TEXT DEFAULT '',
  product_name TEXT DEFAULT '',
  uom TEXT DEFAULT '',
  position INTEGER NOT NULL DEFAULT 0,
  counted_qty REAL NOT NULL DEFAULT 0,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);)";
}

// The CHECK list is built from SurchargeSizes: sizes `a` and `b` would give `size IN ('a', 'b')`.
// The values are not escaped, so none may contain a single quote. SQLite cannot change the CHECK
// of an existing table, so a new size reaches older files only through a rebuild.
std::string IceCreamSurchargesTable(std::string_view name) {
  std::string sizes;
  for (std::string_view s : SurchargeSizes()) {
    if (!sizes.empty()) sizes += ", ";
    sizes += fmt::format("'{}'", s);
  }
  // The first raw string ends just after the opening parenthesis of IN, and the second starts with
  // the two that close IN and CHECK. The key on sku and size allows one price per pair.
  return std::string("CREATE TABLE IF NOT EXISTS ") + std::string(name) + R"( (
  sku TEXT NOT NULL,
  size TEXT NOT NULL CHECK (size IN ()" +
         sizes + R"()),
  price_cents INTEGER NOT NULL DEFAULT 0,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (sku, size)
);)";
}

// The array holds views, not copies, so the two composed texts are static: as plain locals they
// would be gone when the caller reads the span. They are built once, on the first call.
std::span<const std::string_view> MtSchemaStatements() {
  static const std::string surcharges =
      IceCreamSurchargesTable("icecream_surcharges") +
      "\nCREATE INDEX IF NOT EXISTS idx_icecream_surcharges_sku ON icecream_surcharges(sku);";
  // The counts table comes before its items and their index, because SQLite cannot create an index
  // on a table that does not exist yet.
  static const std::string counts =
      std::string(kInventoryCounts) + InventoryCountItemsTable("inventory_count_items") +
      "\nCREATE INDEX IF NOT EXISTS idx_inv_count_items_count ON inventory_count_items(count_id);";
  // The size is written out: one entry too many does not compile, but one too few leaves an empty
  // view at the end. Referenced tables stand before those that refer to them.
  static const std::array<std::string_view, 17> kStatements = {
      kCompanies,      kBranches,        kTerminals, kCashiers,       kCategories, kProducts,
      kModifierGroups, kModifierOptions, kAddons,    kRecipeItems,    kCustomers,  kPromotions,
      kStock,          kPaymentMethods,  surcharges, kCountTemplates, counts,
  };
  return kStatements;
}

// The list decides which sizes the surcharge table accepts. Six come from the domain constants;
// `factor` is spelled out here alone. The array is static, so the returned span stays valid.
std::span<const std::string_view> SurchargeSizes() {
  static constexpr std::array<std::string_view, 7> kSizes = {domain::kSizeSimple,
                                                             domain::kSizeDoble,
                                                             domain::kSizeTriple,
                                                             domain::kSizeMediano,
                                                             domain::kSizeToGoSmall,
                                                             domain::kSizeToGoBig,
                                                             "factor"};
  return kSizes;
}

}  // namespace pos::db
