/*
 * Serves products, categories and modifiers from vectors that a test can fill directly. Product
 * listings pass a filter and an ordering to Select, and modifier reads pass a filter to Pick; both
 * templates lock, check for the injected error, copy the matches and sort the copies. Callers
 * therefore get their own rows, and changing them does not touch the store. Writes and reads by id
 * use the FakeStore helpers.
 */
#pragma once
// In-memory product, category and modifier repositories. Orderings follow the database ones;
// the product colour is stored as given (no category colour is joined).
#include <tuple>

#include "domain/fakes/fake_store.h"
#include "domain/repositories.h"

namespace pos::domain::fakes {

class FakeProductRepository : public ProductRepository, public FakeStore {
 public:
  std::vector<Product> rows;  // seed directly before the test runs

  Status Create(const Product& p) override { return Insert(rows, p); }
  Status Delete(const std::string& id) override { return Deactivate(rows, id); }
  Result<std::vector<Product>> GetAll() override {
    return Select([](const Product& p) { return p.is_active; }, BySortThenName);
  }
  Result<std::vector<Product>> GetAllIncludingInactive() override {
    return Select([](const Product&) { return true; }, BySortThenName);
  }
  Result<Product> GetByBarcode(const std::string& barcode) override {
    // When several active products share a barcode, the lowest sort order wins, then the name,
    // because front() is taken after sorting.
    auto found = Select([&](const Product& p) { return p.is_active && p.barcode == barcode; },
                        BySortThenName);
    // The injected error has to be passed on before the empty check, so that a storage failure is
    // not mistaken for a missing product.
    if (!found) return Fail(found.error());
    if (found->empty()) return Fail(ErrNoRows());
    return found->front();
  }
  Result<std::vector<Product>> GetByCategory(const std::string& category_id) override {
    return Select([&](const Product& p) { return p.is_active && p.category_id == category_id; },
                  [](const Product& a, const Product& b) {
                    // The category's order decides first: a product at (1, 9) comes before one at
                    // (2, 1), and the name only breaks full ties.
                    return std::tie(a.category_sort_order, a.sort_order, a.name) <
                           std::tie(b.category_sort_order, b.sort_order, b.name);
                  });
  }
  Result<Product> GetByID(const std::string& id) override { return Lookup(rows, id); }
  Result<std::vector<Product>> Search(const std::string& text) override {
    auto found = Select(
        [&](const Product& p) {
          // One matching field out of name, SKU and barcode is enough. An empty text is found in
          // any value, so it selects the active products.
          return p.is_active && (FoldedContains(p.name, text) || FoldedContains(p.sku, text) ||
                                 FoldedContains(p.barcode, text));
        },
        [](const Product& a, const Product& b) { return a.name < b.name; });
    // The cut comes after the sort, so 60 matches give the first 50 by name, not the first 50
    // stored. A failed result skips it and is returned as it is.
    if (found && found->size() > 50) found->resize(50);
    return found;
  }
  Status Update(const Product& p) override { return Overwrite(rows, p); }

 private:
  static bool BySortThenName(const Product& a, const Product& b) {
    return std::tie(a.sort_order, a.name) < std::tie(b.sort_order, b.name);
  }
  // The filter runs with mu_ held, so it must not call back into a method that locks. Both
  // callables are used before Select returns, which is why the callers may capture their arguments
  // by reference.
  template <class Keep, class Less>
  Result<std::vector<Product>> Select(Keep keep, Less less) {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    std::vector<Product> out;
    for (const auto& r : rows) {
      if (keep(r)) out.push_back(r);
    }
    // Products that compare equal keep the order in which they were stored.
    std::stable_sort(out.begin(), out.end(), less);
    return out;
  }
};

class FakeCategoryRepository : public CategoryRepository, public FakeStore {
 public:
  std::vector<Category> rows;

  Status Create(const Category& c) override { return Insert(rows, c); }
  Status Delete(const std::string& id) override { return Deactivate(rows, id); }
  Result<std::vector<Category>> GetAll() override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    std::vector<Category> out;
    for (const auto& r : rows) {
      if (r.is_active) out.push_back(r);
    }
    // Sort order first, then name: (1, "B") precedes (2, "A").
    std::stable_sort(out.begin(), out.end(), [](const Category& a, const Category& b) {
      return std::tie(a.sort_order, a.name) < std::tie(b.sort_order, b.name);
    });
    return out;
  }
  Result<Category> GetByID(const std::string& id) override { return Lookup(rows, id); }
  Status Update(const Category& c) override { return Overwrite(rows, c); }
};

// Has no write methods, so a test fills the three vectors itself. They are linked by ids alone:
// options point to a group, and groups and add-ons point to a product.
class FakeModifierRepository : public ModifierRepository, public FakeStore {
 public:
  std::vector<ModifierGroup> groups;
  std::vector<ModifierOption> options;
  std::vector<Addon> addons;

  Result<std::vector<Addon>> GetAddonsByProduct(const std::string& product_id) override {
    return Pick(addons, [&](const Addon& a) { return a.is_active && a.product_id == product_id; });
  }
  Result<std::vector<ModifierGroup>> GetGroupsByProduct(const std::string& product_id) override {
    // Groups are selected by product only; the active flag is tested for add-ons and options.
    return Pick(groups, [&](const ModifierGroup& g) { return g.product_id == product_id; });
  }
  Result<std::vector<ModifierOption>> GetOptionsByGroup(const std::string& group_id) override {
    return Pick(options, [&](const ModifierOption& o) {
      return o.is_active && o.modifier_group_id == group_id;
    });
  }

 private:
  // Works for any record with a sort_order member. No match gives an empty list, not an error.
  template <class T, class Keep>
  Result<std::vector<T>> Pick(const std::vector<T>& all, Keep keep) {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    std::vector<T> out;
    for (const auto& r : all) {
      if (keep(r)) out.push_back(r);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const T& a, const T& b) { return a.sort_order < b.sort_order; });
    return out;
  }
};

}  // namespace pos::domain::fakes
