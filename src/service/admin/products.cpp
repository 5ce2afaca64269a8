/*
 * Creates, imports, prices, moves and deletes products, and makes the categories they need. New
 * records get their id and timestamps here, and a sale check runs before a product is created or
 * repriced. Changes to a stored product load the whole record, alter a few fields and write it all
 * back through the repository. Deletion and the lookup by code use SQL on db_ instead, while sales
 * are counted through tx_db_. Two fallback categories, one for imports and one for products
 * without a category, are found by name and created when first needed.
 */
#include "base/id.h"
#include "base/log.h"
#include "base/text.h"
#include "core/checkout/held_figures.h"
#include "core/checkout/till_writes.h"
#include "domain/errors.h"
#include "domain/record_texts.h"
#include "platform/db/conn.h"
#include "service/admin/admin_service.h"

namespace pos::service {

namespace {

// These looks and sort positions apply only when a fallback category is created; one already
// stored keeps its own.
constexpr std::string_view kImportCategoryColor = "#6366F1";
constexpr std::string_view kImportCategoryIcon = "\xF0\x9F\x93\xA6";  // U+1F4E6
constexpr int64_t kImportCategorySort = 999;
constexpr std::string_view kUncategorizedColor = "#64748B";
constexpr int64_t kUncategorizedSort = 9999;

// Everything of one product, children first, in the order the foreign keys need.
constexpr std::string_view kHardDeleteStatements[] = {
    "DELETE FROM stock WHERE product_id = ?",
    "DELETE FROM recipe_items WHERE product_id = ?",
    "DELETE FROM addons WHERE product_id = ?",
    "DELETE FROM modifier_options WHERE modifier_group_id IN (SELECT id FROM modifier_groups "
    "WHERE product_id = ?)",
    "DELETE FROM modifier_groups WHERE product_id = ?",
    "DELETE FROM products WHERE id = ?",
};

// Only a test: callers go on with the id untrimmed, so " 12 " passes and is then looked up with
// its spaces.
bool IsBlank(const std::string& s) {
  return text::TrimSpace(s).empty();
}

// A record the form names that is not stored is named for the user (the no-row error stays its
// cause); any other failure is returned as it is.
std::unexpected<Error> NotStored(const Error& err, std::string_view what, const std::string& id) {
  if (!err.Is(domain::ErrNoRows())) return std::unexpected(err);
  return Fail(Error(std::string(what) + " \"" + id + "\" no existe", err));
}

// Builds an active category without storing it; the caller must pass it to the repository. The
// texts are taken by value and moved in, so callers hand over temporaries.
domain::Category NewCategory(std::string name, std::string color, std::string icon,
                             int64_t sort_order, domain::CategoryRole role) {
  const Time now = Time::Now();
  domain::Category c;
  c.id = NewID();
  c.name = std::move(name);
  c.color = std::move(color);
  c.icon = std::move(icon);
  c.sort_order = sort_order;
  c.role = std::move(role);
  c.is_active = true;
  c.created_at = now;
  c.updated_at = now;
  return c;
}

}  // namespace

// The product is also an output: the new id, the timestamps and any defaults are written into the
// caller's object. All checks come before the first write, so refused input stores nothing.
// is_active is left as the caller set it, unlike in CreateCategory.
Status AdminService::CreateProduct(domain::Product& product, int64_t initial_quantity) {
  if (auto st = domain::NormalizeTexts(product); !st) return st;
  // A product the till could not sell as it writes its sales never comes in.
  if (auto st = checkout::CheckSoldProduct(product); !st) return st;
  // Stock as every restore bounds it; the till never keeps less than nothing.
  if (auto st = checkout::CheckHeldUnits(static_cast<long double>(initial_quantity)); !st) {
    // Wrapped again so that the user sees which figure was refused, and so that the error counts
    // as a refusal.
    return Fail(Error("Stock inicial: " + st.error().Message(), domain::ErrRefused()));
  }
  const Time now = Time::Now();
  product.id = NewID();
  product.created_at = now;
  product.updated_at = now;
  // Colour and type get a default only when empty; what the caller chose stays.
  if (product.color.empty()) product.color = std::string(kDefaultProductColor);
  if (product.type.empty()) product.type = std::string(domain::kProductTypeSimple);
  if (auto st = repos_.products->Create(product); !st) return st;

  domain::Stock stock;
  stock.id = NewID();
  stock.product_id = product.id;
  stock.stock_fisico = initial_quantity;
  stock.stock_logico = initial_quantity;
  stock.created_at = now;
  stock.updated_at = now;
  if (auto st = repos_.stock->Upsert(stock); !st) return st;
  // Zero units still get a stock row, but no movement. With 12 units, a movement of 12 is recorded
  // against the new stock row.
  if (initial_quantity <= 0) return Ok();
  return RecordHistory(stock.id, product.id, std::string(domain::kStockMovementInitial),
                       initial_quantity, 0, initial_quantity, initial_quantity, "", "",
                       "Stock inicial");
}

// Removes a product for good, and only when neither sales nor stock history mention it. The counts
// come before the transaction, so the usual refusals cost no writes.
Status AdminService::HardDeleteProduct(const std::string& id) {
  if (!db_) return Fail("database not configured");
  if (IsBlank(id)) return Fail("producto requerido");
  // Sales are counted through a handle of their own, and no delete statement below touches
  // sale_items, so this count is what keeps a sold product from being removed. It runs only when
  // that handle is set.
  if (tx_db_) {
    auto sold = tx_db_.QueryInt("SELECT COUNT(*) FROM sale_items WHERE product_id = ?", id);
    if (!sold) return std::unexpected(sold.error());
    if (*sold > 0) return Fail("no se puede eliminar: el producto tiene ventas registradas");
  }
  auto moved = db_.QueryInt("SELECT COUNT(*) FROM stock_history WHERE product_id = ?", id);
  if (!moved) return std::unexpected(moved.error());
  if (*moved > 0) return Fail("no se puede eliminar: el producto tiene historial de stock");

  // The transaction and all the deletes must use this one connection, or the deletes would fall
  // outside it. Being declared before tx, the lease is destroyed after it, so a rollback still has
  // its connection.
  auto lease = db_.Acquire();
  if (!lease) return std::unexpected(lease.error());
  auto tx = (*lease)->Begin();
  if (!tx) return std::unexpected(tx.error());
  int64_t removed = 0;
  for (std::string_view sql : kHardDeleteStatements) {
    auto n = (*lease)->ExecChanges(sql, id);
    if (!n && db::IsForeignKeyViolation(n.error())) {
      // A count template (or another row) still lists it: named for the user, logged as is.
      log::Printf("[admin] eliminando producto {}: {}", id, n.error().Message());
      return Fail(
          "no se puede eliminar: el producto está en una plantilla de conteo u otro registro");
    }
    if (!n) return std::unexpected(n.error());  // the transaction rolls back on the way out
    // Overwritten on each pass, so after the loop it holds the count of the last statement, the
    // one on products. With one stock row and two recipe items the values run 1, 2, 0, 0, 0, 1.
    // That statement must stay last in the list for the check below to mean anything.
    removed = *n;
  }
  // Returning without Commit also undoes any child rows deleted for an id that has no product.
  if (removed == 0) return Fail("producto no encontrado");
  return tx->Commit();
}

// The same code is bound twice, once for the SKU and once for the barcode. An empty string means
// that no id was obtained, and CreateSAPProduct then goes on to create the product.
std::string AdminService::ProductIDByCode(const std::string& code) {
  auto id = db_.QueryOne(
      "SELECT id FROM products WHERE sku = ? OR barcode = ? LIMIT 1",
      [](db::Row& r) { return r.Text(0); }, code, code);
  return id ? *id : std::string();
}

// Creates or refreshes a product by its code. On a match, SKU, name and price are overwritten and
// the product is made active, while barcode, type, colour and category are filled only if empty.
// For example, code "7791" matching a product with SKU "A1" and barcode "7791" changes its SKU to
// "7791" and leaves the barcode.
Result<domain::Product> AdminService::CreateSAPProduct(const std::string& raw_code,
                                                       const std::string& raw_name,
                                                       money::Amount price) {
  const std::string code = text::Trim(raw_code);
  if (code.empty() || text::Trim(raw_name).empty()) return Fail("codigo y nombre son obligatorios");
  // Serves as a check only: the trimmed code itself is searched and stored. The name, in contrast,
  // is stored in the form StoredText returns.
  auto sku = domain::StoredText("products", "sku", code);
  if (!sku) return std::unexpected(sku.error());
  // The ERP's item name is a product name like any other.
  auto normal = domain::StoredText("products", "name", raw_name);
  if (!normal) return std::unexpected(normal.error());
  const std::string name = *std::move(normal);
  if (!db_) return Fail("database not configured");

  if (const std::string found = ProductIDByCode(code); !found.empty()) {
    auto p = repos_.products->GetByID(found);
    if (!p) return std::unexpected(p.error());
    p->sku = code;
    if (p->barcode.empty()) p->barcode = code;
    p->name = name;
    p->price = price;
    p->is_active = true;
    // Runs on the changed copy before anything is written, so a refused price leaves both the
    // stored product and the category list as they were.
    if (auto st = checkout::CheckSoldProduct(*p); !st) return std::unexpected(st.error());
    if (p->type.empty()) p->type = std::string(domain::kProductTypeSimple);
    if (p->color.empty()) p->color = std::string(kDefaultProductColor);
    if (p->category_id.empty()) {
      auto cat = EnsureImportCategory();
      if (!cat) return std::unexpected(cat.error());
      p->category_id = *cat;
    }
    if (auto st = repos_.products->Update(*p); !st) return std::unexpected(st.error());
    return p;
  }

  // A throwaway record with just the name and price, so that the check can run before
  // EnsureImportCategory, which may write. A refused item thus leaves no new category behind.
  domain::Product priced;
  priced.name = name;
  priced.price = price;
  if (auto st = checkout::CheckSoldProduct(priced); !st) return std::unexpected(st.error());
  auto cat = EnsureImportCategory();
  if (!cat) return std::unexpected(cat.error());
  const Time now = Time::Now();
  domain::Product p;
  p.id = NewID();
  p.category_id = *cat;
  p.sku = code;
  p.barcode = code;
  p.name = name;
  p.price = price;
  p.type = std::string(domain::kProductTypeSimple);
  p.color = std::string(kDefaultProductColor);
  p.is_active = true;
  p.created_at = now;
  p.updated_at = now;
  if (auto st = repos_.products->Create(p); !st) return std::unexpected(st.error());
  // No quantity is set, so the row keeps the defaults of Stock, and no movement is recorded.
  domain::Stock stock;
  stock.id = NewID();
  stock.product_id = p.id;
  stock.created_at = now;
  stock.updated_at = now;
  (void)repos_.stock->Upsert(stock);  // the copy stands without its stock row
  return p;
}

// The name is compared ignoring case but not surrounding spaces, unlike in
// EnsureUncategorizedCategory. When several match, the first in the list is used.
Result<std::string> AdminService::EnsureImportCategory() {
  auto all = repos_.categories->GetAll();
  if (!all) return std::unexpected(all.error());
  for (const domain::Category& c : *all) {
    if (text::EqualFold(c.name, kImportCategoryName)) return c.id;
  }
  domain::Category c =
      NewCategory(std::string(kImportCategoryName), std::string(kImportCategoryColor),
                  std::string(kImportCategoryIcon), kImportCategorySort, "");
  if (auto st = repos_.categories->Create(c); !st) return std::unexpected(st.error());
  return c.id;
}

// Accepts the name with or without its accent, in any case and with spaces around it, so " SIN
// CATEGORIA " is reused instead of getting a twin beside it.
Result<std::string> AdminService::EnsureUncategorizedCategory() {
  auto all = repos_.categories->GetAll();
  if (!all) return std::unexpected(all.error());
  for (const domain::Category& c : *all) {
    const std::string_view name = text::TrimSpace(c.name);
    if (text::EqualFold(name, "Sin categoria") || text::EqualFold(name, "Sin categoría")) {
      return c.id;
    }
  }
  domain::Category c = NewCategory(std::string(kUncategorizedName),
                                   std::string(kUncategorizedColor), "", kUncategorizedSort, "");
  if (auto st = repos_.categories->Create(c); !st) return std::unexpected(st.error());
  return c.id;
}

// Moves the product to the uncategorized category. An empty category_id skips the membership
// check; otherwise it must be the product's present category, so a request based on an outdated
// one is refused.
Status AdminService::RemoveProductFromCategory(const std::string& product_id,
                                               const std::string& category_id) {
  if (IsBlank(product_id)) return Fail("producto requerido");
  auto p = repos_.products->GetByID(product_id);
  if (!p) return NotStored(p.error(), "El producto", product_id);
  if (!category_id.empty() && category_id != p->category_id) {
    return Fail("el producto no pertenece a la categoria seleccionada");
  }
  // Ensured only after the checks, so a refused request does not create the category.
  auto fallback = EnsureUncategorizedCategory();
  if (!fallback) return std::unexpected(fallback.error());
  if (p->category_id == *fallback) return Ok();
  p->category_id = *fallback;
  return repos_.products->Update(*p);
}

// The category is checked before the product, so when both are missing the error names the
// category. A product already in it succeeds without a write.
Status AdminService::AssignProductToCategory(const std::string& product_id,
                                             const std::string& category_id) {
  if (IsBlank(product_id)) return Fail("producto requerido");
  if (IsBlank(category_id)) return Fail("categoria requerida");
  auto cat = repos_.categories->GetByID(category_id);
  if (!cat) return NotStored(cat.error(), "La categoría", category_id);
  if (!cat->is_active) return Fail("la categoria no esta activa");
  auto p = repos_.products->GetByID(product_id);
  if (!p) return NotStored(p.error(), "El producto", product_id);
  if (p->category_id == category_id) return Ok();
  p->category_id = category_id;
  // Zero counts as "not set" and takes the general order: with sort_order 7, a 0 becomes 7. A 3
  // set for the former category stays 3 in the new one.
  if (p->category_sort_order == 0) p->category_sort_order = p->sort_order;
  return repos_.products->Update(*p);
}

// The order is stored as given, with no range check and no shifting of the other products. A 0 is
// allowed, but AssignProductToCategory will later treat it as not set.
Status AdminService::UpdateProductCategorySortOrder(const std::string& product_id,
                                                    const std::string& category_id, int64_t order) {
  if (IsBlank(product_id)) return Fail("producto requerido");
  auto p = repos_.products->GetByID(product_id);
  if (!p) return NotStored(p.error(), "El producto", product_id);
  if (!category_id.empty() && category_id != p->category_id) {
    return Fail("el producto no pertenece a la categoria seleccionada");
  }
  p->category_sort_order = order;
  return repos_.products->Update(*p);
}

// Both figures are replaced, so a caller changing just the price must pass the present cost again.
// The check sees the product with its new figures, and nothing is written if it fails.
Status AdminService::UpdatePrice(const std::string& product_id, money::Amount price,
                                 money::Amount cost) {
  auto p = repos_.products->GetByID(product_id);
  if (!p) return std::unexpected(p.error());
  p->price = price;
  p->cost = cost;
  if (auto st = checkout::CheckSoldProduct(*p); !st) return st;
  return repos_.products->Update(*p);
}

// The id, timestamps and active flag are overwritten in the caller's object, whatever it held. The
// sort order and role are stored as the caller set them.
Status AdminService::CreateCategory(domain::Category& category) {
  if (auto st = domain::NormalizeTexts(category); !st) return st;
  const Time now = Time::Now();
  category.id = NewID();
  category.created_at = now;
  category.updated_at = now;
  category.is_active = true;
  if (category.color.empty()) category.color = std::string(kDefaultCategoryColor);
  return repos_.categories->Create(category);
}

}  // namespace pos::service
