#pragma once
// The read-only catalogue of the selling screen and the JSON API. Every read goes straight to
// one repository and comes back unchanged, errors included (an unknown id gives the storage
// layer's no-row error), so callers can tell "not found" from a failure.
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "domain/catalog.h"
#include "domain/repositories.h"

namespace pos::service {

struct ModifierGroupWithOptions {
  domain::ModifierGroup Group;
  std::vector<domain::ModifierOption> Options;  // active options by sort order
};

// One product with its modifier groups (in group order) and its active add-ons.
struct ProductWithDetails {
  domain::Product Product;
  std::vector<ModifierGroupWithOptions> ModifierGroups;
  std::vector<domain::Addon> Addons;
};

// A product switched off is not sold, whatever screen still shows it: refused when added to a
// cart or chosen for a preparation with "Producto no disponible: " and its name. Lines already
// in a cart keep what they had.
Status CheckSellable(const domain::Product& product);

class CatalogService {
 public:
  CatalogService(std::shared_ptr<domain::ProductRepository> products,
                 std::shared_ptr<domain::CategoryRepository> categories,
                 std::shared_ptr<domain::ModifierRepository> modifiers);

  Result<std::vector<domain::Category>> ListCategories();  // active
  Result<domain::Category> GetCategory(const std::string& id);
  Result<std::vector<domain::Product>> ListProducts();                      // active
  Result<domain::Product> GetProduct(const std::string& id);                // active or not
  Result<domain::Product> GetProductByBarcode(const std::string& barcode);  // active
  // Active or not: a switched-off product's code is told apart from an unknown one.
  Result<domain::Product> GetProductByBarcodeIncludingInactive(const std::string& barcode);
  Result<std::vector<domain::Product>> SearchProducts(const std::string& text);  // at most 50
  Result<std::vector<domain::Product>> GetProductsByCategory(const std::string& category_id);
  // Pages of ListProducts and GetProductsByCategory: at most `limit` from `offset` on.
  Result<std::vector<domain::Product>> ListProductsPage(int64_t offset, int64_t limit);
  Result<std::vector<domain::Product>> GetProductsByCategoryPage(const std::string& category_id,
                                                                 int64_t offset, int64_t limit);
  // The product, its groups with their options, its add-ons; the first failing read ends the
  // call with that read's error and no partial result.
  Result<ProductWithDetails> GetProductWithDetails(const std::string& id);

  // The screens also reach the repositories held here.
  const std::shared_ptr<domain::ProductRepository>& Products() const { return products_; }
  const std::shared_ptr<domain::CategoryRepository>& Categories() const { return categories_; }

 private:
  std::shared_ptr<domain::ProductRepository> products_;
  std::shared_ptr<domain::CategoryRepository> categories_;
  std::shared_ptr<domain::ModifierRepository> modifiers_;
};

}  // namespace pos::service
