#pragma once
// Which products the preparation assistant makes, and what the preparation of each requires. A
// product is made by the first enabled definition whose trigger lists it, else by the first whose
// trigger matches its category, else, when it names a base or an add-on category, by its generated
// assistant. Every door a product comes into the cart by opens what this finds, and the checkout
// holds a line no assistant started to the same steps: no cup is sold without its base.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/assistants.h"
#include "core/checkout/preparation.h"
#include "domain/catalog.h"
#include "domain/repositories.h"
#include "service/cart/cart.h"

namespace pos::service {

inline constexpr char kSyntheticAssistantPrefix[] = "auto:";

// min_select when 1 or more, else 1 for a required step, else 0.
int64_t StepMinUnits(const config::AssistantStep& step);

// What the cart keeps of the definition for the line it starts: the definition's id, its base
// bar units and the units of each step whose minimum is above 0 (the line is sold only with
// them chosen).
CompositePlan CompositePlanOf(const config::AssistantDefinition& def);

// The assistant of a composite product that has no definition of its own: a required single
// base step and an optional add-on step, each from the product's category. `category_name`
// gives the category's name, or nullopt when it cannot be read.
using CategoryNameFn = std::function<std::optional<std::string>(const std::string& id)>;
config::AssistantDefinition SyntheticCompositeAssistant(const domain::Product& product,
                                                        const CategoryNameFn& category_name);
bool HasCompositeCategories(const domain::Product& product);

// The base and add-on categories a product names (both empty when none), from the catalogue's
// in-memory copy; nullopt when they cannot be read.
using CompositeCategoriesFn =
    std::function<std::optional<std::pair<std::string, std::string>>(const std::string& id)>;

class Preparations {
 public:
  // Without `assistants`, or before a set is loaded, no product is made by an assistant.
  // Without `composite_of`, a line no assistant started is asked only what its category makes.
  Preparations(std::shared_ptr<config::AssistantsStore> assistants,
               std::shared_ptr<domain::CategoryRepository> categories,
               CompositeCategoriesFn composite_of = {});

  // The definition that makes the product, from the live set; nullopt when none.
  std::optional<config::AssistantDefinition> Find(const domain::Product& product) const;
  // What the preparation of the line's product requires now, the product as the line holds it
  // (its id, name and category) with what the catalogue's in-memory copies say of it (its
  // category's name, its base and add-on categories): nothing is read from storage while the
  // catalogue is unchanged. Nullopt when no assistant makes it.
  // checkout::RequiredStepsOf holds it.
  std::optional<std::vector<checkout::StepMinimum>> RequiredSteps(
      const checkout::CartItem& line) const;
  // The generated assistant of the product, titled by its categories' names.
  config::AssistantDefinition Generated(const domain::Product& product) const;
  // The category's name, or nullopt when it cannot be read. The category repository keeps its
  // rows in memory while the catalogue is unchanged, so the doors that add a product and the
  // checkout ask it for every line without a read each.
  std::optional<std::string> CategoryName(const std::string& id) const;

 private:
  std::shared_ptr<config::AssistantsStore> assistants_;
  std::shared_ptr<domain::CategoryRepository> categories_;
  CompositeCategoriesFn composite_of_;
};

// The checkout's look-up of what a product's preparation requires, through `preparations`
// (none when it is null).
checkout::RequiredStepsOf RequiredStepsThrough(std::shared_ptr<const Preparations> preparations);

}  // namespace pos::service
