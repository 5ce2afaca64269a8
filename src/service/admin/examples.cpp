/*
 * Fills the catalogue with sample data for one of three scenarios: a simple product, one with
 * modifier groups, or a composite built from flavours and toppings. SeedExampleProducts picks the
 * scenario. Each one first gets its categories by name, creating those that are not there, then
 * looks for its fixed SKUs before it writes products. The records are built in memory by small
 * helpers from the constant tables and stored together with a stock row. The SKU and the category
 * name are what tie a later run to the rows of an earlier one, so changing either in the tables
 * makes the next run create new rows beside the old.
 */
#include <fmt/core.h>

#include "base/id.h"
#include "base/text.h"
#include "platform/db/conn.h"
#include "service/admin/admin_service.h"

namespace pos::service {

namespace {

// Given only to a category created here; one found by name keeps the order it has.
constexpr int64_t kExampleCategorySort = 500;
constexpr int64_t kExampleStock = 100;

constexpr char kEjemplos[] = "Ejemplos";
constexpr char kSabores[] = "Ejemplo Sabores";
constexpr char kToppings[] = "Ejemplo Toppings";
// Positions in kExampleCategories. The enum and that table must be reordered together, or a
// scenario would put its products in the wrong category.
enum : size_t { kEjemplosIndex, kSaboresIndex, kToppingsIndex };

struct ExampleOption {
  const char* name;
  int64_t price_adjustment;  // hundredths
  bool is_default;
  int64_t sort_order;
};

// The options array has a fixed size and the seeding loop walks all of it. A group with only two
// options would leave a third entry with a null name and zeros, and that entry would be inserted
// too.
struct ExampleGroup {
  const char* name;
  int64_t min_select, max_select, sort_order;
  ExampleOption options[3];
};

// Each group marks one option as default, the one that costs nothing extra. The success text of
// SeedExampleConfigurable says "2 grupos" as a literal, so adding a group here means changing it
// there.
constexpr ExampleGroup kConfigurableGroups[] = {
    {"Tamaño",
     1,
     1,
     1,
     {{"Pequeño", 0, true, 1}, {"Mediano", 50000, false, 2}, {"Grande", 100000, false, 3}}},
    {"Leche",
     0,
     1,
     2,
     {{"Sin leche", 0, true, 1}, {"Almendras", 40000, false, 2}, {"Avena", 40000, false, 3}}},
};

// The SKU is the identity of the row: a product already stored under it is reused and not updated
// from this table.
struct ExampleProduct {
  const char* sku;
  const char* name;
  int64_t price;  // hundredths
  const char* color;
};

// Prices are in hundredths, so 150000 is 1500.00. The closing message of SeedExampleComposite
// states three bases and three toppings as fixed text, so the lengths of this table and the next
// must agree with it.
constexpr ExampleProduct kBases[] = {
    {"EJ-BASE-CHO", "Sabor Chocolate", 150000, "#78350F"},
    {"EJ-BASE-FRU", "Sabor Frutilla", 150000, "#FCA5A5"},
    {"EJ-BASE-VAI", "Sabor Vainilla", 150000, "#FEF3C7"},
};
constexpr ExampleProduct kAddons[] = {
    {"EJ-ADD-MAN", "Maní", 30000, "#A16207"},
    {"EJ-ADD-MAJ", "Salsa Manjar", 40000, "#D97706"},
    {"EJ-ADD-GRA", "Granas de colores", 20000, "#EC4899"},
};

// Builds the record without storing it, so a caller can still add fields first, as the composite
// does with its two category ids. The price comes in as raw hundredths and is wrapped here.
domain::Product ExampleRecord(const std::string& category_id, const char* sku, const char* name,
                              const domain::ProductType& type, int64_t price, const char* color,
                              const Time& now) {
  domain::Product p;
  p.id = NewID();
  p.category_id = category_id;
  p.sku = sku;
  p.name = name;
  p.type = type;
  p.price = money::Amount(price);
  p.color = color;
  p.is_active = true;
  p.created_at = now;
  p.updated_at = now;
  return p;
}

// Both counts start equal. No stock movement is recorded for these units, unlike the initial stock
// of CreateProduct.
domain::Stock ExampleStock(const std::string& product_id, const Time& now) {
  domain::Stock s;
  s.id = NewID();
  s.product_id = product_id;
  s.stock_fisico = kExampleStock;
  s.stock_logico = kExampleStock;
  s.created_at = now;
  s.updated_at = now;
  return s;
}

// The product, then its stock row of 100; the example stands even when the row cannot be
// written.
Status CreateWithStock(domain::ProductRepository& products, domain::StockRepository& stock,
                       const domain::Product& p) {
  // The product goes first because the stock row carries its id; if this fails, no stock is
  // written.
  if (auto st = products.Create(p); !st) return st;
  (void)stock.Upsert(ExampleStock(p.id, p.created_at));
  return Ok();
}

struct ExampleCategory {
  const char* name;
  const char* color;
  const char* icon;
  std::string_view role;
};

// In the order the composite scenario needs them; icons U+1F7E2, U+1F366 and U+1F36B.
constexpr ExampleCategory kExampleCategories[] = {
    {kEjemplos, "#6366F1", "\xF0\x9F\x9F\xA2", ""},
    {kSabores, "#FBBF24", "\xF0\x9F\x8D\xA6", domain::kCategoryRoleCompositionBase},
    {kToppings, "#F472B6", "\xF0\x9F\x8D\xAB", domain::kCategoryRoleCompositionAddon},
};

}  // namespace

// Case and surrounding spaces do not matter: " Simple " runs the simple scenario. An unknown name
// is quoted in the error as it was typed. The db_ check comes first because the SKU lookups and
// modifier inserts use that handle directly and not a repository.
Result<std::string> AdminService::SeedExampleProducts(const std::string& scenario) {
  if (!db_) return Fail("database not configured");
  const std::string kind = text::ToLower(text::TrimSpace(scenario));
  if (kind == "simple") return SeedExampleSimple();
  if (kind == "configurable") return SeedExampleConfigurable();
  if (kind == "composite") return SeedExampleComposite();
  return Fail("escenario desconocido: " + scenario);
}

// Finds or creates. The first category whose name matches, ignoring case, wins, so "EJEMPLOS"
// serves for "Ejemplos". Colour, icon and role count only when a new one is made; a match is
// returned without touching its own values.
Result<std::string> AdminService::EnsureCategoryByName(const std::string& name,
                                                       const std::string& color,
                                                       const std::string& icon,
                                                       const domain::CategoryRole& role) {
  auto all = repos_.categories->GetAll();
  if (!all) return std::unexpected(all.error());
  for (const domain::Category& c : *all) {
    if (text::EqualFold(c.name, name)) return c.id;
  }
  const Time now = Time::Now();
  domain::Category c;
  c.id = NewID();
  c.name = name;
  c.color = color;
  c.icon = icon;
  c.role = role;
  c.sort_order = kExampleCategorySort;
  c.is_active = true;
  c.created_at = now;
  c.updated_at = now;
  if (auto st = repos_.categories->Create(c); !st) return std::unexpected(st.error());
  return c.id;
}

// The index must be one of the enum values above, as it is used on the table without a range
// check.
Result<std::string> AdminService::EnsureExampleCategory(size_t index) {
  const ExampleCategory& c = kExampleCategories[index];
  return EnsureCategoryByName(c.name, c.color, c.icon, std::string(c.role));
}

// True only when a row came back with an id that is not empty; a query that yields no value reads
// as absent.
bool AdminService::ProductExistsBySKU(const std::string& sku) {
  auto id = db_.QueryOne(
      "SELECT id FROM products WHERE sku = ? LIMIT 1", [](db::Row& r) { return r.Text(0); }, sku);
  return id && !id->empty();
}

// Returns the id of the product under this SKU, creating it only when there is none. For a SKU
// already stored, the name, price, colour and category passed in are ignored, so edits a user made
// to an example survive another run.
Result<std::string> AdminService::CreateSimpleProduct(const std::string& category_id,
                                                      const std::string& sku,
                                                      const std::string& name, money::Amount price,
                                                      const std::string& color) {
  if (ProductExistsBySKU(sku)) {
    auto id = db_.QueryOne(
        "SELECT id FROM products WHERE sku = ? LIMIT 1", [](db::Row& r) { return r.Text(0); }, sku);
    return id ? *id : std::string();
  }
  const Time now = Time::Now();
  domain::Product p =
      ExampleRecord(category_id, sku.c_str(), name.c_str(), std::string(domain::kProductTypeSimple),
                    price.Value(), color.c_str(), now);
  if (auto st = CreateWithStock(*repos_.products, *repos_.stock, p); !st) {
    return std::unexpected(st.error());
  }
  return p.id;
}

Result<std::string> AdminService::SeedExampleSimple() {
  auto cat = EnsureExampleCategory(kEjemplosIndex);
  if (!cat) return std::unexpected(cat.error());
  auto id = CreateSimpleProduct(*cat, "EJ-SIMPLE-001", "Ejemplo Bebida 500ml",
                                money::Amount(150000), "#10B981");
  if (!id) return std::unexpected(id.error());
  return std::string("Producto simple creado en categoría 'Ejemplos'");
}

// The category is ensured before the SKU check, so it is restored even when the product is already
// there. An existing product is reported as a normal result, not as an error.
Result<std::string> AdminService::SeedExampleConfigurable() {
  auto cat = EnsureExampleCategory(kEjemplosIndex);
  if (!cat) return std::unexpected(cat.error());
  if (ProductExistsBySKU("EJ-CONFIG-001")) {
    return std::string("Producto configurable ya existe (SKU EJ-CONFIG-001)");
  }
  const Time now = Time::Now();
  domain::Product p =
      ExampleRecord(*cat, "EJ-CONFIG-001", "Ejemplo Café Configurable",
                    std::string(domain::kProductTypeConfigurable), 150000, "#F59E0B", now);
  if (auto st = CreateWithStock(*repos_.products, *repos_.stock, p); !st) {
    return std::unexpected(st.error());
  }

  for (const ExampleGroup& g : kConfigurableGroups) {
    // Made before the insert because the options below refer to the group by this id.
    const std::string group_id = NewID();
    if (auto st =
            db_.Exec("INSERT INTO modifier_groups (id, product_id, name, min_select, "
                     "max_select, sort_order, created_at)\n\t\t\t VALUES (?, ?, ?, ?, ?, ?, ?)",
                     group_id, p.id, g.name, g.min_select, g.max_select, g.sort_order, now);
        !st) {
      return Fail(fmt::format("creando grupo {}", g.name), st.error());
    }
    for (const ExampleOption& o : g.options) {
      // Seven values are bound for eight columns, since is_active is the literal 1 in the SQL. The
      // order also differs from ExampleOption: sort_order is bound before is_default.
      if (auto st = db_.Exec(
              "INSERT INTO modifier_options (id, modifier_group_id, name, price_adjustment, "
              "sort_order, is_default, is_active, created_at)\n\t\t\t\t VALUES (?, ?, ?, ?, ?, ?, "
              "1, ?)",
              NewID(), group_id, o.name, o.price_adjustment, o.sort_order, o.is_default ? 1 : 0,
              now);
          !st) {
        return Fail(fmt::format("creando opción {}", o.name), st.error());
      }
    }
  }
  return std::string(
      "Producto configurable 'Ejemplo Café Configurable' creado con 2 grupos de "
      "modificadores");
}

// Works from the parts to the whole: categories, then flavours and toppings, then the composite.
// Each step reuses what it finds, so a run that stopped halfway can be repeated and goes on from
// there.
Result<std::string> AdminService::SeedExampleComposite() {
  auto ejemplos = EnsureExampleCategory(kEjemplosIndex);
  if (!ejemplos) return std::unexpected(ejemplos.error());
  auto sabores = EnsureExampleCategory(kSaboresIndex);
  if (!sabores) return std::unexpected(sabores.error());
  auto toppings = EnsureExampleCategory(kToppingsIndex);
  if (!toppings) return std::unexpected(toppings.error());

  for (const ExampleProduct& b : kBases) {
    auto id = CreateSimpleProduct(*sabores, b.sku, b.name, money::Amount(b.price), b.color);
    if (!id) return std::unexpected(id.error());
  }
  for (const ExampleProduct& a : kAddons) {
    auto id = CreateSimpleProduct(*toppings, a.sku, a.name, money::Amount(a.price), a.color);
    if (!id) return std::unexpected(id.error());
  }
  // Checked only after the parts, so a flavour or topping deleted since the last run comes back
  // even when the composite itself still exists.
  if (ProductExistsBySKU("EJ-COMP-001")) {
    return std::string("Producto compuesto ya existe (SKU EJ-COMP-001)");
  }
  const Time now = Time::Now();
  domain::Product p =
      ExampleRecord(*ejemplos, "EJ-COMP-001", "Ejemplo Vaso Doble (compuesto)",
                    std::string(domain::kProductTypeComposite), 50000, "#A855F7", now);
  // The composite refers to its parts by category, not by product, which is why both category ids
  // must be known before it is stored.
  p.base_cat_id = *sabores;
  p.addon_cat_id = *toppings;
  if (auto st = CreateWithStock(*repos_.products, *repos_.stock, p); !st) {
    return std::unexpected(st.error());
  }
  return std::string(
      "Producto compuesto 'Ejemplo Vaso Doble' creado con 3 sabores base y 3 "
      "toppings");
}

}  // namespace pos::service
