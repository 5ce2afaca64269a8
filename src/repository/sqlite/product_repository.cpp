#include "repository/sqlite/product_repository.h"

#include "base/fold.h"
#include "base/text.h"
#include "base/time.h"
#include "domain/base_bars.h"
#include "platform/db/conn.h"
#include "repository/sqlite/like_pattern.h"
#include "repository/sqlite/write_refusals.h"

namespace pos::sqlite {

namespace {

using domain::Product;

constexpr std::string_view kSelect =
    "SELECT p.id, p.category_id, p.sku, p.barcode, p.name, p.description, "
    "COALESCE(p.uom, '') AS uom, p.price, p.cost, p.tax_rate, p.type, p.image_url, "
    "COALESCE(c.color, p.color) AS color, p.sort_order, "
    "COALESCE(p.category_sort_order, 0) AS category_sort_order, "
    "COALESCE(p.base_bar_units, 0) AS base_bar_units, "
    "COALESCE(p.helado_size, '') AS helado_size, COALESCE(p.helado_tipo, '') AS helado_tipo, "
    "p.is_active, p.composite_base_cat_id, p.composite_addon_cat_id, p.created_at, "
    "p.updated_at "
    "FROM products p LEFT JOIN categories c ON c.id = p.category_id ";

// Columns declared NOT NULL are read strictly; the others read NULL as "", 0 or the zero time
// (rows brought in by imports and restores may hold NULLs there).
Product ScanProduct(db::Row& r) {
  Product p;
  p.id = r.Text(0);
  p.category_id = r.Text(1);
  p.sku = r.Text(2);
  p.barcode = r.TextOrEmpty(3);
  p.name = r.Text(4);
  p.description = r.TextOrEmpty(5);
  p.uom = r.TextOrEmpty(6);
  p.price = r.Money(7);
  p.cost = r.MoneyOrZero(8);
  p.tax_rate = r.IntOrZero(9);
  p.type = r.Text(10);
  p.image_url = r.TextOrEmpty(11);
  p.color = r.TextOrEmpty(12);
  p.sort_order = r.IntOrZero(13);
  p.category_sort_order = r.IntOrZero(14);
  p.base_bar_units = r.IntOrZero(15);
  p.ice_cream_size = r.TextOrEmpty(16);
  p.ice_cream_type = r.TextOrEmpty(17);
  p.is_active = r.FlagOrFalse(18);
  p.base_cat_id = r.Text(19);
  p.addon_cat_id = r.Text(20);
  p.created_at = r.TimestampOrZero(21);
  p.updated_at = r.TimestampOrZero(22);
  // Composites stored without bars take the default of their name; the row is left alone.
  if (p.type == domain::kProductTypeComposite && p.base_bar_units <= 0)
    p.base_bar_units = domain::DefaultBaseBarUnitsForProductName(p.name);
  return p;
}

Result<Product> One(const db::MtDB& db, std::string_view where, const std::string& arg) {
  // A missing row is the storage layer's no-row error (domain::ErrNoRows()), unchanged.
  return db.QueryOne(std::string(kSelect) + std::string(where), ScanProduct, arg);
}

// kSelect with the products read in name order, whatever the planner would guess.
constexpr std::string_view kFromProducts = "FROM products p ";
std::string SelectInNameOrder() {
  std::string select(kSelect);
  select.replace(select.find(kFromProducts), kFromProducts.size(),
                 "FROM products p INDEXED BY idx_products_name ");
  return select;
}

template <class... A>
Result<std::vector<Product>> ListFrom(const db::MtDB& db, std::string_view context,
                                      std::string_view select, std::string_view tail,
                                      const A&... args) {
  const std::string sql = std::string(select) + std::string(tail);
  return db.WithConn([&](db::Conn& c) -> Result<std::vector<Product>> {
    // Only a failure to prepare the statement is wrapped; failures met while stepping through
    // the rows or reading one are returned as they are.
    auto st = c.Query(sql, args...);
    if (!st) return Fail(context, st.error());
    std::vector<Product> out;
    for (;;) {
      auto more = st->Step();
      if (!more) return std::unexpected(more.error());
      if (!*more) return out;
      db::Row row = st->CurrentRow();
      Product p = ScanProduct(row);
      if (!row.Ok()) return std::unexpected(row.Status().error());
      out.push_back(std::move(p));
    }
  });
}

template <class... A>
Result<std::vector<Product>> List(const db::MtDB& db, std::string_view context,
                                  std::string_view tail, const A&... args) {
  return ListFrom(db, context, kSelect, tail, args...);
}

}  // namespace

// The rowid ends each order so that ties come out the same way in a whole list and in its
// pages; the indexes on (is_active, sort_order, name) and (category_id, is_active,
// category_sort_order, sort_order, name) give these orders without sorting.
constexpr std::string_view kActiveOrder =
    "WHERE p.is_active = 1 ORDER BY p.sort_order, p.name, p.rowid";
constexpr std::string_view kCategoryOrder =
    "WHERE p.category_id = ? AND p.is_active = 1 "
    "ORDER BY p.category_sort_order, p.sort_order, p.name, p.rowid";
constexpr std::string_view kPage = " LIMIT ? OFFSET ?";

Result<std::vector<Product>> ProductRepository::GetAll() {
  return List(db_, "querying products", kActiveOrder);
}

Result<std::vector<Product>> ProductRepository::GetAllPage(int64_t offset, int64_t limit) {
  return List(db_, "querying products", std::string(kActiveOrder) + std::string(kPage), limit,
              offset < 0 ? 0 : offset);
}

Result<std::vector<Product>> ProductRepository::GetAllIncludingInactive() {
  return List(db_, "querying all products", "ORDER BY p.sort_order, p.name");
}

Result<Product> ProductRepository::GetByID(const std::string& id) {
  return One(db_, "WHERE p.id = ?", id);
}

Result<Product> ProductRepository::GetByBarcode(const std::string& barcode) {
  return One(db_, "WHERE p.barcode = ? AND p.is_active = 1", barcode);
}

Result<Product> ProductRepository::GetByBarcodeIncludingInactive(const std::string& barcode) {
  return One(db_, "WHERE p.barcode = ? ORDER BY p.is_active DESC, p.rowid LIMIT 1", barcode);
}

Result<std::vector<Product>> ProductRepository::GetByCategory(const std::string& category_id) {
  return List(db_, "querying products by category", kCategoryOrder, category_id);
}

Result<std::vector<Product>> ProductRepository::GetByCategoryPage(const std::string& category_id,
                                                                  int64_t offset, int64_t limit) {
  return List(db_, "querying products by category",
              std::string(kCategoryOrder) + std::string(kPage), category_id, limit,
              offset < 0 ? 0 : offset);
}

namespace {

// Up to this many candidates, reading and sorting them all is cheapest (a word common to a
// whole family of products, e.g. every "Helado", is one such set: walking the names up to that
// family costs more); beyond it the candidates are dense enough that walking the products in
// name order, each looked up among the candidates, reaches 50 matches sooner.
constexpr int64_t kMaxSearchCandidates = 6000;

// The typed text as one phrase of the search index: its trigrams in a row, nothing read as
// index syntax.
std::string SearchPhrase(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Case and accents are ignored: what is typed is folded (text::Fold) and compared with the
// products' folded names, SKUs and barcodes.
Result<std::vector<Product>> ProductRepository::Search(const std::string& text) {
  const std::string folded = text::Fold(text);
  constexpr std::string_view kOrder = " ORDER BY p.name, p.rowid LIMIT 50";
  // The index holds the trigrams of the folded columns, so a phrase of them is the search
  // itself; shorter text is looked for row by row.
  if (text::RuneCount(folded) >= 3) {
    const std::string phrase = SearchPhrase(folded);
    auto candidates = db_.QueryInt(
        "SELECT COUNT(*) FROM (SELECT rowid FROM products_search WHERE products_search MATCH ? "
        "LIMIT ?)",
        phrase, kMaxSearchCandidates + 1);
    if (!candidates) return Fail("searching products", candidates.error());
    constexpr std::string_view kCandidates =
        "rowid IN (SELECT rowid FROM products_search WHERE products_search MATCH ?)";
    // Few candidates are read by rowid and sorted on their names alone, and only the first 50
    // read whole: the unary plus keeps the planner from walking every active product through
    // the is_active index and probing the candidates for each.
    if (*candidates <= kMaxSearchCandidates) {
      return List(db_, "searching products",
                  "WHERE p.rowid IN (SELECT q.rowid FROM products q WHERE q." +
                      std::string(kCandidates) +
                      " AND +q.is_active = 1 ORDER BY q.name, q.rowid LIMIT 50) ORDER BY p.name, "
                      "p.rowid",
                  phrase);
    }
    static const std::string in_name_order = SelectInNameOrder();
    return ListFrom(
        db_, "searching products", in_name_order,
        "WHERE p." + std::string(kCandidates) + " AND p.is_active = 1" + std::string(kOrder),
        phrase);
  }
  const std::string glob = FoldedGlobPattern(folded);
  return List(db_, "searching products",
              "WHERE p.is_active = 1 AND (p.name GLOB ? OR p.sku GLOB ? OR p.barcode GLOB ?)" +
                  std::string(kOrder),
              glob, glob, glob);
}

namespace {

// A product's only reference is its category: the one the form sent is named.
Status ProductWritten(Status st, const Product& p, std::string_view what) {
  const std::string missing = p.category_id.empty()
                                  ? std::string("La categoría es obligatoria")
                                  : "La categoría \"" + p.category_id + "\" no existe";
  return WordRefusal(std::move(st), {.what = what, .missing = missing, .taken = {}});
}

}  // namespace

Status ProductRepository::Create(const Product& p) {
  return ProductWritten(
      db_.Exec(
          "INSERT INTO products (id, category_id, sku, barcode, name, description, uom, price, "
          "cost, "
          "tax_rate, type, image_url, color, sort_order, category_sort_order, base_bar_units, "
          "helado_size, helado_tipo, is_active, composite_base_cat_id, composite_addon_cat_id, "
          "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
          "?, "
          "?, ?, ?, ?)",
          p.id, p.category_id, p.sku, p.barcode, p.name, p.description, p.uom, p.price, p.cost,
          p.tax_rate, p.type, p.image_url, p.color, p.sort_order, p.category_sort_order,
          p.base_bar_units, p.ice_cream_size, p.ice_cream_type, p.is_active, p.base_cat_id,
          p.addon_cat_id, p.created_at, p.updated_at),
      p, "creando producto");
}

Status ProductRepository::Update(const Product& p) {
  const Time now = Time::Now();
  return ProductWritten(
      db_.Exec(
          "UPDATE products SET category_id = ?, sku = ?, barcode = ?, name = ?, description = ?, "
          "uom = ?, price = ?, cost = ?, tax_rate = ?, type = ?, image_url = ?, color = ?, "
          "sort_order = ?, category_sort_order = ?, base_bar_units = ?, helado_size = ?, "
          "helado_tipo = ?, is_active = ?, composite_base_cat_id = ?, composite_addon_cat_id = ?, "
          "updated_at = ? WHERE id = ?",
          p.category_id, p.sku, p.barcode, p.name, p.description, p.uom, p.price, p.cost,
          p.tax_rate, p.type, p.image_url, p.color, p.sort_order, p.category_sort_order,
          p.base_bar_units, p.ice_cream_size, p.ice_cream_type, p.is_active, p.base_cat_id,
          p.addon_cat_id, now, p.id),
      p, "actualizando producto");
}

Status ProductRepository::Delete(const std::string& id) {
  return db_.Exec("UPDATE products SET is_active = 0, updated_at = ? WHERE id = ?", Time::Now(),
                  id);
}

}  // namespace pos::sqlite
