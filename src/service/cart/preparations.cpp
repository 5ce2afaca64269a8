/*
 * Finds the assistant definition that makes a product and reduces it to the minimum units each
 * step needs. Find asks the live set by product, then by category, and falls back to a definition
 * generated from the product's base and add-on categories. RequiredSteps rebuilds a product from a
 * cart line, passes it to Find and keeps the step minimums from CompositePlanOf;
 * RequiredStepsThrough wraps that as a callback. The set is fetched anew on each search, so a
 * result follows the set current at that moment.
 */
#include "service/cart/preparations.h"

#include "base/text.h"

namespace pos::service {

// An explicit minimum wins over the required flag: min_select 2 gives 2 either way, while
// min_select 0 on a required step still asks for 1.
int64_t StepMinUnits(const config::AssistantStep& step) {
  if (step.min_select >= 1) return step.min_select;
  return step.required ? 1 : 0;
}

CompositePlan CompositePlanOf(const config::AssistantDefinition& def) {
  CompositePlan plan;
  plan.assistant_id = def.id;
  plan.base_bar_units = def.base_bar_units;
  for (size_t i = 0; i < def.steps.size(); ++i) {
    // The position stored is the one in def.steps, not a count of the required steps, so it still
    // points at the right step when optional ones are skipped: minimums 0, 2, 0, 1 give {1, 2} and
    // {3, 1}.
    if (const int64_t min = StepMinUnits(def.steps[i]); min > 0) {
      plan.required_steps.push_back({static_cast<int64_t>(i), min});
    }
  }
  return plan;
}

bool HasCompositeCategories(const domain::Product& product) {
  return !text::TrimSpace(product.base_cat_id).empty() ||
         !text::TrimSpace(product.addon_cat_id).empty();
}

config::AssistantDefinition SyntheticCompositeAssistant(const domain::Product& product,
                                                        const CategoryNameFn& category_name) {
  config::AssistantDefinition def;
  // The prefix marks the id as generated: product "p7" gives "auto:p7", which CompositePlanOf then
  // copies into the plan.
  def.id = kSyntheticAssistantPrefix + product.id;
  def.name = product.name;
  def.enabled = true;
  auto name_of = [&](const std::string& id) {
    // An empty std::function throws when called, so it is tested first. A missing or blank name
    // ends as an empty string and the step gets its generic title.
    std::optional<std::string> name = category_name ? category_name(id) : std::nullopt;
    return name ? text::Trim(*name) : std::string();
  };
  // Trimmed as in HasCompositeCategories, so an id of white space alone adds no step.
  const std::string base_id = text::Trim(product.base_cat_id);
  if (!base_id.empty()) {
    config::AssistantStep step;
    step.key = "base";
    const std::string name = name_of(base_id);
    step.title = name.empty() ? "Seleccione la base" : "Seleccione: " + name;
    step.help = "Elige la base. Es obligatoria.";
    step.source.category_ids = {base_id};
    step.required = true;
    step.max_select = 1;
    step.adds_price = true;
    step.stock_role = "base";
    def.steps.push_back(std::move(step));
  }
  // Added after the base, so this step is at position 1, or at 0 when the product names no base
  // category.
  const std::string addon_id = text::Trim(product.addon_cat_id);
  if (!addon_id.empty()) {
    config::AssistantStep step;
    step.key = "adicionales";
    const std::string name = name_of(addon_id);
    step.title = name.empty() ? "Adicionales" : name;
    step.help = "Opcional. Puedes continuar sin elegir.";
    step.source.category_ids = {addon_id};
    step.adds_price = true;
    step.stock_role = "none";
    def.steps.push_back(std::move(step));
  }
  return def;
}

Preparations::Preparations(std::shared_ptr<config::AssistantsStore> assistants,
                           std::shared_ptr<domain::CategoryRepository> categories,
                           CompositeCategoriesFn composite_of)
    : assistants_(std::move(assistants)),
      categories_(std::move(categories)),
      composite_of_(std::move(composite_of)) {}

std::optional<std::string> Preparations::CategoryName(const std::string& id) const {
  if (!categories_) return std::nullopt;
  auto category = categories_->GetByID(id);
  if (!category) return std::nullopt;
  return category->name;
}

// The lambda holds `this`, which is fine because the callee uses it only during the call and keeps
// no copy.
config::AssistantDefinition Preparations::Generated(const domain::Product& product) const {
  return SyntheticCompositeAssistant(product,
                                     [this](const std::string& id) { return CategoryName(id); });
}

std::optional<config::AssistantDefinition> Preparations::Find(
    const domain::Product& product) const {
  if (!assistants_) return std::nullopt;
  // This local pointer keeps the set alive while `def` points into it; the definition is returned
  // as a copy, so it outlives the set.
  std::shared_ptr<const config::AssistantsConfig> set = assistants_->Current();
  if (!set) return std::nullopt;
  if (const auto* def = set->FindByProduct(product.id)) return *def;
  // An unreadable category name becomes empty and the search still runs with the category id.
  const std::string category_name = CategoryName(product.category_id).value_or("");
  if (const auto* def = set->FindByCategory(product.category_id, category_name)) return *def;
  // Reached only with a loaded set: without one, even a product with composite categories gets no
  // assistant.
  if (HasCompositeCategories(product)) return Generated(product);
  return std::nullopt;
}

std::optional<std::vector<checkout::StepMinimum>> Preparations::RequiredSteps(
    const checkout::CartItem& line) const {
  // The product as the line holds it, and the categories that make it a cup now (a line added
  // while it was plain is held to them too).
  domain::Product product;
  // These fields, with the two categories below, are all that Find and the generated assistant
  // read. If either comes to read another product field, it must be filled here too.
  product.id = line.product_id;
  product.name = line.product_name;
  product.category_id = line.category_id;
  if (composite_of_) {
    if (auto composite = composite_of_(line.product_id)) {
      product.base_cat_id = composite->first;
      product.addon_cat_id = composite->second;
    }
  }
  std::optional<config::AssistantDefinition> def = Find(product);
  if (!def) return std::nullopt;
  // An empty list means an assistant makes the product but no step has a minimum, which differs
  // from the nullopt above.
  return CompositePlanOf(*def).required_steps;
}

checkout::RequiredStepsOf RequiredStepsThrough(std::shared_ptr<const Preparations> preparations) {
  if (!preparations) return {};
  // The callback shares ownership, so the Preparations object lives as long as any copy of the
  // callback.
  return [preparations = std::move(preparations)](const checkout::CartItem& line) {
    return preparations->RequiredSteps(line);
  };
}

}  // namespace pos::service
