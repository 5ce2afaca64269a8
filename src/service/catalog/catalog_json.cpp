/*
 * Turns a product's detail record into nested JSON, using the domain converters for the plain
 * records and the group overload here for each modifier group.
 */
#include "service/catalog/catalog_json.h"

#include "domain/json.h"

namespace pos::service {

json::Value ToJSON(const ModifierGroupWithOptions& group) {
  json::Value v = json::Value::object();
  v["Group"] = domain::ToJSON(group.Group);
  v["Options"] = domain::ListToJSON(group.Options);
  return v;
}

json::Value ToJSON(const ProductWithDetails& details) {
  json::Value v = json::Value::object();
  v["Product"] = domain::ToJSON(details.Product);
  // The groups need their own loop and empty test because each is converted by the overload above.
  if (details.ModifierGroups.empty()) {
    v["ModifierGroups"] = nullptr;
  } else {
    json::Value groups = json::Value::array();
    for (const auto& g : details.ModifierGroups) groups.push_back(ToJSON(g));
    v["ModifierGroups"] = std::move(groups);
  }
  v["Addons"] = domain::ListToJSON(details.Addons);
  return v;
}

}  // namespace pos::service
