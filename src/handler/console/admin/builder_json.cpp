/*
 * Writes products and categories as JSON text, one object per record.
 */
#include "handler/console/admin/builder_json.h"

#include "base/json.h"

namespace pos::handler::admin {

std::string AssistantBuilderProductsJSON(const std::vector<domain::Product>& products) {
  // Starting from an array makes an empty list come out as an array, not as null.
  json::Value list = json::Value::array();
  for (const auto& p : products) {
    // The price is display text from CLPString, not a number to calculate with.
    list.push_back({{"id", p.id},
                    {"name", p.name},
                    {"sku", p.sku},
                    {"category_id", p.category_id},
                    {"color", p.color},
                    {"price", p.price.CLPString()},
                    {"active", p.is_active}});
  }
  return json::Write(list);
}

std::string AssistantBuilderCategoriesJSON(const std::vector<domain::Category>& categories) {
  json::Value list = json::Value::array();
  for (const auto& c : categories) {
    list.push_back({{"id", c.id}, {"name", c.name}, {"color", c.color}});
  }
  return json::Write(list);
}

}  // namespace pos::handler::admin
