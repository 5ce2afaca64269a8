/*
 * Serves catalogue reads by passing each call to the product, category or modifier repository and
 * returning its result. GetProductWithDetails is the exception: it joins several reads into one
 * record. The service keeps no state besides the three repository pointers, which the methods use
 * without a null test, so all three must be set.
 */
#include "service/catalog/catalog_service.h"

#include <utility>

namespace pos::service {

CatalogService::CatalogService(std::shared_ptr<domain::ProductRepository> products,
                               std::shared_ptr<domain::CategoryRepository> categories,
                               std::shared_ptr<domain::ModifierRepository> modifiers)
    : products_(std::move(products)),
      categories_(std::move(categories)),
      modifiers_(std::move(modifiers)) {}

Result<std::vector<domain::Category>> CatalogService::ListCategories() {
  return categories_->GetAll();
}
Result<domain::Category> CatalogService::GetCategory(const std::string& id) {
  return categories_->GetByID(id);
}
Result<std::vector<domain::Product>> CatalogService::ListProducts() {
  return products_->GetAll();
}
// Kept apart from the reads because some of them, such as GetProduct, also return switched-off
// products; code about to sell one has to ask this itself.
Status CheckSellable(const domain::Product& product) {
  if (product.is_active) return Ok();
  return Fail("Producto no disponible: " + product.name);
}

Result<domain::Product> CatalogService::GetProduct(const std::string& id) {
  return products_->GetByID(id);
}
Result<domain::Product> CatalogService::GetProductByBarcode(const std::string& barcode) {
  return products_->GetByBarcode(barcode);
}
Result<domain::Product> CatalogService::GetProductByBarcodeIncludingInactive(
    const std::string& barcode) {
  return products_->GetByBarcodeIncludingInactive(barcode);
}
Result<std::vector<domain::Product>> CatalogService::SearchProducts(const std::string& text) {
  return products_->Search(text);
}
Result<std::vector<domain::Product>> CatalogService::GetProductsByCategory(
    const std::string& category_id) {
  return products_->GetByCategory(category_id);
}
Result<std::vector<domain::Product>> CatalogService::ListProductsPage(int64_t offset,
                                                                      int64_t limit) {
  return products_->GetAllPage(offset, limit);
}
Result<std::vector<domain::Product>> CatalogService::GetProductsByCategoryPage(
    const std::string& category_id, int64_t offset, int64_t limit) {
  return products_->GetByCategoryPage(category_id, offset, limit);
}

// Reads the product, then its groups, then the options of each group, then the add-ons: a product
// with 3 groups takes 6 reads. An unknown product stops at the first.
Result<ProductWithDetails> CatalogService::GetProductWithDetails(const std::string& id) {
  auto product = products_->GetByID(id);
  if (!product) return std::unexpected(product.error());
  auto groups = modifiers_->GetGroupsByProduct(id);
  if (!groups) return std::unexpected(groups.error());
  ProductWithDetails details;
  details.ModifierGroups.reserve(groups->size());
  for (domain::ModifierGroup& group : *groups) {
    // The id is read before the group is moved into the result below; after the move it could no
    // longer be relied on.
    auto options = modifiers_->GetOptionsByGroup(group.id);
    // A group whose options cannot be read ends the whole call, so it never appears as a group
    // with no options.
    if (!options) return std::unexpected(options.error());
    details.ModifierGroups.push_back({std::move(group), std::move(*options)});
  }
  auto addons = modifiers_->GetAddonsByProduct(id);
  if (!addons) return std::unexpected(addons.error());
  // The product and add-ons are moved, not copied, since these local results are not used again.
  details.Product = std::move(*product);
  details.Addons = std::move(*addons);
  return details;
}

}  // namespace pos::service
