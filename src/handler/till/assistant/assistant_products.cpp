// Which assistant a product opens, which products each step offers and their size prices.
#include "base/text.h"
#include "domain/base_bars.h"
#include "handler/till/assistant/assistant_handler.h"
#include "handler/till/assistant/assistant_rules.h"

namespace pos::handler {

std::optional<config::AssistantDefinition> AssistantHandler::FindAssistant(
    const domain::Product& product) {
  return deps_.preparations->Find(product);
}

// The source kinds are tried in a fixed order: listed ids, then category ids, then category names.
// A list of ids settles the step even when none of them turns out to be on sale, so the result can
// be empty with no error. Category ids give way to the name match only when every one of them is
// blank or unknown.
AssistantHandler::StepProducts AssistantHandler::ResolveStepProducts(
    const config::AssistantStep& step) {
  const auto& catalog = deps_.catalog;
  const config::AssistantSource& src = step.source;
  StepProducts out;
  if (!src.product_ids.empty()) {
    // Listed products are offered while they are on sale, as the categories' are; ids that
    // cannot be read are left out.
    for (const auto& raw : src.product_ids) {
      std::string id = text::Trim(raw);
      if (id.empty()) continue;
      auto p = catalog->GetProduct(id);
      if (p && p->is_active) out.products.push_back(std::move(*p));
    }
    return out;
  }
  for (const auto& raw : src.category_ids) {
    std::string id = text::Trim(raw);
    // The first id that names a known category decides the step. If its products then fail to
    // load, that error is the answer and later ids are not tried.
    if (id.empty() || !catalog->GetCategory(id)) continue;
    auto products = catalog->GetProductsByCategory(id);
    if (products) {
      out.products = std::move(*products);
    } else {
      out.error = products.error();
    }
    return out;
  }
  if (!src.category_match.empty()) {
    auto products = ProductsFromFirstCategory(src.category_match);
    if (products) {
      out.products = std::move(*products);
    } else {
      out.error = products.error();
    }
  }
  return out;
}

Result<std::vector<domain::Product>> AssistantHandler::ProductsFromFirstCategory(
    const std::vector<std::string>& match) {
  const auto& catalog = deps_.catalog;
  auto categories = catalog->ListCategories();
  if (!categories) return Fail(categories.error());
  for (const auto& c : *categories) {
    const std::string name = config::NormalizeAssistantText(c.name);
    for (const auto& m : match) {
      // An empty match text is contained in every name: it picks the first category.
      if (name.find(config::NormalizeAssistantText(m)) != std::string::npos) {
        return catalog->GetProductsByCategory(c.id);
      }
    }
  }
  return Fail("no se encontro la categoria " + text::Join(match, "/"));
}

AssistantHandler::SizePrice AssistantHandler::AssistantSizePrice(const domain::Product& product,
                                                                 const service::Cart& cart) {
  SizePrice out;
  const auto& surcharges = deps_.ice_surcharge;
  // Each early return leaves found false, which tells RenderScreen to keep the catalogue price of
  // the product.
  if (!surcharges || !cart.composite_ctx) return out;
  const std::string size = text::Trim(cart.composite_ctx->master_size);
  if (size.empty() || text::TrimSpace(product.sku).empty()) return out;
  auto price = surcharges->GetSize(product.sku, size);
  if (!price || !price->found) return out;
  out.price = price->price;
  out.detail = "tamaño " + domain::SizeProfileLabel(size);
  out.found = true;
  return out;
}

}  // namespace pos::handler
