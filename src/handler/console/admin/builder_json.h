#pragma once
// The product and category lists the console's visual builders read (as JSON text for a data
// block, see the x-json modifier).
#include <string>
#include <vector>

#include "domain/catalog.h"

namespace pos::handler::admin {

// [{"id","name","sku","category_id","color","price" ("$1.200"),"active"}, ...] in the order
// given.
std::string AssistantBuilderProductsJSON(const std::vector<domain::Product>& products);
// [{"id","name","color"}, ...].
std::string AssistantBuilderCategoriesJSON(const std::vector<domain::Category>& categories);

}  // namespace pos::handler::admin
